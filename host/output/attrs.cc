// Reading the attribute triples of one output message on the host side.
#include "host/output/attrs.h"

#include <cmath>
#include <cstring>

#include "host/step/host.h"

namespace pelox::host::output {

namespace {

// Longest NUL-terminated text read through a bare pointer attribute.
constexpr size_t kMaxBareText = 4096;

}  // namespace

// The type tag decides which member of the attribute holds the data. The result is a copy, so it
// does not depend on the message's memory afterwards.
std::string attr_text(const OUTATTR& a) {
    switch (a.type) {
        case OUTTYPE_TEXT: {
            const auto* t = static_cast<const HostText*>(a.v.p);
            return t == nullptr ? std::string() : t->text;
        }
        // The count gives the length, so NUL bytes inside the text are kept.
        case OUTTYPE_COUNTED: {
            const char* p = static_cast<const char*>(a.ptr);
            return p == nullptr ? std::string() : std::string(p, a.v.w.count);
        }
        case OUTTYPE_CHAR:
            return std::string(1, a.v.c);
        // No length comes with this type, so the scan stops at the first NUL or after kMaxBareText
        // bytes; longer text is cut there.
        case OUTTYPE_CHARS: {
            const char* p = static_cast<const char*>(a.v.p);
            return p == nullptr ? std::string() : std::string(p, strnlen(p, kMaxBareText));
        }
        default:
            return {};
    }
}

int64_t attr_int(const OUTATTR& a) {
    switch (a.type) {
        // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 gives 233, not -23.
        case OUTTYPE_CHAR:
            return static_cast<unsigned char>(a.v.c);
        case OUTTYPE_INT:
        case OUTTYPE_INT4:
            return a.v.i;
        case OUTTYPE_BOOL:
            return a.v.w.flag != 0 ? 1 : 0;
        case OUTTYPE_DOUBLE:
            // A missing or huge double is no integer; never convert it (traps).
            if (std::isfinite(a.v.d) && std::fabs(a.v.d) < 9.0e15)
                return static_cast<int64_t>(a.v.d);
            // The caller cannot tell this 0 from a stored zero.
            return 0;
        default:
            return 0;
    }
}

double attr_double(const OUTATTR& a) {
    switch (a.type) {
        case OUTTYPE_DOUBLE:
            return a.v.d;
        case OUTTYPE_INT:
        case OUTTYPE_INT4:
            return a.v.i;
        case OUTTYPE_BOOL:
            return a.v.w.flag != 0 ? 1.0 : 0.0;
        default:
            return 0.0;
    }
}

// Doubles are tested here rather than through attr_int, which would truncate 0.5 to 0 and make it
// false. NaN counts as false.
bool attr_bool(const OUTATTR& a) {
    if (a.type == OUTTYPE_BOOL) return a.v.w.flag != 0;
    if (a.type == OUTTYPE_DOUBLE) return !std::isnan(a.v.d) && a.v.d != 0.0;
    return attr_int(a) != 0;
}

// The counted types keep their count in v, so their pointer is in ptr; the others hold it in v.p.
// For OUTTYPE_TEXT the result points to the HostText object, not to its characters.
const void* attr_pointer(const OUTATTR& a) {
    switch (a.type) {
        case OUTTYPE_COUNTED:
        case OUTTYPE_COUNTED_ARRAY:
            return a.ptr;
        case OUTTYPE_CHARS:
        case OUTTYPE_DOUBLES:
        case OUTTYPE_HANDLE:
        case OUTTYPE_CELL:
        case OUTTYPE_TEXT:
        case OUTTYPE_POINTER:
            return a.v.p;
        default:
            return nullptr;
    }
}

int attr_count(const OUTATTR& a) {
    return a.type == OUTTYPE_COUNTED || a.type == OUTTYPE_COUNTED_ARRAY ? a.v.w.count : 0;
}

Value attr_value(const OUTATTR& a) {
    switch (a.type) {
        case OUTTYPE_INT:
        case OUTTYPE_INT4:
            return Value::of_int(a.v.i);
        case OUTTYPE_DOUBLE:
            return Value::of_double(a.v.d);
        case OUTTYPE_BOOL:
            return Value::of_bool(a.v.w.flag != 0);
        case OUTTYPE_CHAR:
        case OUTTYPE_CHARS:
        case OUTTYPE_COUNTED:
        case OUTTYPE_TEXT:
            return Value::of_text(attr_text(a));
        default:
            return Value{};
    }
}

OUTATTR* Attrs::find(uint16_t key) const {
    for (int i = 0; i < n_; ++i) {
        if (a_[i].key == key) return &a_[i];
    }
    return nullptr;
}

// The fallback stands in only for an absent key: an attribute that is present but carries no text
// gives an empty string.
std::string Attrs::text(uint16_t key, const std::string& fallback) const {
    const OUTATTR* a = find(key);
    return a == nullptr ? fallback : attr_text(*a);
}

int64_t Attrs::integer(uint16_t key, int64_t fallback) const {
    const OUTATTR* a = find(key);
    return a == nullptr ? fallback : attr_int(*a);
}

std::vector<TemplateVar> Attrs::template_vars() const {
    std::vector<TemplateVar> out;
    size_t names = 0;
    for (int i = 0; i < n_; ++i) names += a_[i].key == OUTATTR_VAR_NAME ? 1 : 0;
    if (names == 0) return out;
    out.reserve(names);
    for (int i = 0; i < n_; ++i) {
        if (a_[i].key != OUTATTR_VAR_NAME) continue;
        TemplateVar& v = out.emplace_back();
        v.name = attr_text(a_[i]);
        // Only the attribute directly after a name can be its value. With name A, name B, value 5,
        // A stays without a value and B gets 5.
        if (i + 1 < n_ && a_[i + 1].key == OUTATTR_VALUE) {
            v.value = attr_value(a_[i + 1]);
            ++i;
        }
    }
    return out;
}

// k drops only on a positional key, since && skips the decrement otherwise. With keys 0, 7, 0 and
// k = 1, the first match lowers k to 0 and the third attribute is returned.
OUTATTR* Attrs::positional(int k) const {
    for (int i = 0; i < n_; ++i) {
        if (a_[i].key == OUTATTR_POSITIONAL && k-- == 0) return &a_[i];
    }
    return nullptr;
}

}  // namespace pelox::host::output
