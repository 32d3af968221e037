// Data tables of the output subsystems.
#include "core/output/results_table.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/host/host_bindings.h"

namespace pelox::core {

// A template variable is a name attribute directly followed by its value attribute. The key of the
// value is overwritten here, so an attribute built under another key can be passed in.
void add_template_var(std::vector<OUTATTR>& attrs, const char* name, OUTATTR value) {
    attrs.push_back(out_attr_literal(OUTATTR_VAR_NAME, name));
    value.key = OUTATTR_VALUE;
    attrs.push_back(value);
}

// Like the bool and text forms, this leaves the pairing of name and value to add_template_var.
void add_template_int(std::vector<OUTATTR>& attrs, const char* name, int32_t value) {
    add_template_var(attrs, name, out_attr_int(OUTATTR_VALUE, value));
}

void add_template_bool(std::vector<OUTATTR>& attrs, const char* name, bool value) {
    add_template_var(attrs, name, out_attr_bool(OUTATTR_VALUE, value));
}

void add_template_text(std::vector<OUTATTR>& attrs, const char* name, HOSTTEXT* value) {
    add_template_var(attrs, name, out_attr_text(OUTATTR_VALUE, value));
}

// The cell gets no terminating NUL and must have room for width bytes. With width 8, "Fit" is
// followed by five blanks, and a text of ten characters loses its last two.
void fill_fixed_cell(char* cell, int width, const char* text, int length) {
    std::memset(cell, ' ', static_cast<size_t>(width));
    if (text != nullptr && length > 0)
        std::memcpy(cell, text, static_cast<size_t>(std::min(length, width)));
}

// Zero and negative values never enter the loop and give 1; 1234 is divided three times and gives
// 4. A minus sign is not counted.
int decimal_digits(int32_t v) {
    int d = 1;
    while (v >= 10) v /= 10, ++d;
    return d;
}

// A largest value of 1234 gives "4.0"; zero or a negative one gives "0.0".
std::string whole_number_format(int32_t largest) {
    return std::to_string(largest > 0 ? decimal_digits(largest) : 0) + ".0";
}

// The table is created at once, so the output manager must be open already. The handle read back
// from index 2 is the target of all later column and row messages.
ResultsTable::ResultsTable(PROCSTATE* ps, const char* name, HOSTTEXT* label)
    : ps_(ps), name_(name) {
    OUTATTR a[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                   out_attr_counted(OUTATTR_OBJECT_KIND, "data", 4),
                   out_attr_handle_out(),
                   out_attr_int(OUTATTR_POSITION, -1),
                   out_attr_literal(OUTATTR_NAME, name),
                   out_attr_text(OUTATTR_LABEL, label)};
    send_output(ps_->output_manager, OUT_NEW_OBJECT, 6, a);
    table_ = out_attr_handle_value(a[2]);
}

namespace {

// Most messages of a table fit this many attributes: they are gathered on
// the stack, not in a vector made for each column.
constexpr size_t kInlineAttrs = 16;

// The attributes of one message, gathered from pieces in order.
class Message {
  public:
    void add(std::span<const OUTATTR> attrs) {
        for (const OUTATTR& a : attrs) add(a);
    }
    void add(const OUTATTR& a) {
        // The first 16 attributes stay in the array. The 17th finds it full, and from then on a
        // non-empty vector marks that the message lives there.
        if (spilled_.empty() && n_ < inline_.size()) {
            inline_[n_++] = a;
            return;
        }
        // The inline part is copied over before the append, because send passes one contiguous
        // array and the order of the attributes must be kept.
        if (spilled_.empty()) spilled_.assign(inline_.begin(), inline_.begin() + n_);
        spilled_.push_back(a);
    }
    // The storage itself is passed, not a copy, so handles the host writes into it can be read
    // through operator[] afterwards.
    void send(OUTOBJ* object, int32_t selector) {
        OUTATTR* a = spilled_.empty() ? inline_.data() : spilled_.data();
        const size_t n = spilled_.empty() ? n_ : spilled_.size();
        send_output(object, selector, static_cast<int32_t>(n), a);
    }
    // Picks the same storage as send, which keeps an index valid whether or not the message has
    // spilled.
    OUTATTR& operator[](size_t k) { return spilled_.empty() ? inline_[k] : spilled_[k]; }

