// The tables of a LINEQS model by phase: the Variables table in the model
// set-up phase, then either the matrix form (PRIMAT) or the equations, the
// effects and the variance, covariance and mean lists.
#include "output/estimates/lineqs_tables.h"

#include "languages/lineqs_language.h"
#include "output/estimates/language_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/list_tables.h"
#include "output/estimates/variables_table.h"
#include "proc_options.h"

using pelox::evaluate::STDSOLEVAL;

namespace pelox::output {

// The variables are numbered in contiguous blocks, so this sum is also the number of the first
// error term. With 2 observed and 1 latent dependents and 2 observed and 1 latent exogenous
// variables it is 6, and numbers 0 to 5 are not errors.
int32_t lineqs_non_error_count(const LINEQSSPEC* s) {
    return s->nobs_endo + s->nlat_endo + s->nobs_exo + s->nlat_exo;
}

// The result holds positions of equations, not variable numbers. The two passes keep the written
// order within each group: with 2 observed and 1 latent dependents, equations for variables 2, 0
// and 1 give positions 1, 2 and 0.
std::vector<int> lineqs_row_order(const LINEQSSPEC* s, bool ordered) {
    std::vector<int> rows;
    if (!ordered) {
        for (int k = 0; k < s->neq; ++k) rows.push_back(k);
        return rows;
    }
    const int32_t observed = s->nobs_endo, dependents = s->nobs_endo + s->nlat_endo;
    for (int k = 0; k < s->neq; ++k) {
        // An index that is negative or not below dependents matches neither pass, so the ordered
        // result can be shorter than neq.
        const int32_t d = s->dependents[k].index;
        if (d >= 0 && d < observed) rows.push_back(k);
    }
    for (int k = 0; k < s->neq; ++k) {
        const int32_t d = s->dependents[k].index;
        if (d >= observed && d < dependents) rows.push_back(k);
    }
    return rows;
}

void print_lineqs_tables(PROCSTATE* ps, MODELREC* m, ResultsPhase phase, STDSOLEVAL* ev) {
    auto* s = static_cast<LINEQSSPEC*>(m->language_record);
    if (s == nullptr) return;
    if (phase == RESULTS_MODEL_SETUP) {
        print_role_variables_table(ps, s->endo_vars, s->exo_vars, s->nobs_endo, s->nlat_endo,
                                   s->nobs_exo, s->nlat_exo, s->nerr + s->ndist, m, LANG_LINEQS);
    }
    if (opt_on(ps->options, procopt::kPrimat)) {
        print_lineqs_matrices(m, s, phase, ev);
        return;
    }
    // The effects call needs no phase test here, because it prints nothing in the set-up phase.
    print_lineqs_equations(m, phase, ev);
    print_lineqs_effects(m, phase, ev);
    print_variance_list(m, s, phase, LANG_LINEQS, ev);
    print_covariance_list(m, &s->cov, s->ncov, &s->def_cov, s->ndef_cov, phase, 0, LANG_LINEQS, ev);
    if (phase != RESULTS_STANDARDIZED && m->mean_structure != 0)
        print_means_list(m, &s->mean, s->nmean, &s->def_mean, s->ndef_mean, phase);
}

}  // namespace pelox::output
