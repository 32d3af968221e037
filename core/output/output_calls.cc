// Sending numbered messages to host output objects.
#include "core/output/output_calls.h"

#include <cstring>

#include "core/host/host_bindings.h"
#include "core/host/host_rc.h"
#include "host/message_numbers.h"

namespace pelox::core {

namespace {

// The class that holds a fixed slot: the nearest class of the chain with one.
const OUTCLSSLOT* find_slot(const OUTCLASS* cls, bool release) {
    // The walk starts at the object's own class, so a slot set on a subclass hides the same slot
    // of its superclasses.
    for (; cls != nullptr; cls = cls->superclass) {
        const OUTCLSSLOT& s = release ? cls->release : cls->query;
        // A slot counts only with both a record and a function; a half-filled one is passed over
        // and the superclass is tried.
        if (s.rec != nullptr && s.rec->fn != nullptr) return &s;
    }
    return nullptr;
}

// The function receives the data of the slot that was found, so a handler inherited from a
// superclass runs with that superclass's data. The status goes back unjudged.
int32_t call_slot(OUTOBJ* object, bool release, int32_t count, OUTATTR* attrs) {
    if (object == nullptr || object->cls == nullptr) return OUT_E_BAD_OBJECT;
    const OUTCLSSLOT* s = find_slot(object->cls, release);
    if (s == nullptr) return OUT_E_NO_METHOD;
    return s->rec->fn(object, s->data, release ? OUTCLS_RELEASE : OUTCLS_QUERY, count, attrs);
}

}  // namespace

int32_t call_object_method(OUTOBJ* object, const OUTCLASS* cls, int32_t selector, int32_t count,
                           OUTATTR* attrs) {
    // An explicit class permits a null object, which is then handed to the method as it is; the
    // object is read only when it has to supply the class.
    if (cls == nullptr) {
        if (object == nullptr) return OUT_E_BAD_OBJECT;
        cls = object->cls;
    }
    for (; cls != nullptr; cls = cls->superclass) {
        if (cls->buckets == nullptr) continue;
        // Different selectors can share a bucket, so the full number is compared along the chain:
        // with a mask of 7, selectors 3 and 11 both land in bucket 3.
        for (const OUTMETHOD* m = cls->buckets[selector & cls->mask]; m != nullptr; m = m->next) {
            if (m->selector == selector)
                return m->rec->fn(object, m->data, m->rec->kind, count, attrs);
        }
    }
    return OUT_E_NO_METHOD;
}

int32_t query_output_object(OUTOBJ* object, int32_t count, OUTATTR* attrs) {
    return call_slot(object, false, count, attrs);
}

int32_t release_output_object(OUTOBJ* object) { return call_slot(object, true, 0, nullptr); }

int32_t send_output(OUTOBJ* object, int32_t selector, int32_t count, OUTATTR* attrs) {
    const int32_t status = call_object_method(object, nullptr, selector, count, attrs);
    // Only negative statuses are judged here; zero and positive ones just go back to the caller.
    if (status < 0) host_rc_check(status);
    return status;
}

int32_t release_output_slot_status(OUTOBJ** slot) {
    if (slot == nullptr || *slot == nullptr) return 0;
    // The slot is emptied before the release, so it holds no stale handle even when the release
    // fails, and a second call returns 0.
    OUTOBJ* object = *slot;
    *slot = nullptr;
    return release_output_object(object);
}

void release_output_slot(OUTOBJ** slot) {
    const int32_t status = release_output_slot_status(slot);
    if (status < 0) host_rc_check(status);
}

OUTATTR out_attr_literal(uint16_t key, const char* text) {
    const int n = text == nullptr ? 0 : static_cast<int>(std::strlen(text));
    return out_attr_text(key, host_make_text(text == nullptr ? "" : text, n));
}

OUTATTR out_attr_message(uint16_t key, int number) {
    return out_attr_text(key, host_make_message_text(msg::kCatalogue, number));
}

// The rows are ended even without a bound handle; only the render message depends on it.
void end_rows_and_render(OUTOBJ* manager, OUTOBJ* table, OUTOBJ* bound) {
    send_output(table, OUT_END_ROWS, 0, nullptr);
    if (bound == nullptr) return;
    OUTATTR r = out_attr_handle(OUTATTR_POSITIONAL, bound);
    send_output(manager, OUT_RENDER, 1, &r);
}

}  // namespace pelox::core
