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

// Loads the named module (a file name, never a path) from dir, calls its
// mcn_main with ctx and checks the image-information record.  Returns an
// empty string or a one-line problem.
std::string load_procedure_module(const std::string& dir, const std::string& name, HOSTCTX* ctx,
                                  LoadedModule* out);

// Checks an image-information record as returned by mcn_main.
std::string check_image_info(const void* image_info, const char* module_name, void (**entry)());

}  // namespace pelox::host
