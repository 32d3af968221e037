// Loading the optimizer module for one run and ending its work afterwards.
#include <cstring>

#include "core/host/host_bindings.h"
#include "estimate/run_internal.h"
#include "host/message_numbers.h"
#include "host/services.h"
#include "pelox_codes.h"

using pelox::core::host_emit_message;
using pelox::core::host_get_module_entry;
using pelox::core::host_load_module;
using pelox::core::host_stop_step;
using pelox::core::host_unload_module;

namespace pelox::estimate {

namespace {

// Fixed arguments of the host's module loader.
constexpr int kLoadArgs[4] = {3, 1, 0, 1};

// The load failed at `stage`.  Each stage has a catalogue message of its
// own (loaded twice, not loaded, no entry point, not started), rather than
// one fixed log line for them all: the log says which stage failed and what
// to do about it, in the step's own words and severity.
int loader_failed(int stage) {
    host_emit_message(msg::kCatalogue, stage);
    return 1;
}

}  // namespace

int load_bridge(PROCSTATE* ps) {
    BRIDGEIFACE& b = ps->bridge;
    if (b.module_handle != nullptr) {
        return loader_failed(msg::kOptimizerLoadedTwice);
    }
    const int loaded = host_load_module(&b.module_handle, kBridgeModuleName, kLoadArgs[0],
                                        kLoadArgs[1], kLoadArgs[2], kLoadArgs[3]);
    if (loaded == hostsvc::kModuleNoAddressSpace) {
        // A limit on the run's memory, not a damaged installation.
        b.module_handle = nullptr;
        host_emit_message(msg::kCatalogue, msg::kOptimizerNoAddressSpace);
        ps->rc = RC_MEMORY;
        host_stop_step(RC_MEMORY, 0);
    }
    // A limit of open files, not a damaged installation.
    if (loaded == hostsvc::kModuleOpenFileLimit) return loader_failed(msg::kOptimizerOpenFileLimit);
    if (loaded == hostsvc::kModuleSystemFileLimit)
        return loader_failed(msg::kOptimizerSystemFileLimit);
    if (loaded != 0 || b.module_handle == nullptr) return loader_failed(msg::kOptimizerNotLoaded);
    void* entry = nullptr;
    if (host_get_module_entry(b.module_handle, &entry) != 0 || entry == nullptr) {
        // Nothing of the module ran: let it go again so the next run can load it.
        host_unload_module(b.module_handle);
        b.module_handle = nullptr;
        return loader_failed(msg::kOptimizerNoEntry);
    }
    int32_t unused = 0;
    void* handle = b.module_handle;
    if (reinterpret_cast<BridgeEntryFn>(entry)(&b, &unused) != 0 || b.options == nullptr ||
        b.funcs == nullptr || b.problem == nullptr || b.callbacks == nullptr ||
        b.output == nullptr) {
        if (b.funcs != nullptr && b.funcs->shutdown != nullptr) b.funcs->shutdown(&b);
        host_unload_module(handle);
        std::memset(&b, 0, sizeof b);
        return loader_failed(msg::kOptimizerNotStarted);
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
