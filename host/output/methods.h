// The methods of the output classes: one handler per (class, selector), plus
// the query and release slots every object has.
#pragma once

#include <cstdint>
#include <string>

#include "host/output/attrs.h"
#include "host/output/output_system.h"

namespace pelox::host::output {

// What a handler sees of one message.
struct Call {
    OutputSystem& sys;
    HostObject& obj;
    Attrs attrs;
    int32_t selector;
    std::string why;  // set with a negative status: what was wrong

    // The running step's session, which every object but the root belongs to.
    Session& session() { return *sys.session(); }
    ObjectState& state() { return *obj.state; }
    int32_t fail(int32_t status, std::string text) {
        why = std::move(text);
        return status;
    }
};

using Handler = int32_t (*)(Call& c);

// The classes, from the root of the hierarchy down.
enum class ClassId { Base, Root, Manager, RowSink, Table, Factoid, Matrix, Folder, Bound, Count };

struct MethodSpec {
    ClassId cls;
    int32_t selector;
    Handler handler;
};

// Every (class, selector) the host serves.
const MethodSpec* method_specs(int* count);
// The fixed class slots.
int32_t query_object(Call& c);
int32_t release_object(Call& c);

}  // namespace pelox::host::output
