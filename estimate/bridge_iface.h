// The optimizer-bridge interface held in PROCSTATE: the shared records of the
// procedure module and the optimizer module.
#pragma once

#include "bridge/bridge.h"
