// Placeholders of the effects and derived results not built yet: each notes
// once per step that its output was skipped, when the step asks for that
// output (or would get it by default).
#include "core/not_built_note.h"
#include "core/statement_scope.h"
#include "languages/path_language.h"
#include "modelrec.h"
#include "output/derived/derived_phase.h"
#include "proc_options.h"
#include "procstate.h"

namespace {

// The additional parameters are the names of the PARAMETERS statements.
bool additional_parameters_exist(const PROCSTATE* ps) { return ps->parameters_count > 0; }

const PATHSPEC* path_spec(const MODELREC* m) {
    if (effective_language(m) != LANG_PATH) return nullptr;
    return static_cast<const PATHSPEC*>(m->language_record);
}

bool has_latent_variables(const MODELREC* m) {
    if (effective_language(m) != LANG_PATH) return true;
    const PATHSPEC* spec = path_spec(m);
    return spec != nullptr && spec->nlat_endo + spec->nlat_exo > 0;
}

// Latent-variable moments and score coefficients: rows for a statistics data
// set, or printed tables when the model asks for latent moments and has
// latent variables (a FACTOR model prints its score coefficients with the
// estimates).
bool latent_moments_requested(const PROCSTATE* ps, const MODELREC* m, bool rows, bool no_print) {
    if (rows) return true;
    if (no_print || !has_latent_variables(m)) return false;
    const bool latent_moments = m->statement != nullptr && opt_on(m->statement, procopt::kPlatCov);
    switch (effective_language(m)) {
        case LANG_MSTRUCT:
            return false;
        case LANG_FACTOR:
            return latent_moments || opt_on(ps->options, procopt::kPestim);
        default:
            return latent_moments;
    }
}

}  // namespace

void print_mixture_summary(int) {}
void print_add_parms(int) {
    if (additional_parameters_exist(current_procstate()))
        note_not_built("additional-parameter table");
}
void print_latent_moments_and_scores(MODELREC* m, int stat_request, int no_print) {
    if (latent_moments_requested(current_procstate(), m, stat_request != 0, no_print != 0)) {
        note_not_built("latent-variable moment");
    }
}
void print_parm_func() { note_not_built("parametric-function table"); }
void print_sim_test() { note_not_built("simultaneous-test table"); }
