// Loading the optimizer module for one run and ending its work afterwards.
#include <cstring>

#include "core/host/host_bindings.h"
#include "estimate/run_internal.h"

using pelox::core::host_get_module_entry;
using pelox::core::host_load_module;
using pelox::core::host_log_printf;
using pelox::core::host_unload_module;

namespace pelox::estimate {

namespace {

// Fixed arguments of the host's module loader.
constexpr int kLoadArgs[4] = {3, 1, 0, 1};

void loader_failed() {
    host_log_printf("could not load %s bridge: Your installation of QEL is likely not correct.",
                    kBridgeModuleName);
}

}  // namespace

int load_bridge(PROCSTATE* ps) {
    BRIDGEIFACE& b = ps->bridge;
    if (b.module_handle != nullptr) {
        host_log_printf("Server is already loaded: you only load once.");
        loader_failed();
        return 1;
    }
    if (host_load_module(&b.module_handle, kBridgeModuleName, kLoadArgs[0], kLoadArgs[1],
                         kLoadArgs[2], kLoadArgs[3]) != 0 ||
        b.module_handle == nullptr) {
        loader_failed();
        return 1;
    }
    void* entry = nullptr;
    if (host_get_module_entry(b.module_handle, &entry) != 0 || entry == nullptr) {
        // Nothing of the module ran: let it go again so the next run can load it.
        host_unload_module(b.module_handle);
        b.module_handle = nullptr;
        loader_failed();
        return 1;
    }
    int32_t unused = 0;
    void* handle = b.module_handle;
    if (reinterpret_cast<BridgeEntryFn>(entry)(&b, &unused) != 0 || b.options == nullptr ||
        b.funcs == nullptr || b.problem == nullptr || b.callbacks == nullptr ||
        b.output == nullptr) {
        if (b.funcs != nullptr && b.funcs->shutdown != nullptr) b.funcs->shutdown(&b);
        host_unload_module(handle);
        std::memset(&b, 0, sizeof b);
        loader_failed();
        return 1;
    }
    b.module_handle = handle;
    b.options->procstate = ps;
    ps->bridge_active = 1;
    return 0;
}

void shutdown_bridge(PROCSTATE* ps) {
    BRIDGEIFACE& b = ps->bridge;
    // The module clears the handle in its shutdown; it cannot unload itself.
    void* handle = b.module_handle;
    if (b.funcs != nullptr && b.funcs->shutdown != nullptr) b.funcs->shutdown(&b);
    if (handle != nullptr) host_unload_module(handle);
    b.module_handle = nullptr;
    ps->optimization_running = 0;
    ps->bridge_active = 0;
}

}  // namespace pelox::estimate
