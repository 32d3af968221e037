// The log note of a phase that is not built yet.  Each unbuilt phase keeps a
// placeholder entry in its own folder that calls this, so a run never claims
// work it did not do; a phase that lands replaces its placeholder.
#pragma once

namespace pelox::core {

// Writes "The <phase> phase is not available in this build; it was
// skipped." to the log, once per step and phase.
void note_not_built(const char* phase);

}  // namespace pelox::core
