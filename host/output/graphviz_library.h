// Graphviz (libgvc with libcgraph), loaded on the first path-diagram layout.
#pragma once

#include <graphviz/gvc.h>

namespace pelox::host::output {

// The entry points of the layout library that the path diagrams use, and
// the one layout context of the process.
struct GraphvizLibrary {
    GVC_t* context = nullptr;
    const Agdesc_t* directed = nullptr;
    Agraph_t* (*open)(char* name, Agdesc_t desc, Agdisc_t* disc) = nullptr;
    int (*close)(Agraph_t* g) = nullptr;
    Agraph_t* (*subgraph)(Agraph_t* g, char* name, int create) = nullptr;
    Agnode_t* (*node)(Agraph_t* g, char* name, int create) = nullptr;
    Agedge_t* (*edge)(Agraph_t* g, Agnode_t* t, Agnode_t* h, char* name, int create) = nullptr;
    int (*safe_set)(void* obj, char* name, char* value, char* def) = nullptr;
    int (*layout)(GVC_t* gvc, graph_t* g, const char* engine) = nullptr;
    int (*free_layout)(GVC_t* gvc, graph_t* g) = nullptr;
};

// The library, loaded from the file fixed at build time when first asked
// for and kept until exit; nullptr when it cannot be loaded or lacks an
// entry point.  Loading it at every start of the program would cost each
// run its relocations, also when no diagram is drawn.
const GraphvizLibrary* graphviz_library();

}  // namespace pelox::host::output
