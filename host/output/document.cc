// The output document: value helpers shared by the renderers.
#include "host/output/document.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/missing_values.h"
#include "host/services/fixed_point.h"

namespace pelox::host::output {

// Turns values and doubles into the text that output shows, and answers small questions about the
// node tree. A cell goes by its kind: doubles pass to append_number, which sends missing values
// through missing_display and missing_code and formats the rest. The append forms add to the
// caller's string without clearing it; the forms that return a string wrap them. Lookups return
// pointers into the caller's data or null, and own nothing.
bool Value::truthy() const {
    switch (kind) {
        case Kind::Int:
        case Kind::Bool:
            return i != 0;
        case Kind::Double:
            // NaN compares unequal to 0.0, so without the first test a NaN would count as true.
            return !std::isnan(d) && d != 0.0;
        case Kind::Text:
            return !s.empty();
        case Kind::None:
            return false;
    }
    return false;
}

std::string missing_code(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    if (!is_missing(x)) return {};
    const unsigned code = missing_code_byte(x);
    // A letter or underscore is accepted only with the sign bit set and the low 40 bits zero;
    // other missing patterns, and codes without a letter, fall through to the ordinary ".".
    if ((bits & 0xFFFFFFFFFFull) == 0 && (bits >> 63) != 0) {
        if (code == kMissingUnderscoreCode) return "._";
        if (const char letter = missing_code_letter(code)) return std::string(".") + letter;
    }
    return ".";
}

std::string missing_display(double x) {
    const std::string code = missing_code(x);
    // This test must precede the size test: "._" also has two characters and would otherwise show
    // as "_". A number's empty code passes through unchanged, so an empty result does not tell a
    // number from "._".
    if (code == "._") return "";
    if (code.size() == 2) return code.substr(1);
    return code;
}

// With duplicate names the first entry wins. The pointer goes into vars, so it is valid only while
// that vector stays unchanged.
const Value* find_var(const std::vector<TemplateVar>& vars, std::string_view name) {
    for (const TemplateVar& v : vars) {
        if (v.name == name) return &v.value;
    }
    return nullptr;
}

const char* node_kind_name(NodeKind k) {
    switch (k) {
        case NodeKind::Folder:
            return "folder";
        case NodeKind::Table:
            return "table";
        case NodeKind::Matrix:
            return "matrix";
        case NodeKind::Factoid:
            return "factoid";
        case NodeKind::Text:
            return "text";
        case NodeKind::Break:
            return "break";
        case NodeKind::Graph:
            return "graph";
    }
    return "?";
}

const char* column_type_name(int type) {
    switch (type) {
        case COL_CHAR:
            return "char";
        case COL_INT:
            return "int";
        case COL_INT4:
            return "int4";
        case COL_DOUBLE:
            return "double";
        case COL_CHARS:
            return "chars";
        case COL_BOOL:
            return "bool";
        case COL_COUNTED:
            return "counted";
        case COL_TEXT:
            return "text";
        default:
            return "?";
    }
}

bool is_numeric_column(int type) {
    return type == COL_INT || type == COL_INT4 || type == COL_DOUBLE || type == COL_BOOL;
}

namespace {

// Whether the folder holds anything but breaks, at any depth; data objects
// count when `data_objects` is set.
bool folder_holds(const Folder& f, bool data_objects) {
    for (const auto& c : f.children) {
        if (c->kind == NodeKind::Folder) {
            // A nested folder without a match does not end the search; its later siblings are
            // still looked at.
            if (folder_holds(static_cast<const Folder&>(*c), data_objects)) return true;
        } else if (c->kind == NodeKind::Table) {
            if (data_objects || !static_cast<const Table&>(*c).data_object) return true;
        } else if (c->kind != NodeKind::Break) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The two differ only for data objects: a folder holding a single data-object table gives true
// here and false in folder_prints_something.
bool folder_holds_output(const Folder& f) { return folder_holds(f, true); }

bool folder_prints_something(const Folder& f) { return folder_holds(f, false); }

const Table* Document::data_object(int id) const {
    for (const Table* t : data_objects) {
        if (t->id == id) return t;
    }
    return nullptr;
}

// Half of the last decimal place shown with 0 to 12 decimals: a number
// below it prints in E form rather than as zero.
constexpr double kHalfLastPlace[] = {0.5,  0.05, 0.005, 5e-4,  5e-5,  5e-6, 5e-7,
                                     5e-8, 5e-9, 5e-10, 5e-11, 5e-12, 5e-13};
// Numbers from here up print in E form.
constexpr double kLargestFixed = 1e10;

void append_number(std::string& out, double x, int decimals) {
    // Missing values must leave first, since the comparisons and to_chars below would treat them
    // as numbers.
    if (is_missing(x)) {
        out += missing_display(x);
        return;
    }
    if (decimals < 0) decimals = 4;
    // The cap also keeps the index inside kHalfLastPlace, whose last entry is for 12 decimals.
    if (decimals > 12) decimals = 12;
    // The digits correctly rounded to the decimals shown, as the C
    // library's printf gives them (nearest, ties to even), without its
    // format parsing and locale; either form takes under 32 bytes here.
    char buf[64];
    const double a = std::fabs(x);
    // With 4 decimals the limit is 5e-5, so 0.00003 prints as 3.0000E-05 instead of 0.0000. Zero
    // itself stays in fixed form. With 0 decimals the E form still gets 4, so 0.3 prints as
    // 3.0000E-01.
    if (x != 0.0 && (a >= kLargestFixed || a < kHalfLastPlace[decimals])) {
        char* end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                                  decimals > 0 ? decimals : 4)
                        .ptr;
        *std::find(buf, end, 'e') = 'E';
        out.append(buf, end);
        return;
    }
    // A null result means the short path did not write the number, and to_chars does it instead.
    char* end = write_short_fixed(x, decimals, buf);
    if (end == nullptr)
        end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals).ptr;
    // With 0 decimals, -0.5 rounds to "-0" and loses its sign below; "-0.0001" keeps it because of
    // the 1.
    std::string_view s(buf, static_cast<size_t>(end - buf));
    // -0.0000 reads as a sign without a value.
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string_view::npos)
        s.remove_prefix(1);
    out.append(s);
}

std::string format_number(double x, int decimals) {
    std::string s;
    append_number(s, x, decimals);
    return s;
}

void append_cell_display(std::string& out, const Value& v, int column_type) {
    switch (v.kind) {
        case Value::Kind::None:
            return;
        case Value::Kind::Int: {
            // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of
            // room.
            char buf[24];
            out.append(buf, std::to_chars(buf, buf + sizeof buf, v.i).ptr);
            return;
        }
        case Value::Kind::Bool:
            out += v.i != 0 ? '1' : '0';
            return;
        case Value::Kind::Double:
            append_number(out, v.d);
            return;
        case Value::Kind::Text:
            out += v.s;
            return;
    }
    (void)column_type;
}

std::string cell_display(const Value& v, int column_type) {
    std::string s;
    append_cell_display(s, v, column_type);
    return s;
}

size_t trimmed_size(std::string_view s) {
    // Cells are fixed-width and mostly padding: eight bytes at a time while
    // all of them are blanks or NULs (the bytes that are 0 but for the 0x20
    // bit), then byte by byte.
    constexpr uint64_t kNotBlankOrNul = 0xDFDFDFDFDFDFDFDFull;
    size_t n = s.size();
    while (n >= sizeof(uint64_t)) {
        uint64_t word;
        // Copying the bytes avoids an unaligned read; byte order does not matter, as the mask is
        // the same for each byte.
        std::memcpy(&word, s.data() + n - sizeof word, sizeof word);
        // Some byte here must be kept, and the loop below finds the last one. For "ab" and 10
        // blanks, n goes from 12 to 4 here, then to 2.
        if ((word & kNotBlankOrNul) != 0) break;
        n -= sizeof word;
    }
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return n;
}

std::string rtrim(std::string_view s) { return std::string(s.substr(0, trimmed_size(s))); }

std::string layer_cell_text(const Layer& l, int i, int j) {
    // Cells lie row by row: with 3 columns, cell (1, 2) is at 5. The index is checked against the
    // vector in use, so a vector shorter than rows x cols gives empty text.
    const size_t k = static_cast<size_t>(i) * static_cast<size_t>(l.cols) + static_cast<size_t>(j);
    if (l.text) return k < l.texts.size() ? l.texts[k] : std::string();
    return k < l.values.size() ? format_number(l.values[k]) : std::string();
}

std::string by_value_text(const Matrix& m) {
    // A double is shown without decimals, so group 2.0 reads "2" and not "2.0000".
    return m.by_value.kind == Value::Kind::Double ? format_number(m.by_value.d, 0)
                                                  : cell_display(m.by_value, COL_TEXT);
}

std::string layer_order_note(const std::vector<const Layer*>& layers) {
    if (layers.size() <= 1) return {};
    std::string order = "Each cell shows, from the top: value";
    // The first layer is called "value" whatever its id. Ids "", "StdErr" and "" give "value,
    // StdErr, layer." after the colon.
    for (size_t k = 1; k < layers.size(); ++k)
        order += ", " + (layers[k]->id.empty() ? std::string("layer") : layers[k]->id);
    return order + ".";
}

}  // namespace pelox::host::output
