// The internal-error stop of the parameter-table phase.
#include "languages/parmtable/parmtable_support.h"

#include <cstring>

namespace parmtable {

void internal_error(const char* routine) {
    PROCSTATE* ps = current_procstate();
    host_emit_message(352, kMsgInternal, static_cast<int>(std::strlen(routine)), routine);
    ps->rc = RC_INTERNAL;
    host_stop_step(RC_INTERNAL, 0);
}

}  // namespace parmtable
