// Sending numbered messages to host output objects; the method
// look-up through an object's class chain, the fixed query and release slots,
// and builders of the 24-byte attribute triples.
//
// A typical table:
//   OUTATTR a[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
//   out_attr_counted(OUTATTR_OBJECT_KIND, "data", 4),
//                  out_attr_handle_out(), out_attr_int(OUTATTR_POSITION, -1),
//                  out_attr_literal(OUTATTR_NAME, "Fit"), out_attr_message(OUTATTR_LABEL, 4702)};
//   send_output(ps->output_manager, OUT_NEW_OBJECT, 6, a);
//   OUTOBJ* table = out_attr_handle_value(a[2]);
#pragma once

#include <cstdint>

#include "host/output.h"
#include "host/output_attrs.h"
#include "host/services.h"

namespace pelox::core {

// Sends selector to object: the method is looked up in cls (the object's own
// class when null) and then its superclasses; bucket = selector & mask, then
// the chain compared by selector.  Returns the method's status, or
// OUT_E_NO_METHOD (0x80008001) when no class in the chain has the selector
// (OUT_E_BAD_OBJECT for a null object without a class).
int32_t call_object_method(OUTOBJ* object, const OUTCLASS* cls, int32_t selector, int32_t count,
                           OUTATTR* attrs);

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
// Releases the object in *slot (left null) and returns the release's
// status, which the caller judges (0 for an empty slot).
int32_t release_output_slot_status(OUTOBJ** slot);

// Ends a data table's rows and renders the output bound to its template
// (nothing to render without a bound handle).
void end_rows_and_render(OUTOBJ* manager, OUTOBJ* table, OUTOBJ* bound);

// --- attribute builders: include/host/output_attrs.h, and these two, which make host texts.
// A host text of a literal (NUL-terminated) or of catalogue 352 text `number`.
OUTATTR out_attr_literal(uint16_t key, const char* text);
OUTATTR out_attr_message(uint16_t key, int number);

}  // namespace pelox::core
