// The FACTOR reader of model data sets: loadings, partial variances,
// covariances and means, each place once (a second row of a place is
// refused, as a program refuses it), the factors numbered in the order of
// their first loading; the last MDLTYPE row tells an exploratory model.
#include <cstring>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "datasets/model_dataset_format.h"
#include "datasets/model_dataset_reader.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/factor_language.h"
#include "languages/model_pool.h"

using pelox::core::host_emit_message;
using pelox::languages::allocate_pairspec;
using pelox::languages::allocate_varspec;
using pelox::languages::model_zeroed;
using pelox::languages::ROT_NONE;

namespace pelox::datasets {

namespace {

constexpr int32_t kSite = 2413;

enum FactorRowKind : int { FROW_LOADING, FROW_PVAR, FROW_COV, FROW_MEAN };

constexpr MdlWord kWords[] = {
    {"LOADING", FROW_LOADING, false}, {"PVAR", FROW_PVAR, false}, {"ADDPVAR", FROW_PVAR, true},
    {"COV", FROW_COV, false},         {"ADDCOV", FROW_COV, true}, {"MEAN", FROW_MEAN, false},
    {"ADDMEAN", FROW_MEAN, true},
};

struct Entry {
    const MdlRow* row;
    int kind;
};

// Entries of one list, each place once.
struct Lists {
    std::vector<const MdlRow*> loads, pvars, covs, means;
    std::vector<std::string> factors;
};

// False after message 8905 when the list holds the row's place.
bool place(std::vector<const MdlRow*>* list, const MdlRow* row,
           bool (*same)(const MdlRow&, const MdlRow&), const MODELREC* m) {
    return mdl_place(
        list, row, [same](const MdlRow* x, const MdlRow* y) { return same(*x, *y); },
        [](const MdlRow* x) { return x; }, m);
}

bool same_variable(const MdlRow& x, const MdlRow& y) { return mdl_same_name(x.var1, y.var1); }
bool same_loading(const MdlRow& x, const MdlRow& y) {
    return mdl_same_name(x.var1, y.var1) && mdl_same_name(x.var2, y.var2);
}

int factor_number(const Lists& l, const std::string& name) {
    for (size_t k = 0; k < l.factors.size(); ++k)
        if (mdl_same_name(l.factors[k], name)) return static_cast<int>(k);
    return -1;
}

// The value check of a fixed entry without value; false after its message.
bool check_value(const MdlRow& row, int kind, const MODELREC* m) {
    if (!mdl_fixed_without_value(row)) return true;
    const int l = m->display_name_length;
    const char* t = m->display_name;
    const auto n = [](const std::string& s) { return static_cast<int>(s.size()); };
    if (kind == FROW_COV) {
        host_emit_message(msg::kCatalogue, msg::kCovWithoutValue, l, t, 3, "COV", n(row.var1),
                          row.var1.c_str(), n(row.var2), row.var2.c_str());
        return false;
    }
    const char* word = kind == FROW_LOADING ? "LOADING" : (kind == FROW_PVAR ? "PVAR" : "MEAN");
    host_emit_message(msg::kCatalogue, msg::kListEntryWithoutValue, l, t,
                      static_cast<int>(std::strlen(word)), word, n(row.var1), row.var1.c_str());
    return false;
}

// The lists of the entries, each place once, checked for their values: a
// row refused after the message of a fixed entry without one, a
// specification error after the messages of repeated places.
MdlReadResult place_entries(const std::vector<Entry>& entries, const MODELREC* m, Lists* l) {
    bool placed = true;
    for (const Entry& e : entries) {
        if (!check_value(*e.row, e.kind, m)) return MDLREAD_ROW_REFUSED;
        switch (e.kind) {
            case FROW_LOADING:
                if (factor_number(*l, e.row->var2) < 0) l->factors.push_back(e.row->var2);
                placed = place(&l->loads, e.row, same_loading, m) && placed;
                break;
            case FROW_PVAR:
                placed = place(&l->pvars, e.row, same_variable, m) && placed;
                break;
            case FROW_MEAN:
                placed = place(&l->means, e.row, same_variable, m) && placed;
                break;
            default:
                placed = place(&l->covs, e.row, mdl_same_pair, m) && placed;
                break;
        }
    }
    return placed ? MDLREAD_READ : MDLREAD_SPECIFICATION_ERROR;
}

// The model's FACTOR record from the lists: unrotated, as written.
void fill_factor_record(MODELREC* m, const Lists& l, bool exploratory) {
    auto* s = model_zeroed<FACTORSPEC>(1, kSite);
    m->language_record = s;
    s->exploratory = exploratory ? 1 : 0;
    s->rotation = ROT_NONE;
    s->rot_param1 = s->rot_param2 = missing_value();
    s->aux_value = s->aux_level = missing_value();
    s->nfactor = static_cast<int32_t>(l.factors.size());
    s->nload = static_cast<int32_t>(l.loads.size());
    s->npvar = static_cast<int32_t>(l.pvars.size());
    s->ncov = static_cast<int32_t>(l.covs.size());
    s->nmean = static_cast<int32_t>(l.means.size());
    if (s->nfactor > 0) {
        s->factors = model_zeroed<NAMEREF>(s->nfactor, kSite);
        for (int32_t k = 0; k < s->nfactor; ++k)
            s->factors[k] = mdl_pool_name(l.factors[static_cast<size_t>(k)], k);
    }
    if (s->nload > 0) allocate_pairspec(&s->load, s->nload);
    for (int32_t i = 0; i < s->nload; ++i) {
        const MdlRow& r = *l.loads[static_cast<size_t>(i)];
        const int32_t k = factor_number(l, r.var2);
        s->load.first[i] = mdl_pool_name(r.var1, k);
        s->load.second[i] = NAMEREF{s->factors[k].name, s->factors[k].length, k};
        s->load.parms[i] = mdl_parameter_reference(r);
        s->load.values[i] = r.estim;
    }
    if (s->npvar > 0) allocate_varspec(&s->pvar, s->npvar);
    for (int32_t i = 0; i < s->npvar; ++i) mdl_set_variable(&s->pvar, i, *l.pvars[i]);
    if (s->nmean > 0) allocate_varspec(&s->mean, s->nmean);
    for (int32_t i = 0; i < s->nmean; ++i) mdl_set_variable(&s->mean, i, *l.means[i]);
    if (s->ncov > 0) allocate_pairspec(&s->cov, s->ncov);
    for (int32_t i = 0; i < s->ncov; ++i) mdl_set_pair(&s->cov, i, *l.covs[i]);
}

}  // namespace

MdlReadResult read_factor_rows(MDLREADER* reader, MODELREC* m, bool added) {
    const std::vector<MdlRow> rows = read_model_rows(reader);
    // The last MDLTYPE row tells an exploratory model.
    bool exploratory = false;
    for (const MdlRow& row : rows) {
        if (mdl_type_is(row, "MDLTYPE"))
            exploratory =
                mdl_factor_exploratory(row.name.c_str(), static_cast<int>(row.name.size()));
    }
    std::vector<Entry> entries;
    const MdlReadResult taken =
        mdl_take_rows(rows, kWords, added, [&](const MdlRow& row, const MdlWord& w) {
            const bool two = w.kind == FROW_LOADING || w.kind == FROW_COV;
            const bool named = mdl_names_given(row, two, w.word, m);
            entries.push_back(Entry{&row, w.kind});
            return named;
        });
    if (taken != MDLREAD_READ) return taken;
    if (!check_role_list(rows, "FACTVAR", kFactorListRoles, m)) return MDLREAD_SPECIFICATION_ERROR;
    Lists l;
    if (const MdlReadResult placed = place_entries(entries, m, &l); placed != MDLREAD_READ)
        return placed;
    fill_factor_record(m, l, exploratory);
    return MDLREAD_READ;
}

}  // namespace pelox::datasets
