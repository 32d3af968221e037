// The procedure module as a shared library: its content is the subsystem
// libraries.  Referencing the entry points here makes the linker take them
// (and everything they reach) from the frame library.
#include "frame/module_records.h"

extern "C" __attribute__((used)) const void* const pelox_module_entry_points[] = {
    reinterpret_cast<const void*>(&mcn_main),
    reinterpret_cast<const void*>(&hvvercn1),
};
