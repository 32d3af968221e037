// LINCON rows by parameter index: every term's name resolved against the
// independent parameters once their final indices exist.
#include "constraints.h"
#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "languages/parmtable/parameter_table.h"
#include "languages/parmtable/parameter_table_phase.h"
#include "languages/parmtable/parmtable_support.h"

using pelox::core::host_emit_message;
using pelox::core::host_stop_step;

namespace pelox::languages {

using namespace parmtable;

// Runs inside the parameter-table phase when any LINCON row exists; a
// repeated call finds every name again and changes nothing.  A term still
// unresolved (any negative state) that names no independent parameter is an
// error: a dependent parameter cannot be constrained linearly.
void resolve_constraint_names(PROCSTATE* ps) {
    LINCONREC* lc = ps->lincon;
    if (lc == nullptr) return;
    const int32_t rows = lc->n_equal + lc->n_less + lc->n_greater;
    for (int32_t j = 0; j < rows; ++j) {
        const int32_t r = lc->order[j];
        const int32_t first = r > 0 ? lc->term_ends[r - 1] : 0;
        for (int32_t t = first; t < lc->term_ends[r]; ++t) {
            NAMEREF& name = lc->terms[t];
            const int32_t k = find_independent_parameter(ps, name.name, name.length);
            if (k >= 0) {
                name.name = ps->parm_names[k].name;
                name.length = ps->parm_names[k].length;
                name.index = k;
            } else if (name.index < 0) {
                host_emit_message(msg::kCatalogue, msg::kNotIndependentParameter, name.length,
                                  name.name, 6, "LINCON");
                raise_rc(ps, RC_SPECIFICATION);
            }
        }
    }
    if (ps->rc > 999) host_stop_step(ps->rc, 0);
}

}  // namespace pelox::languages
