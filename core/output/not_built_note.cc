// The once-per-step log note of an unbuilt phase.
#include "core/output/not_built_note.h"

#include <string>
#include <vector>

#include "core/host/host_bindings.h"

namespace pelox::core {

// The phases already noted in this step (keyed by the step's PROCSTATE).
void note_not_built(const char* phase) {
    static const void* step = nullptr;
    static std::vector<std::string> noted;
    const void* current = g_hostctx->task->instance->slots[kSlotProcState];
    if (current != step) {
        step = current;
        noted.clear();
    }
    for (const std::string& n : noted) {
        if (n == phase) return;
    }
    noted.emplace_back(phase);
    host_log_printf("%3zThe %s phase is not available in this build; it was skipped.", phase);
}

}  // namespace pelox::core
