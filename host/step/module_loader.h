// Loading the procedure module and checking the records it returns.
#pragma once

#include <string>

#include "host/hostctx.h"

namespace pelox::host {

struct LoadedModule {
    void* handle = nullptr;
    void (*entry)() = nullptr;
    int (*version)(void**) = nullptr;
};

// The directory of the running executable.
std::string executable_dir();

// Why a module was not loaded: a one-line problem (empty: it was), and
// whether the address space the run may use had no room for it, a lack of
// memory rather than a fault of the installation.
struct ModuleProblem {
    std::string text;
    bool out_of_memory = false;
};

// Loads the named module (a file name, never a path) from dir, calls its
// mcn_main with ctx and checks the image-information record.
ModuleProblem load_procedure_module(const std::string& dir, const std::string& name, HOSTCTX* ctx,
                                    LoadedModule* out);

// Checks an image-information record as returned by mcn_main.
std::string check_image_info(const void* image_info, const char* module_name, void (**entry)());

}  // namespace pelox::host
