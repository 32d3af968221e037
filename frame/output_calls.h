// Sending numbered messages to host output objects; the method
// look-up through an object's class chain, the fixed query and release slots,
// and builders of the 24-byte attribute triples.
//
// A typical table:
//   OUTATTR a[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3), out_attr_counted(OUTATTR_OBJECT_KIND, "data", 4),
//                  out_attr_handle_out(), out_attr_int(OUTATTR_POSITION, -1),
//                  out_attr_literal(OUTATTR_NAME, "Fit"), out_attr_message(OUTATTR_LABEL, 4702)};
//   send_output(ps->output_manager, OUT_NEW_OBJECT, 6, a);
//   OUTOBJ* table = out_attr_handle_value(a[2]);
#pragma once

#include <cstdint>

#include "host/output.h"
#include "host/services.h"

// Sends selector to object: the method is looked up in cls (the object's own
// class when null) and then its superclasses; bucket = selector & mask, then
// the chain compared by selector.  Returns the method's status, or
// OUT_E_NO_METHOD (0x80008001) when no class in the chain has the selector
// (OUT_E_BAD_OBJECT for a null object without a class).
int32_t call_object_method(OUTOBJ* object, const OUTCLASS* cls, int32_t selector, int32_t count, OUTATTR* attrs);

// The fixed class slots, found on the object's class or its nearest superclass
// that has them: OUTCLS_QUERY (kind 2) fills the values of attrs; OUTCLS_RELEASE
// (kind 4, no attributes) releases the object.
int32_t query_output_object(OUTOBJ* object, int32_t count, OUTATTR* attrs);
int32_t release_output_object(OUTOBJ* object);

// call_object_method on the object's class; a negative status goes to
// host_rc_check (the step stops with 120 unless the status is the tolerated
// one).  Returns the status.
int32_t send_output(OUTOBJ* object, int32_t selector, int32_t count, OUTATTR* attrs);
// Releases the object a slot holds (a negative status goes to host_rc_check)
// and clears the slot; nothing when the slot is empty.
void release_output_slot(OUTOBJ** slot);

// --- attribute builders ----------------------------------------------------------
OUTATTR out_attr_int(uint16_t key, int32_t value);            // type 3
OUTATTR out_attr_double(uint16_t key, double value);          // type 5
OUTATTR out_attr_bool(uint16_t key, bool value);              // type 13 (value at offset 12)
OUTATTR out_attr_char(uint16_t key, char value);              // type 1
OUTATTR out_attr_text(uint16_t key, HOSTTEXT* text);          // type 66
OUTATTR out_attr_counted(uint16_t key, const char* text, int length);  // type 20
OUTATTR out_attr_counted_array(uint16_t key, const void* items, int count);  // type 27
OUTATTR out_attr_handle(uint16_t key, OUTOBJ* handle);        // type 12, handle in
OUTATTR out_attr_handle_out(uint16_t key = OUTATTR_HANDLE_OUT);  // type 12, the host stores the handle
OUTATTR out_attr_doubles(uint16_t key, const double* values); // type 11
OUTATTR out_attr_chars(uint16_t key, const char* fields);     // type 6: fixed-width fields
OUTATTR out_attr_cell(void* cell);                            // OUTATTR_CELL, type 17
OUTATTR out_attr_pointer(uint16_t key, void* pointer);        // type 67
// A host text of a literal (NUL-terminated) or of catalogue 352 text `number`.
OUTATTR out_attr_literal(uint16_t key, const char* text);
OUTATTR out_attr_message(uint16_t key, int number);
// The handle the host stored in an out-attribute.
inline OUTOBJ* out_attr_handle_value(const OUTATTR& a) { return static_cast<OUTOBJ*>(a.v.p); }
