// The start-value sequence of a FACTOR model: the latent-variable and
// fill-in methods in an order suited to factor models, ending with the
// factor-analytic start, which needs no indicator structure and so also
// serves exploratory models.
#include <vector>

#include "languages/factor_language.h"
#include "start/start_methods.h"
#include "start/start_support.h"

using pelox::languages::factor_spec;

namespace pelox::start {

using namespace startwork;

namespace {

int count_missing_in(const RAMFORM& f, std::initializer_list<int32_t> blocks, const double* working,
                     int32_t P) {
    rerun_dependents();
    int c = 0;
    for (int32_t block : blocks) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t k = 0; k < b.parm_count; ++k) {
            const int32_t p = b.parm_entries[k].parm;
            if (p >= 0 && p < P && is_missing(working[p])) ++c;
        }
    }
    return c;
}

// One loading parameter on two observed variables.
bool loading_shared_across_rows(const RAMFORM& f) {
    const SPARSEBLOCK& b = f.gamma;
    for (int32_t i = 0; i < b.parm_count; ++i)
        for (int32_t j = 0; j < i; ++j)
            if (b.parm_entries[i].parm == b.parm_entries[j].parm &&
                b.parm_entries[i].row != b.parm_entries[j].row)
                return true;
    return false;
}

}  // namespace

int count_missing_loading_entries(RAMFORM* form, const double* working) {
    return count_missing_in(*form, {RAM_GAMMA}, working, current_procstate()->parm_count);
}

int count_missing_variance_entries(RAMFORM* form, const double* working) {
    return count_missing_in(*form, {RAM_PDD, RAM_PII}, working, current_procstate()->parm_count);
}

void estimate_factor_starts(RAMFORM* form, double* moments, double* means, const int32_t* positions,
                            int32_t* row_flags, double* working, STARTRESULT* result) {
    MODELREC* model = form->model;
    if (model == nullptr || effective_language(model) != LANG_FACTOR) return;
    const FACTORSPEC* spec = factor_spec(model);
    const int32_t P = current_procstate()->parm_count;
    if (form->gamma.parm_count + form->pdd.parm_count + form->pii.parm_count == 0) return;
    auto transfer = [&] {
        collect_entry_starts(model, working, P);
        rerun_dependents();
    };
    StartProgress progress{working, P, result, count_missing_values(working, P)};
    auto credit = [&](int slot) {
        transfer();
        progress.record(slot);
    };
    const int32_t p = form->n_endo, k = form->n_exo;

    if (k == 0) {
        // Only unique variances (and covariances): straight from S.
        const SPARSEBLOCK& u = form->pdd;
        for (int32_t q = 0; q < u.parm_count; ++q) {
            const PARMENTRY& e = u.parm_entries[q];
            if (e.parm < 0 || e.parm >= P || !is_missing(working[e.parm])) continue;
            const int32_t a = positions[e.row], b = positions[e.column];
            working[e.parm] = moments[a >= b ? packed_index(a, b) : packed_index(b, a)];
            result->slot[START_FILL_IN] = 1;
        }
    } else {
        // The factors' rows are found by the methods, not taken as given.
        for (int32_t r = p; r < p + k; ++r)
            for (int32_t c = 0; c <= r; ++c) moments[packed_index(r, c)] = missing_value();
        bool analytic = true;
        if (spec->exploratory) {
            progress.best = P;
        } else {
            // The primary method finds its indicators by the row-complete
            // flags, which must describe the matrix as it is now: the
            // observed rows complete, the factors' rows just cleared.
            mark_complete_rows(moments, p + k, row_flags);
            const bool primary = estimate_latent_starts_primary(form, moments, positions, row_flags,
                                                                working, result) == 0;
            if (primary) credit(START_LATENT_PRIMARY);
            // Its loadings are in the units of the reference indicators; the
            // factors' moments follow from them, and the covariance fill-in
            // gives the factor variances in the same units, as the general
            // sequence does.  Factor variances of 1 beside loadings fixed at
            // 1 would start the run far from the data's units.
            const bool primary_loadings =
                primary && count_missing_loading_entries(form, working) == 0;
            if (primary_loadings)
                propagate_path_moments(form, p + k, p, moments, positions, working);
            estimate_latent_covariances_by_composites(form, moments, positions, working);
            if (primary_loadings || count_missing_loading_entries(form, working) > 0) {
                const double tol = singularity_tolerance();
                if (count_missing_loading_entries(form, working) > 0 &&
                    loading_shared_across_rows(*form) &&
                    estimate_path_starts_joint(form, moments, positions, working, tol, result) ==
                        StartOutcome::kProposed)
                    credit(START_FILL_IN);
                if (count_missing_loading_entries(form, working) > 0 &&
                    estimate_path_starts_regression(form, moments, positions, working, tol,
                                                    result) == StartOutcome::kProposed)
                    credit(START_FILL_IN);
                if (count_missing_variance_entries(form, working) == 0) {
                    analytic = false;
                } else {
                    estimate_covariance_starts(form, moments, positions, working, result);
                    credit(START_FILL_IN);
                }
            }
        }
        if (analytic) {
            int e = count_missing_loading_entries(form, working);
            if (e == 0) e = count_missing_variance_entries(form, working);
            int done = 0;
            if (e > 0 && compute_factor_analytic_start(&done, form, moments, positions, working,
                                                       result) == 0)
                credit(START_LATENT_FALLBACK);
        }
    }
    if (model->mean_structure && means != nullptr) {
        if (estimate_mean_starts(form, means, positions, working, result) !=
            StartOutcome::kProposed)
            return;
        credit(START_FILL_IN);
    }
}

}  // namespace pelox::start
