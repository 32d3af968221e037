// Checks of failed host calls and the internal-error report.
#pragma once

#include "host/hostctx.h"

namespace pelox::core {

// The one tolerated status of a failed host output call: facility bits 0x3F
// (bits 11..21) and code 0x35.
inline constexpr int kToleratedStatusMaskBits = 0x3FF800;
inline constexpr int kToleratedStatusFacility = 0x1F800;
inline constexpr int kToleratedStatusCode = 0x35;

// Reports a negative host status and stops the step, unless it is the
// tolerated status: with RC_MEMORY when the host ran out of memory for the
// call, else with RC_HOST_FAILURE.
void host_rc_check(int rc);
// Whether a failed host call's status says that memory ran out: the host's
// own code, an output call whose host failed (it catches what it cannot
// allocate), or the module's -1999.
bool host_status_is_memory(int rc);

// Writes the internal-error banner and the formatted text through writer
// (the kernel services' default writer when null); returns the last status.
int report_internal_bug(KWRITER* writer, const char* format, ...);

}  // namespace pelox::core
