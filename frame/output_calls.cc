// Sending numbered messages to host output objects.
#include "frame/output_calls.h"

#include <cstring>

#include "frame/host_bindings.h"
#include "frame/host_rc.h"

namespace {

constexpr int kCatalogue = 352;

OUTATTR blank_attr(uint16_t key, uint16_t type) {
    OUTATTR a;
    // Zeroes the whole triple, so that value bytes and the pointer a builder does not set reach
    // the host as zero and not as stack remains.
    std::memset(&a, 0, sizeof a);
    a.key = key;
    a.type = type;
    return a;
}

// The class that holds a fixed slot: the nearest class of the chain with one.
const OUTCLSSLOT* find_slot(const OUTCLASS* cls, bool release) {
    for (; cls != nullptr; cls = cls->superclass) {
        const OUTCLSSLOT& s = release ? cls->release : cls->query;
        // A slot record without a function counts as absent, and the search goes on to the
        // superclass.
        if (s.rec != nullptr && s.rec->fn != nullptr) return &s;
    }
    return nullptr;
}

int32_t call_slot(OUTOBJ* object, bool release, int32_t count, OUTATTR* attrs) {
    if (object == nullptr || object->cls == nullptr) return OUT_E_BAD_OBJECT;
    const OUTCLSSLOT* s = find_slot(object->cls, release);
    if (s == nullptr) return OUT_E_NO_METHOD;
    // The data passed along belongs to the class where the slot was found, which may be a
    // superclass of the object's own class.
    return s->rec->fn(object, s->data, release ? OUTCLS_RELEASE : OUTCLS_QUERY, count, attrs);
}

}  // namespace

int32_t call_object_method(OUTOBJ* object, const OUTCLASS* cls, int32_t selector, int32_t count, OUTATTR* attrs) {
    // A null object is refused only when no class is given; with an explicit class it is handed on
    // to the method as it is.
    if (cls == nullptr) {
        if (object == nullptr) return OUT_E_BAD_OBJECT;
        cls = object->cls;
    }
    for (; cls != nullptr; cls = cls->superclass) {
        // A class without a method table is not an error; its superclasses may still have the
        // selector.
        if (cls->buckets == nullptr) continue;
        // The mask picks the bucket, and different selectors can share one: with a mask of 7,
        // selectors 11 and 19 both land in bucket 3, hence the comparison along the chain. The
        // search starts at the most derived class, so its method wins over an inherited one.
        for (const OUTMETHOD* m = cls->buckets[selector & cls->mask]; m != nullptr; m = m->next) {
            if (m->selector == selector) return m->rec->fn(object, m->data, m->rec->kind, count, attrs);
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
    // The lookup errors count as failures here too: OUT_E_NO_METHOD, 0x80008001, is negative as an
    // int32_t.
    if (status < 0) host_rc_check(status);
    return status;
}

void release_output_slot(OUTOBJ** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    // The object is kept in a local and the slot cleared before the release, so the slot no longer
    // names it even if host_rc_check does not return. A second call on the same slot then does
    // nothing.
    OUTOBJ* object = *slot;
    *slot = nullptr;
    const int32_t status = release_output_object(object);
    if (status < 0) host_rc_check(status);
}

OUTATTR out_attr_int(uint16_t key, int32_t value) {
    OUTATTR a = blank_attr(key, OUTTYPE_INT);
    a.v.i = value;
    return a;
}

OUTATTR out_attr_double(uint16_t key, double value) {
    OUTATTR a = blank_attr(key, OUTTYPE_DOUBLE);
    a.v.d = value;
    return a;
}

OUTATTR out_attr_bool(uint16_t key, bool value) {
    OUTATTR a = blank_attr(key, OUTTYPE_BOOL);
    a.v.w.flag = value ? 1 : 0;
    return a;
}

OUTATTR out_attr_char(uint16_t key, char value) {
    OUTATTR a = blank_attr(key, OUTTYPE_CHAR);
    a.v.c = value;
    return a;
}

OUTATTR out_attr_text(uint16_t key, HOSTTEXT* text) {
    OUTATTR a = blank_attr(key, OUTTYPE_TEXT);
    a.v.p = text;
    return a;
}

OUTATTR out_attr_counted(uint16_t key, const char* text, int length) {
    OUTATTR a = blank_attr(key, OUTTYPE_COUNTED);
    // The count field has 16 bits, so the length is clamped: -1 becomes 0, and 70000 becomes 65535
    // where a plain cast would wrap to 4464. The text is not copied and must stay valid until the
    // attribute has been used.
    a.v.w.count = static_cast<uint16_t>(length < 0 ? 0 : length > 0xFFFF ? 0xFFFF : length);
    a.ptr = text;
    return a;
}

OUTATTR out_attr_counted_array(uint16_t key, const void* items, int count) {
    OUTATTR a = blank_attr(key, OUTTYPE_COUNTED_ARRAY);
    a.v.w.count = static_cast<uint16_t>(count < 0 ? 0 : count > 0xFFFF ? 0xFFFF : count);
    a.ptr = items;
    return a;
}

OUTATTR out_attr_handle(uint16_t key, OUTOBJ* handle) {
    OUTATTR a = blank_attr(key, OUTTYPE_HANDLE);
    a.v.p = handle;
    return a;
}

// The value starts out null. After the send, read the handle from the same array element with
// out_attr_handle_value.
OUTATTR out_attr_handle_out(uint16_t key) { return blank_attr(key, OUTTYPE_HANDLE); }

OUTATTR out_attr_doubles(uint16_t key, const double* values) {
    OUTATTR a = blank_attr(key, OUTTYPE_DOUBLES);
    // The cast is needed only because the value field is a non-const pointer shared by several
    // types; the builder itself writes nothing through it.
    a.v.p = const_cast<double*>(values);
    return a;
}

OUTATTR out_attr_chars(uint16_t key, const char* fields) {
    OUTATTR a = blank_attr(key, OUTTYPE_CHARS);
    a.v.p = const_cast<char*>(fields);
    return a;
}

OUTATTR out_attr_cell(void* cell) {
    OUTATTR a = blank_attr(OUTATTR_CELL, OUTTYPE_CELL);
    a.v.p = cell;
    return a;
}

OUTATTR out_attr_pointer(uint16_t key, void* pointer) {
    OUTATTR a = blank_attr(key, OUTTYPE_POINTER);
    a.v.p = pointer;
    return a;
}

OUTATTR out_attr_literal(uint16_t key, const char* text) {
    // A null text becomes an empty one of length 0, which keeps strlen away from a null pointer.
    const int n = text == nullptr ? 0 : static_cast<int>(std::strlen(text));
    return out_attr_text(key, host_make_text(text == nullptr ? "" : text, n));
}

OUTATTR out_attr_message(uint16_t key, int number) {
    return out_attr_text(key, host_make_message_text(kCatalogue, number));
}
