// Reading the attribute triples of one output message on the host side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/output.h"
#include "host/output/document.h"

namespace pelox::host::output {

// The text an attribute carries: a host text (66), a counted string (20), a
// char (1) or a NUL-terminated pointer (6); empty otherwise.
std::string attr_text(const OUTATTR& a);
// An integer from types 1, 3, 4, 13 (and 5, truncated toward zero when finite).
int64_t attr_int(const OUTATTR& a);
double attr_double(const OUTATTR& a);
bool attr_bool(const OUTATTR& a);
// A pointer from types 6, 11, 12, 17, 66, 67 (offset 8) or 20, 27 (offset 16).
const void* attr_pointer(const OUTATTR& a);
// The count of a counted string or array.
int attr_count(const OUTATTR& a);
// A typed value (template variables, BY values).
Value attr_value(const OUTATTR& a);

// A view of one message's attributes.
class Attrs {
  public:
    Attrs(OUTATTR* attrs, int32_t count)
        : a_(attrs), n_(attrs == nullptr || count < 0 ? 0 : count) {}
    int size() const { return n_; }
    OUTATTR& operator[](int i) const { return a_[i]; }
    // The first attribute with the key, or null.
    OUTATTR* find(uint16_t key) const;
    bool has(uint16_t key) const { return find(key) != nullptr; }
    std::string text(uint16_t key, const std::string& fallback = {}) const;
    int64_t integer(uint16_t key, int64_t fallback = 0) const;
    // The OUTATTR_VAR_NAME / OUTATTR_VALUE pairs, in order.  A name without a
    // value gets Kind::None.
    std::vector<TemplateVar> template_vars() const;
    // The k-th positional (key 0) attribute (from 0), or null.
    OUTATTR* positional(int k) const;

  private:
    OUTATTR* a_;
    int n_;
};

}  // namespace pelox::host::output
