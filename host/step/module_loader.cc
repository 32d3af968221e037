// Loading the procedure module.
#include "host/step/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "address_space.h"
#include "host/data/open_file_limit.h"

namespace pelox::host {

namespace {

// Finds the executable's directory, opens a shared library there and turns the record its mcn_main
// returns into a callable step entry. The loader resolves both exports, calls mcn_main with the
// host context, and passes the result to check_image_info, which follows the record to its module
// table. The caller's LoadedModule is filled only once every check has passed; a failure after
// opening closes the library again.
constexpr uint32_t kImageMagic = 0xB0BDEBED;
constexpr char kImageTag[] = "QEL_Image_Information=";
// Offsets in the image-information record and in the module table.
constexpr size_t kMagicOffset = 24;
constexpr size_t kTableOffset = 112;
constexpr size_t kTableNameOffset = 12;
constexpr size_t kTableEntryOffset = 24;

}  // namespace

std::string executable_dir() {
    // readlink writes no terminating NUL, so one byte is kept back for the one added below.
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string path(buf);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string check_image_info(const void* image_info, const char* module_name, void (**entry)()) {
    const auto* p = static_cast<const unsigned char*>(image_info);
    if (p == nullptr) return "the module returned no image information";
    // sizeof counts the literal's NUL, so 23 bytes are compared and a longer tag with the same
    // start is refused.
    if (std::memcmp(p, kImageTag, sizeof kImageTag) != 0)
        return "the module's image information has a bad tag";
    uint32_t magic;
    std::memcpy(&magic, p + kMagicOffset, sizeof magic);
    if (magic != kImageMagic) return "the module's image information has a bad magic word";
    const unsigned char* table;
    std::memcpy(&table, p + kTableOffset, sizeof table);
    if (table == nullptr) return "the module has no module table";
    // The name field is 12 bytes, ending where the entry pointer starts (12 + 12 = 24), and may
    // fill them without a NUL; the zeroed 13th byte ends it.
    char name[13] = {};
    std::memcpy(name, table + kTableNameOffset, 12);
    if (std::strcmp(name, module_name) != 0)
        return std::string("the module table names \"") + name + "\"";
    std::memcpy(entry, table + kTableEntryOffset, sizeof *entry);
    if (*entry == nullptr) return "the module table has no procedure entry";
    return {};
}

ModuleProblem load_procedure_module(const std::string& dir, const std::string& name, HOSTCTX* ctx,
                                    LoadedModule* out) {
    // Only a fixed file name in the executable's own directory is loaded.
    const std::string path = dir + "/" + name + ".so";
    // RTLD_NOW makes an unresolved function fail here, with a reason to report, rather than in the
    // middle of a step.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const std::string reason = dlerror();
        if (library_lacked_address_space(path, reason))
            return {"not enough memory to load the procedure module " + path + " (" + reason +
                        "): the address space the run may use has no room for it; raise the "
                        "memory limit of the run (ulimit -v, or the container's or batch "
                        "queue's limit)",
                    true};
        return {"cannot load the procedure module " + path + ": " + reason +
                data::open_file_limit_advice(data::open_file_limit_in(reason))};
    }
    using MainFn = const void* (*)(HOSTCTX*, void*);
    auto main_fn = reinterpret_cast<MainFn>(dlsym(h, "mcn_main"));
    auto version_fn = reinterpret_cast<int (*)(void**)>(dlsym(h, "hvvercn1"));
    if (main_fn == nullptr || version_fn == nullptr) {
        dlclose(h);
        return {"the procedure module " + path + " does not export mcn_main and hvvercn1"};
    }
    void (*entry)() = nullptr;
    std::string problem = check_image_info(main_fn(ctx, nullptr), name.c_str(), &entry);
    if (!problem.empty()) {
        dlclose(h);
        return {std::move(problem)};
    }
    *out = LoadedModule{h, entry, version_fn};
    // The library stays open on success: entry and version point into its code.
    return {};
}

}  // namespace pelox::host
