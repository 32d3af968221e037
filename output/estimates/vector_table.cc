// The vector tables of the matrix-form languages (means, intercepts and
// error variances), one generic printer selected by the vector kind.
#include "output/estimates/vector_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "host/message_numbers.h"
#include "output/estimates/estimate_statistics.h"
#include "output/estimates/list_frame.h"

using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STDSOLEVAL;
using namespace pelox::core;

namespace pelox::output {

namespace {

// Prints a vector with one row per name for each of the matrix-form kinds. The kind selects the
// table name, label and first heading from one list. For each row the element is looked up among
// the parameter, added and fixed entries, standardized if the phase asks for it, given its sign,
// and then passed on for its statistics. The columns are bound to local variables, so all of these
// must be set before the row is put out. The evaluator's wish for standard errors is changed
// during the rows and restored afterwards.
constexpr int32_t kSequentialMark = -10000;
constexpr int kMinNamewidth = 8;

struct KindInfo {
    int32_t kind;
    const char* base;
    int label;
    const char* first_column;
    bool standardized;  // also printed in the standardized phase
};

// Each kind needs an entry here, since print_vector_table prints nothing for a kind it cannot
// find. The two error variance kinds share a label but have different table names, and they alone
// appear in the standardized phase.
constexpr KindInfo kKinds[] = {
    {VECTOR_FACTOR_MEANS, "FACTORMeans", msg::kFactorMeansLabel, "Factor", false},
    {VECTOR_FACTOR_INTERCEPTS, "FACTORIntercepts", msg::kFactorInterceptsLabel, "Variable", false},
    {VECTOR_FACTOR_ERRVAR, "FACTORErrVar", msg::kFactorErrorVariancesLabel, "Variable", true},
    {VECTOR_FACTOR_ROT_ERRVAR, "FACTORRotErrVar", msg::kFactorErrorVariancesLabel, "Variable",
     true},
    {VECTOR_LISMOD_NUX, "LISMODNuX", msg::kLismodNuXLabel, "Variable", false},
    {VECTOR_LISMOD_NUY, "LISMODNuY", msg::kLismodNuYLabel, "Variable", false},
    {VECTOR_LISMOD_ALPHA, "LISMODAlpha", msg::kLismodAlphaLabel, "Variable", false},
    {VECTOR_LISMOD_KAPPA, "LISMODKappa", msg::kLismodKappaLabel, "Variable", false},
    {VECTOR_MSTRUCT_MEAN, "MSTRUCTMean", msg::kMeanVectorLabel, "Variable", false},
    {VECTOR_RAM_W, "RAMWVec", msg::kMeanInterceptVectorLabel, "Variable", false},
    {VECTOR_LINEQS_ALPHA, "LINEQSAlpha", msg::kMeanInterceptVectorLabel, "Variable", false},
    {VECTOR_LINEQS_NU, "LINEQSNu", msg::kMeanInterceptVectorLabel, "Variable", false},
};

const KindInfo* kind_info(int32_t kind) {
    for (const KindInfo& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// The element an entry list gives for element e: a sequential list fills
// the elements in order, a positioned one names its row.
template <typename Entry>
const Entry* find_element(const Entry* entries, int32_t count, int32_t e) {
    // The test of count protects the read of the first entry, and the test of e protects the index
    // of a sequential list. An element of -1 is thus simply not found.
    if (count <= 0 || e < 0) return nullptr;
    // The mark in the first entry speaks for the whole list: element 2 is then the third entry,
    // and an e past the end has none. In a positioned list the first entry with the row wins.
    if (entries[0].row == kSequentialMark) return e < count ? &entries[e] : nullptr;
    for (int32_t k = 0; k < count; ++k)
        if (entries[k].row == e) return &entries[k];
    return nullptr;
}

// One element as found: its raw value, parameter (-1 when fixed or empty)
// and whether a sign flag negates it.
struct Element {
    double raw = 0.0;
    int32_t parm = -1;
    bool negate = false;
};

Element find(const PROCSTATE* ps, const SPARSEBLOCK& entries, const std::vector<PARMENTRY>& added,
             int32_t e, bool use_signs) {
    Element out;
    // A parameter number outside the range, or a missing value array, gives 0.0 instead of a read
    // outside the array.
    auto value_of = [ps](int32_t parm) {
        return ps->parm_values != nullptr && parm >= 0 && parm < ps->parm_count
                   ? ps->parm_values[parm]
                   : 0.0;
    };
    // The order of the lookups is the order of precedence: a listed parameter hides an added one,
    // and both hide a fixed value. An element found nowhere keeps the value 0 and parameter -1.
    if (const PARMENTRY* p = find_element(entries.parm_entries, entries.parm_count, e)) {
        out.parm = p->parm;
        out.raw = value_of(p->parm);
        // The signs run parallel to the parameter entries, so the entry's position finds its flag.
        // Added and fixed entries have no sign and are not negated.
        const auto k = p - entries.parm_entries;
        out.negate = use_signs && entries.signs != nullptr && entries.signs[k] != 0;
        return out;
    }
    if (!added.empty()) {
        for (const PARMENTRY& p : added) {
            if (p.row != e) continue;
            out.parm = p.parm;
            out.raw = value_of(p.parm);
            return out;
        }
    }
    if (const FIXEDENTRY* f = find_element(entries.fixed_entries, entries.fixed_count, e))
        out.raw = f->value;
    return out;
}

// A parameter without a name to show counts as width 0 and leaves the column width to the others.
int parm_width(const PROCSTATE* ps, int32_t parm) {
    if (ps->parm_names == nullptr || parm < 0 || parm >= ps->parm_count) return 0;
    return name_width(ps->parm_names[parm]);
}

}  // namespace

const char* vector_kind_name(int32_t kind) {
    const KindInfo* k = kind_info(kind);
    return k != nullptr ? k->base : "unknown vector kind";
}

void print_vector_table(MODELREC* model, const SPARSEBLOCK& entries,
                        const std::vector<PARMENTRY>& added, const std::vector<NAMEREF>& names,
                        const VectorTableInput& in) {
    const KindInfo* info = kind_info(in.kind);
    if (info == nullptr || model == nullptr) return;
    if (in.phase == RESULTS_STANDARDIZED && !info->standardized) return;
    const ListSettings s = list_settings(model, in.phase, true);
    PROCSTATE* ps = s.ps;

    int name_w = 0;
    for (const NAMEREF& n : names) name_w = std::max(name_w, name_width(n));
    int parm_w = 0;
    for (int32_t k = 0; k < entries.parm_count; ++k)
        parm_w = std::max(parm_w, parm_width(ps, entries.parm_entries[k].parm));
    for (const PARMENTRY& p : added) parm_w = std::max(parm_w, parm_width(ps, p.parm));

    // The estimates of an MSTRUCT mean vector show parameter names only if a mean matrix was
    // given; the general setting must allow them too.
    bool print_parm = s.print_parm;
    if (in.kind == VECTOR_MSTRUCT_MEAN && in.phase == RESULTS_ESTIMATES)
        print_parm = print_parm && in.mean_matrix_given;

    int32_t model_number = model->number;
    char name_cell[kListNameStorage];
    char parm_cell[kListNameStorage];
    double estimate = 0, stderr_ = 0, t = 0, p = 0, lower = 0, upper = 0;
    ResultsTable table(ps, list_table_name(info->base, in.phase).c_str(),
                       host_make_message_text(msg::kCatalogue, info->label));
    // A model number of 0 leaves the Model column out.
    if (model_number != 0) table.int_column("Model", &model_number);
    std::vector<OUTATTR> column_vars;
    // The template is told at least 8, while the column keeps the measured width of the names.
    add_template_int(column_vars, "Namewidth", std::max(name_w, kMinNamewidth));
    table.chars_column(info->first_column, name_cell, kListNameStorage, name_w,
                       std::move(column_vars));
    add_estimate_columns(&estimate, &stderr_, &t, &p, &lower, &upper, parm_cell, parm_w,
                         print_parm ? 1 : 0, s.level, s.statistics ? 0 : 1, s.limits ? 1 : 0,
                         s.statistics ? 1 : 0, table.handle());
    table.end_columns();
    std::vector<OUTATTR> vars;
    add_template_bool(vars, "AddFoot", in.footnote_count > 0);
    // Added entries or footnotes turn this on, but only in the model set-up phase.
    add_template_bool(vars, "PrintAdd",
                      (!added.empty() || in.footnote_count > 0) && in.phase == RESULTS_MODEL_SETUP);
    add_template_text(vars, "TitleText", model_title_text(model));
    add_template_text(vars, "clevel",
                      host_make_message_text(msg::kCatalogue, msg::kConfidenceLevelText, s.level));
    if (in.rotation_type != nullptr) add_template_text(vars, "RotationType", in.rotation_type);
    if (s.statistics && in.phase == RESULTS_ESTIMATES) add_untested_parameter_footnotes(vars, ps);
    table.bind(std::move(vars));

    STDSOLEVAL* ev = in.phase == RESULTS_STANDARDIZED ? in.evaluator : nullptr;
    const bool saved_want_se = ev != nullptr && ev->want_se;
    // This can only switch standard errors off, never on: if the set-up went without them, they
    // stay unwanted. The old value is put back after the loop because the caller keeps the
    // evaluator.
    if (ev != nullptr) ev->want_se = saved_want_se && s.statistics;
    const int32_t rows = static_cast<int32_t>(names.size());
    for (int32_t j = 0; j < rows; ++j) {
        put_name(name_cell, names[static_cast<size_t>(j)]);
        // Fixed and empty elements write no parameter name, so the blanks keep the previous row's
        // name from showing again.
        std::memset(parm_cell, ' ', sizeof parm_cell);
        int32_t e = j;
        // The map leads from element to row, so it is searched backwards. With {2, 0, 1}, row 0
        // shows element 1, row 1 element 2 and row 2 element 0. A row that no element maps to
        // keeps -1 and comes out as a fixed 0. The map must hold as many entries as there are
        // names.
        if (in.index_map != nullptr) {
            e = -1;
            for (int32_t k = 0; k < rows && e < 0; ++k)
                if (in.index_map[k] == j) e = k;
        }
        const Element el = find(ps, entries, added, e, in.kind == VECTOR_LINEQS_ALPHA);
        if (el.parm >= 0) put_name(parm_cell, ps->parm_names[el.parm]);
        estimate = el.raw;
        // Elements without a parameter keep this missing value as their standard error, as do all
        // elements when statistics are off.
        stderr_ = make_missing_underscore();
        if (in.phase == RESULTS_STANDARDIZED) {
            if (ev == nullptr) {
                estimate = missing_value();
            } else {
                // The pair (e, e) names a diagonal element, and e is the element's place in the
                // vector, not the row shown.
                const StandardizedEstimate r =
                    standardize_estimate(*ev, el.raw, el.parm, STD_COVARIANCE, e, e);
                estimate = r.value;
                if (s.statistics) stderr_ = r.stderr_;
            }
        } else if (s.statistics && el.parm >= 0 && ps->parm_stderr != nullptr) {
            stderr_ = ps->parm_stderr[el.parm];
        }
        // The sign comes after standardizing, which takes the raw value, and before the
        // statistics, which must describe the estimate as printed.
        if (el.negate) estimate = -estimate;
        if (s.statistics) {
            // A standardized value is passed with -1 in place of its parameter, so its statistics
            // rest on the estimate and standard error given here.
            const int32_t held = in.phase == RESULTS_STANDARDIZED ? -1 : el.parm;
            const EstimateStatistics st =
                compute_parameter_statistics(ps, held, estimate, stderr_, s.z, true);
            t = st.t;
            p = st.p;
            lower = st.lower;
            upper = st.upper;
        }
        table.row();
    }
    if (ev != nullptr) ev->want_se = saved_want_se;
    table.finish();
}

}  // namespace pelox::output
