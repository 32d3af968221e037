// Loading the layout library by its fixed file name, once per process.
#include "host/output/graphviz_library.h"

#include <dlfcn.h>

namespace pelox::host::output {

namespace {

#ifdef PELOX_GRAPHVIZ_LIBRARY
constexpr const char* kLibraryFile = PELOX_GRAPHVIZ_LIBRARY;
#else
constexpr const char* kLibraryFile = "libgvc.so.6";
#endif

template <typename F>
bool bind(void* handle, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(handle, name));
    return *out != nullptr;
}

GraphvizLibrary* load() {
    void* h = dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return nullptr;
    static GraphvizLibrary lib;
    GVC_t* (*new_context)() = nullptr;
    // dlsym looks through the library's own dependencies too: the graph
    // calls live in libcgraph, which libgvc needs.
    const bool bound = bind(h, "gvContext", &new_context) && bind(h, "agopen", &lib.open) &&
                       bind(h, "agclose", &lib.close) && bind(h, "agsubg", &lib.subgraph) &&
                       bind(h, "agnode", &lib.node) && bind(h, "agedge", &lib.edge) &&
                       bind(h, "agsafeset", &lib.safe_set) && bind(h, "gvLayout", &lib.layout) &&
                       bind(h, "gvFreeLayout", &lib.free_layout) &&
                       (lib.directed = static_cast<const Agdesc_t*>(dlsym(h, "Agdirected")));
    if (bound) lib.context = new_context();
    if (!bound || lib.context == nullptr) {
        dlclose(h);
        return nullptr;
    }
    return &lib;
}

}  // namespace

const GraphvizLibrary* graphviz_library() {
    static const GraphvizLibrary* const lib = load();
    return lib;
}

}  // namespace pelox::host::output
