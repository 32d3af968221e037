// The list tables of a LINEQS model: the variances of its exogenous
// variables and error terms (LINEQSVarExog), their covariances
// (LINEQSCovExog) and the means of the exogenous variables (LINEQSMeans),
// the user's entries first, then the added ones.
#include <algorithm>
#include <vector>

#include "host/message_numbers.h"
#include "languages/lineqs_language.h"
#include "output/estimates/lineqs_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/variable_list.h"

using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STDSOLEVAL;
using namespace pelox::languages;

namespace pelox::output {

namespace {

constexpr int kMinVarWidth = 4;

constexpr int32_t kExogenousPair = -11;
constexpr int32_t kErrorPair = -12;
constexpr int32_t kMixedPair = -13;

// A row to show: its list, its place in it and its SpecType.
struct RowRef {
    int list;
    int32_t at;
    int32_t spec_type;
    bool swapped;
};

struct Lists {
    const PAIRSPEC* pairs[2];
    int32_t count[2];
};

int32_t endogenous_count(const LINEQSSPEC* s) { return s->nobs_endo + s->nlat_endo; }

// The class of a variable of the variance list: the dependent variables are
// never listed, so the first blocks are not told apart.
int32_t variance_class(const LINEQSSPEC* s, int32_t v) {
    const int32_t u = lineqs_non_error_count(s);
    if (v < endogenous_count(s) + s->nobs_exo) return LINEQS_OBS_EXO;
    if (v < u) return LINEQS_LAT_EXO;
    if (v < u + s->nerr) return LINEQS_ERROR;
    return LINEQS_DISTURBANCE;
}

int32_t mean_class(const LINEQSSPEC* s, int32_t v) {
    if (v < s->nobs_endo) return LINEQS_OBS_ENDO;
    if (v < endogenous_count(s)) return LINEQS_LAT_ENDO;
    if (v < endogenous_count(s) + s->nobs_exo) return LINEQS_OBS_EXO;
    return LINEQS_LAT_EXO;
}

bool exogenous(const LINEQSSPEC* s, int32_t v) {
    return v >= endogenous_count(s) && v < lineqs_non_error_count(s);
}

// An error term's number in the evaluator: its place among the error
// terms, which is its dependent variable's number.
int32_t evaluator_number(const LINEQSSPEC* s, int32_t v) {
    return exogenous(s, v) ? v : v - lineqs_non_error_count(s);
}

std::vector<RowRef> ordered(const std::vector<RowRef>& all, bool by_pass,
                            std::initializer_list<int32_t> passes) {
    if (!by_pass) return all;
    std::vector<RowRef> rows;
    for (int32_t pass : passes)
        for (const RowRef& r : all)
            if (r.spec_type == pass) rows.push_back(r);
    return rows;
}

// A LINEQS model's variables by the class of the list; in the
// standardized metric exogenous variables have unit variance, and error
// terms go to the evaluator by their own numbers.
VarListRules lineqs_rules(const LINEQSSPEC* s, bool means) {
    VarListRules r;
    r.classify = [s, means](int32_t v, int32_t* spec_type) {
        if (v < 0) return false;
        *spec_type = means ? mean_class(s, v) : variance_class(s, v);
        return true;
    };
    r.passes = means ? std::vector<int32_t>{LINEQS_OBS_EXO, LINEQS_LAT_EXO}
                     : std::vector<int32_t>{LINEQS_OBS_EXO, LINEQS_LAT_EXO, LINEQS_ERROR,
                                            LINEQS_DISTURBANCE};
    r.locate = [s](int32_t v, int32_t spec_type, ListEntry* e) {
        e->unit_when_standardized = spec_type == LINEQS_OBS_EXO || spec_type == LINEQS_LAT_EXO;
        e->std_kind = STD_COVARIANCE;
        e->std_row = e->std_column = evaluator_number(s, v);
    };
    return r;
}

}  // namespace

void print_lineqs_variance_list(MODELREC* m, const LINEQSSPEC* s, ResultsPhase phase,
                                STDSOLEVAL* ev) {
    const VarList lists[] = {{&s->variance, s->nvar}, {&s->def_var, s->ndef_var}};
    print_variable_list(list_settings(m, phase, true), "LINEQSVarExog", msg::kLineqsVarianceLabel,
                        ev, lists, 2, lineqs_rules(s, false), s->ndef_var > 0);
}

void print_lineqs_means_list(MODELREC* m, const LINEQSSPEC* s, VARSPEC* user, int32_t user_count,
                             VARSPEC* added, int32_t added_count, ResultsPhase phase) {
    if (phase == RESULTS_STANDARDIZED || user_count + added_count <= 0) return;
    const VarList lists[] = {{user, user != nullptr ? user_count : 0},
                             {added, added != nullptr ? added_count : 0}};
    print_variable_list(list_settings(m, phase, false), "LINEQSMeans", msg::kLineqsMeansLabel,
                        nullptr, lists, 2, lineqs_rules(s, true), lists[1].count > 0);
}

void print_lineqs_covariance_list(MODELREC* m, const LINEQSSPEC* s, PAIRSPEC* pairs, int32_t count,
                                  PAIRSPEC* added, int32_t added_count, ResultsPhase phase,
                                  STDSOLEVAL* ev) {
    const Lists l{{pairs, added},
                  {pairs != nullptr ? count : 0, added != nullptr ? added_count : 0}};
    if (l.count[0] + l.count[1] == 0) return;
    const ListSettings st = list_settings(m, phase, true);
    std::vector<RowRef> all;
    int longest1 = 0, longest2 = 0, longest_parameter = 0;
    for (int k = 0; k < 2; ++k) {
        const PAIRSPEC* b = l.pairs[k];
        for (int32_t i = 0; i < l.count[k]; ++i) {
            if (!entry_in_model(b->parms[i])) continue;
            longest_parameter = std::max(longest_parameter, parameter_width(st.ps, b->parms[i]));
            const int32_t va = b->first[i].index, vb = b->second[i].index;
            if (va < 0 || vb < 0) continue;
            const bool xa = exogenous(s, va), xb = exogenous(s, vb);
            RowRef r{k, i, xa && xb ? kExogenousPair : (!xa && !xb ? kErrorPair : kMixedPair),
                     !xa && xb};
            longest1 = std::max(longest1, name_width(r.swapped ? b->second[i] : b->first[i]));
            longest2 = std::max(longest2, name_width(r.swapped ? b->first[i] : b->second[i]));
            all.push_back(r);
        }
    }
    ListTable t(st, "LINEQSCovExog", msg::kLineqsCovarianceLabel, ev);
    t.name_column("Var1", t.row().var1, longest1, kMinVarWidth);
    t.name_column("Var2", t.row().var2, longest2, kMinVarWidth);
    const bool add_foot = l.count[1] > 0;
    t.close_columns(longest_parameter, add_foot, add_foot && phase == RESULTS_MODEL_SETUP);
    for (const RowRef& r : ordered(all, st.ordered, {kExogenousPair, kErrorPair, kMixedPair})) {
        const PAIRSPEC& b = *l.pairs[r.list];
        const NAMEREF& a = b.first[r.at];
        const NAMEREF& c = b.second[r.at];
        t.clear_names();
        put_name(t.row().var1, r.swapped ? c : a);
        put_name(t.row().var2, r.swapped ? a : c);
        t.row().spec_type = r.spec_type;
        ListEntry e = raw_entry(st.ps, b.parms[r.at], b.values[r.at]);
        e.unit_when_standardized = exogenous(s, a.index) && a.index == c.index;
        e.std_kind = STD_COVARIANCE;
        e.std_row = evaluator_number(s, a.index);
        e.std_column = evaluator_number(s, c.index);
        t.emit(e, b.parms[r.at]);
    }
    t.finish();
}

}  // namespace pelox::output
