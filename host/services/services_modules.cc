// Host services: loading the sibling modules that the procedure asks for by
// name.  Only the names in the table below are ever loaded, and only from
// the executable's own directory (or the build directory fixed at build
// time, where the in-process tests find them); a name is never turned into
// a path of the caller's choosing.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "address_space.h"
#include "host/data/open_file_limit.h"
#include "host/step/heap_policy.h"
#include "host/step/host.h"
#include "host/step/module_loader.h"

namespace pelox::host {

namespace {

struct KnownModule {
    const char* name;   // the module name the procedure passes
    const char* entry;  // its exported entry point
};
constexpr KnownModule kKnownModules[] = {
    {"qelnlobr", "qelnlobr_entry"},
};

#ifdef PELOX_MODULE_DIR
constexpr const char* kBuildModuleDir = PELOX_MODULE_DIR;
#else
constexpr const char* kBuildModuleDir = nullptr;
#endif

// Handles this host handed out and has not unloaded yet, with their entry names.
std::set<std::pair<void*, const char*>>& loaded() {
    static std::set<std::pair<void*, const char*>> handles;
    return handles;
}

const KnownModule* known(const char* name) {
    if (name == nullptr) return nullptr;
    for (const KnownModule& m : kKnownModules) {
        if (std::strcmp(m.name, name) == 0) return &m;
    }
    return nullptr;
}

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int load_module(void** handle, const char* name, int, int, int, int) {
    if (handle == nullptr) return 1;
    *handle = nullptr;
    const KnownModule* m = known(name);
    if (m == nullptr) return 2;
    std::string path = executable_dir() + "/" + m->name + ".so";
    if (!is_file(path) && kBuildModuleDir != nullptr)
        path = std::string(kBuildModuleDir) + "/" + m->name + ".so";
    // The last dlopen's reason (dlerror clears it: read once per failure).
    std::string reason;
    const auto failed_reason = [] {
        const char* text = dlerror();
        return std::string(text != nullptr ? text : "");
    };
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) reason = failed_reason();
    if (h == nullptr && library_lacked_address_space(path, reason)) {
        // The free memory the heap keeps for reuse may be the room the
        // mapping lacks.
        give_back_free_heap();
        h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) reason = failed_reason();
        if (h == nullptr && library_lacked_address_space(path, reason))
            return hostsvc::kModuleNoAddressSpace;
    }
    if (h == nullptr) {
        // A limit of open files met is no damaged installation.
        switch (data::open_file_limit_in(reason)) {
            case EMFILE:
                return hostsvc::kModuleOpenFileLimit;
            case ENFILE:
                return hostsvc::kModuleSystemFileLimit;
            default:
                return 3;
        }
    }
    loaded().insert({h, m->entry});
    *handle = h;
    return 0;
}

int get_module_entry(void* handle, void** entry) {
    if (entry == nullptr) return 1;
    *entry = nullptr;
    for (const auto& [h, name] : loaded()) {
        if (h != handle) continue;
        *entry = dlsym(h, name);
        return *entry != nullptr ? 0 : 2;
    }
    return 3;
}

int unload_module(void* handle) {
    for (auto it = loaded().begin(); it != loaded().end(); ++it) {
        if (it->first != handle) continue;
        loaded().erase(it);
        dlclose(handle);
        return 0;
    }
    return 1;
}

}  // namespace

void install_module_services(Host& h) {
    using namespace hostsvc;
    h.install<LoadModule>(&load_module);
    h.install<GetModuleEntry>(&get_module_entry);
    h.install<UnloadModule>(&unload_module);
}

}  // namespace pelox::host
