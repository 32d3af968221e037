// The optimizer-bridge interface held in PROCSTATE.  The first entry of the
// bridge's function table shuts the bridge down.
#pragma once

extern "C" {

struct BRIDGEIFACE;
using BridgeShutdownFn = int (*)(BRIDGEIFACE* iface);

struct BRIDGEFUNCS {
    BridgeShutdownFn shutdown;
};

struct BRIDGEIFACE {
    BRIDGEFUNCS* funcs;
    void* results;
    void* impl;
};

}  // extern "C"
