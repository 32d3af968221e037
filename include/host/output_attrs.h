// Builders of the 24-byte attribute triples of the output protocol, shared
// by the procedure module and the optimizer module.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/output.h"
#include "host/services.h"

// Builds output attributes by value, each a key, a type code and a value. Every typed builder
// starts from this zeroed record and then fills the member of `v` that matches its type code, so
// whatever it does not set stays zero. Pointers are stored as given and nothing they point to is
// copied, so the caller must keep it alive while the attribute is in use.
inline OUTATTR blank_attr(uint16_t key, uint16_t type) {
    OUTATTR a;
    std::memset(&a, 0, sizeof a);
    a.key = key;
    a.type = type;
    return a;
}

inline OUTATTR out_attr_int(uint16_t key, int32_t value) {
    OUTATTR a = blank_attr(key, OUTTYPE_INT);
    a.v.i = value;
    return a;
}

inline OUTATTR out_attr_double(uint16_t key, double value) {
    OUTATTR a = blank_attr(key, OUTTYPE_DOUBLE);
    a.v.d = value;
    return a;
}

inline OUTATTR out_attr_bool(uint16_t key, bool value) {
    OUTATTR a = blank_attr(key, OUTTYPE_BOOL);
    a.v.w.flag = value ? 1 : 0;
    return a;
}

inline OUTATTR out_attr_char(uint16_t key, char value) {
    OUTATTR a = blank_attr(key, OUTTYPE_CHAR);
    a.v.c = value;
    return a;
}

inline OUTATTR out_attr_text(uint16_t key, HOSTTEXT* text) {
    OUTATTR a = blank_attr(key, OUTTYPE_TEXT);
    a.v.p = text;
    return a;
}

inline OUTATTR out_attr_counted(uint16_t key, const char* text, int length) {
    OUTATTR a = blank_attr(key, OUTTYPE_COUNTED);
    // Clamps before narrowing to 16 bits: -1 becomes 0 and 70000 becomes 65535, where a bare cast
    // would wrap 70000 to 4464. Text past the limit is left out of the count.
    a.v.w.count = static_cast<uint16_t>(length < 0 ? 0 : length > 0xFFFF ? 0xFFFF : length);
    a.ptr = text;
    return a;
}

inline OUTATTR out_attr_counted_array(uint16_t key, const void* items, int count) {
    OUTATTR a = blank_attr(key, OUTTYPE_COUNTED_ARRAY);
    // Same clamp as for counted text, but here the count is of items, not bytes.
    a.v.w.count = static_cast<uint16_t>(count < 0 ? 0 : count > 0xFFFF ? 0xFFFF : count);
    a.ptr = items;
    return a;
}

inline OUTATTR out_attr_handle(uint16_t key, OUTOBJ* handle) {
    OUTATTR a = blank_attr(key, OUTTYPE_HANDLE);
    a.v.p = handle;
    return a;
}

// `v.p` starts null and is read back with out_attr_handle_value, which must be given the very
// record the host filled, not an earlier copy.
inline OUTATTR out_attr_handle_out(uint16_t key = OUTATTR_HANDLE_OUT) {
    return blank_attr(key, OUTTYPE_HANDLE);
}

inline OUTATTR out_attr_doubles(uint16_t key, const double* values) {
    OUTATTR a = blank_attr(key, OUTTYPE_DOUBLES);
    // The cast only fits the non-const `v.p`; no count is stored with the pointer.
    a.v.p = const_cast<double*>(values);
    return a;
}

inline OUTATTR out_attr_chars(uint16_t key, const char* fields) {
    OUTATTR a = blank_attr(key, OUTTYPE_CHARS);
    a.v.p = const_cast<char*>(fields);
    return a;
}

inline OUTATTR out_attr_cell(void* cell) {
    OUTATTR a = blank_attr(OUTATTR_CELL, OUTTYPE_CELL);
    a.v.p = cell;
    return a;
}

inline OUTATTR out_attr_pointer(uint16_t key, void* pointer) {
    OUTATTR a = blank_attr(key, OUTTYPE_POINTER);
    a.v.p = pointer;
    return a;
}

// The handle the host stored in an out-attribute.
inline OUTOBJ* out_attr_handle_value(const OUTATTR& a) { return static_cast<OUTOBJ*>(a.v.p); }
