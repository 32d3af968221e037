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

}  // namespace

void print_mixture_summary(int) {}
void print_add_parms(int) {
    if (additional_parameters_exist(current_procstate()))
        note_not_built("additional-parameter table");
}
void print_parm_func() { note_not_built("parametric-function table"); }
void print_sim_test() { note_not_built("simultaneous-test table"); }
