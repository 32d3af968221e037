// Start values from observed moments: variances, covariances and means of
// observed independent variables, and the parameters of pattern-form
// models, take the groups' sample moments averaged over every group the
// model is fitted to.
#include <vector>

#include "core/data/missing.h"
#include "model_forms.h"
#include "packed_index.h"
#include "start/entry_units.h"
#include "start/group_start_moments.h"
#include "start/initial_estimates.h"
#include "start/mixture_group_shares.h"
#include "start/start_support.h"

namespace pelox::start {

using namespace startwork;

namespace {

// Marks the rows of a list in packed storage order.
constexpr int32_t kListInOrder = -10000;

// One eligible entry: its parameter and its one or two model variables.
struct Eligible {
    int32_t entry;
    int32_t parm;
    int32_t a;
    int32_t b;  // -1 for a mean
};

// The group variable that is model variable v in a row of the group's
// variable lists, or -1.
int32_t group_variable(const GROUPREC& g, int32_t row, int32_t v) {
    const int32_t* model_map = group_variable_row(g, row);
    if (model_map == nullptr) return -1;
    for (int32_t k = 0; k < g.nvar; ++k)
        if (model_map[k] == v) return k;
    return -1;
}

// Serves one list of a model: proposals per entry from the weighted mean of
// the groups' moments, then their mean per parameter into the table.
int serve_list(PROCSTATE* ps, const MODELREC& model, const std::vector<Eligible>& entries,
               int32_t entry_count) {
    int counted = 0;
    std::vector<double> starts(static_cast<size_t>(entry_count), missing_value());
    const std::vector<ModelGroupShare> shares = model_group_shares(ps, model);
    std::vector<std::vector<double>> group_moments(shares.size());
    for (size_t gi = 0; gi < shares.size(); ++gi) {
        const GROUPREC& g = *shares[gi].group;
        group_moments[gi] = group_start_moments(g, true);
        if (group_moments[gi].empty()) group_moments[gi] = group_start_moments(g, false);
    }
    for (const Eligible& e : entries) {
        if (e.parm < 0 || e.parm >= ps->parm_count) continue;
        if (e.parm < ps->indep_parm_count && is_missing(ps->parm_values[e.parm])) ++counted;
        double total = 0.0, weight = 0.0;
        for (size_t gi = 0; gi < shares.size(); ++gi) {
            const GROUPREC& g = *shares[gi].group;
            const int32_t row = shares[gi].row;
            const std::vector<double>& s = group_moments[gi];
            const int64_t p = g.nvar;
            const int32_t i = group_variable(g, row, e.a);
            if (i < 0) continue;
            double x;
            if (e.b < 0) {
                if (static_cast<int64_t>(s.size()) < packed_size(p) + p) continue;
                x = s[packed_size(p) + i];
            } else {
                const int32_t j = group_variable(g, row, e.b);
                if (j < 0 || s.empty()) continue;
                x = s[packed_index(i, j)];
            }
            const double w = (g.nobs + g.n_incomplete) * shares[gi].factor;
            total += x * w;
            weight += w;
        }
        // A missing moment makes the total missing, and so the entry.
        if (!is_missing(total) && !is_missing(weight) && weight > total * kTinyNormal)
            starts[e.entry] = total / weight;
    }
    // The list's transfer into the table.
    std::vector<double> sums(static_cast<size_t>(ps->parm_count), 0.0);
    std::vector<int> counts(sums.size(), 0);
    for (const Eligible& e : entries) {
        if (e.parm < 0 || e.parm >= ps->parm_count || is_missing(starts[e.entry])) continue;
        sums[e.parm] += starts[e.entry];
        counts[e.parm] += 1;
    }
    for (int32_t k = 0; k < ps->parm_count; ++k)
        if (counts[k] > 0 && is_missing(ps->parm_values[k]))
            ps->parm_values[k] = sums[k] / counts[k];
    return counted;
}

}  // namespace

void estimate_observed_moment_starts(PROCSTATE* ps, int* covariance_count, int* mean_count) {
    *covariance_count = 0;
    *mean_count = 0;
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        const MODELREC& m = ps->models[mi];
        if (!model_in_use(m) || m.form_record == nullptr) continue;
        if (effective_language(&m) == LANG_COSAN) continue;
        std::vector<Eligible> cov, mean;
        int32_t cov_entries = 0, mean_entries = 0;
        if (m.internal_form == FORM_PATTERN) {
            const auto& f = *static_cast<const PATTERNFORM*>(m.form_record);
            if (f.flag == 0) {
                cov_entries = f.parm_cov_count;
                for (int32_t e = 0; e < f.parm_cov_count; ++e) {
                    int32_t r = 0, col = 0;
                    pattern_entry_position(f, e, &r, &col);
                    cov.push_back({e, f.parm_cov_entries[e].parm, r, col});
                }
            }
            const bool means_in_order =
                f.parm_mean_count > 0 && f.parm_mean_entries[0].row == kListInOrder;
            mean_entries = f.parm_mean_count;
            for (int32_t e = 0; e < f.parm_mean_count; ++e) {
                const PARMENTRY& pe = f.parm_mean_entries[e];
                mean.push_back({e, pe.parm, means_in_order ? e : pe.row, -1});
            }
        } else if (m.internal_form == FORM_RAM) {
            const auto& f = *static_cast<const RAMFORM*>(m.form_record);
            cov_entries = f.pii.parm_count;
            for (int32_t e = 0; e < f.pii.parm_count; ++e) {
                const PARMENTRY& pe = f.pii.parm_entries[e];
                if (pe.row < f.n_exo_obs && pe.column < f.n_exo_obs)
                    cov.push_back({e, pe.parm, f.n_endo + pe.row, f.n_endo + pe.column});
            }
            if (m.mean_structure) {
                mean_entries = f.wi.parm_count;
                for (int32_t e = 0; e < f.wi.parm_count; ++e) {
                    const PARMENTRY& pe = f.wi.parm_entries[e];
                    if (pe.row < f.n_exo_obs) mean.push_back({e, pe.parm, f.n_endo + pe.row, -1});
                }
            }
        } else {
            continue;
        }
        if (!cov.empty()) *covariance_count += serve_list(ps, m, cov, cov_entries);
        if (!mean.empty()) *mean_count += serve_list(ps, m, mean, mean_entries);
    }
}

}  // namespace pelox::start
