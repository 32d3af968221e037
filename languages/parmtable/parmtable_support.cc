// The internal-error stop of the parameter-table phase.
#include "languages/parmtable/parmtable_support.h"

#include <algorithm>
#include <cstring>

#include "host/message_numbers.h"

using pelox::core::host_emit_message;
using pelox::core::host_stop_step;
using pelox::core::kPoolForms;
using pelox::core::pool_array;

namespace pelox::languages {

namespace parmtable {

// Two helpers for set-up code: one turns filled parameter-to-position maps into
// position-to-parameter lists, the other records the return code before it ends the step, since
// control does not come back.
void internal_error(const char* routine) {
    PROCSTATE* ps = current_procstate();
    host_emit_message(msg::kCatalogue, msg::kInternalSetupError,
                      static_cast<int>(std::strlen(routine)), routine);
    ps->rc = RC_INTERNAL;
    host_stop_step(RC_INTERNAL, 0);
}

// The positions of a set must run from 0 to its count less one, because they index that set's
// slice directly. The in-use count is added to, so the caller clears it first.
void build_inverse_parameter_lists(PARMUSE& use, int32_t nparm, int32_t site) {
    int64_t total = 0;
    for (int32_t s = 0; s < PSET_COUNT; ++s) total += parm_set_count(use, s);
    int32_t* inverse = total > 0 ? pool_array<int32_t>(kPoolForms, total, site) : nullptr;
    if (inverse != nullptr) std::fill(inverse, inverse + total, -1);
    for (int32_t s = 0; s < PSET_COUNT; ++s) {
        const int32_t c = parm_set_count(use, s);
        if (c == 0) continue;
        use.inverse[s] = inverse;
        inverse += c;
    }
    for (int32_t k = 0; k < nparm; ++k) {
        // A parameter found in several sets still counts once.
        bool used = false;
        for (int32_t s = 0; s < PSET_COUNT; ++s) {
            if (use.maps[s] == nullptr || use.maps[s][k] < 0) continue;
            use.inverse[s][use.maps[s][k]] = k;
            used = true;
        }
        use.in_use += used ? 1 : 0;
    }
}

}  // namespace parmtable

}  // namespace pelox::languages