  private:
    std::array<OUTATTR, kInlineAttrs> inline_{};
    size_t n_ = 0;
    std::vector<OUTATTR> spilled_;
};

}  // namespace

// Fixes the order shared by the column kinds: head, template variables, tail, and the cell last. A
// row message carries no attributes, so the cell has to outlive the rows and be filled before
// row() is called.
void ResultsTable::send_column(std::span<const OUTATTR> head, std::span<const OUTATTR> vars,
                               std::span<const OUTATTR> tail, void* cell) {
    Message m;
    m.add(head);
    m.add(vars);
    m.add(tail);
    m.add(out_attr_cell(cell));
    m.send(table_, OUT_ADD_COLUMN);
}

// The caller supplies the type and name attributes itself; only the cell is added.
void ResultsTable::column(std::vector<OUTATTR> attrs, void* cell) {
    send_column(attrs, {}, {}, cell);
}

void ResultsTable::int_column(const char* name, int32_t* cell, std::vector<OUTATTR> vars) {
    const OUTATTR a[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_INT),
                         out_attr_literal(OUTATTR_NAME, name)};
    send_column(a, vars, {}, cell);
}

void ResultsTable::double_column(const char* name, double* cell) {
    const OUTATTR a[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                         out_attr_literal(OUTATTR_NAME, name)};
    send_column(a, {}, {}, cell);
}

// The two widths are separate: storage_width describes the cell in memory, display_width the
// printed column. Both follow the template variables.
void ResultsTable::chars_column(const char* name, char* cell, int storage_width, int display_width,
                                std::vector<OUTATTR> vars) {
    const OUTATTR head[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_CHARS),
                            out_attr_literal(OUTATTR_NAME, name)};
    const OUTATTR tail[] = {out_attr_int(OUTATTR_DISPLAY_WIDTH, display_width),
                            out_attr_int(OUTATTR_WIDTH, storage_width)};
    send_column(head, vars, tail, cell);
}

void ResultsTable::text_column(const char* name, HOSTTEXT** cell, std::vector<OUTATTR> vars,
                               int display_width) {
    const OUTATTR head[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_TEXT),
                            out_attr_literal(OUTATTR_NAME, name)};
    // A named local, because the span below only points at it and it must live until the message
    // is sent.
    const OUTATTR width = out_attr_int(OUTATTR_DISPLAY_WIDTH, display_width);
    // A display width of 0 or less leaves the attribute out altogether instead of sending a zero.
    send_column(
        head, vars,
        display_width > 0 ? std::span<const OUTATTR>(&width, 1) : std::span<const OUTATTR>(), cell);
}

void ResultsTable::end_columns() { send_output(table_, OUT_END_COLUMNS, 0, nullptr); }

// The template name is the fixed prefix plus template_, or plus the table's own name when
// template_ is empty.
void ResultsTable::bind(std::vector<OUTATTR> vars) {
    const std::string templ = "Vetr.Pelox." + (template_.empty() ? name_ : template_);
    Message m;
    // This attribute goes in first so that the bound handle is found at index 0 after the send,
    // however many variables follow. With 13 or more variables the message spills, and m[0] then
    // reads the vector.
    m.add(out_attr_handle_out(OUTATTR_POSITIONAL));
    m.add(out_attr_handle(OUTATTR_POSITIONAL, table_));
    m.add(vars);
    m.add(out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()));
    m.send(ps_->output_manager, OUT_BIND_TEMPLATE);
    bound_ = out_attr_handle_value(m[0]);
}

void ResultsTable::row() { send_output(table_, OUT_ADD_ROW, 0, nullptr); }

// Renders what bind() stored in bound_, so the binding has to come first; with a null handle only
// the rows are ended.
void ResultsTable::finish() { end_rows_and_render(ps_->output_manager, table_, bound_); }

}  // namespace pelox::core
