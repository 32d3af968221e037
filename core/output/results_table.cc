// Data tables of the output subsystems.
#include "core/output/results_table.h"

#include <algorithm>
#include <cstring>

#include "core/host/host_bindings.h"

namespace pelox::core {

void add_template_var(std::vector<OUTATTR>& attrs, const char* name, OUTATTR value) {
    attrs.push_back(out_attr_literal(OUTATTR_VAR_NAME, name));
    value.key = OUTATTR_VALUE;
    attrs.push_back(value);
}

void add_template_int(std::vector<OUTATTR>& attrs, const char* name, int32_t value) {
    add_template_var(attrs, name, out_attr_int(OUTATTR_VALUE, value));
}

void add_template_bool(std::vector<OUTATTR>& attrs, const char* name, bool value) {
    add_template_var(attrs, name, out_attr_bool(OUTATTR_VALUE, value));
}

void add_template_text(std::vector<OUTATTR>& attrs, const char* name, HOSTTEXT* value) {
    add_template_var(attrs, name, out_attr_text(OUTATTR_VALUE, value));
}

void fill_fixed_cell(char* cell, int width, const char* text, int length) {
    std::memset(cell, ' ', static_cast<size_t>(width));
    if (text != nullptr && length > 0)
        std::memcpy(cell, text, static_cast<size_t>(std::min(length, width)));
}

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

void ResultsTable::column(std::vector<OUTATTR> attrs, void* cell) {
    attrs.push_back(out_attr_cell(cell));
    send_output(table_, OUT_ADD_COLUMN, static_cast<int32_t>(attrs.size()), attrs.data());
}

void ResultsTable::int_column(const char* name, int32_t* cell) {
    column({out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_INT), out_attr_literal(OUTATTR_NAME, name)},
           cell);
}

void ResultsTable::double_column(const char* name, double* cell) {
    column(
        {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE), out_attr_literal(OUTATTR_NAME, name)},
        cell);
}

void ResultsTable::chars_column(const char* name, char* cell, int storage_width, int display_width,
                                std::vector<OUTATTR> vars) {
    std::vector<OUTATTR> a = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_CHARS),
                              out_attr_literal(OUTATTR_NAME, name)};
    a.insert(a.end(), vars.begin(), vars.end());
    a.push_back(out_attr_int(OUTATTR_DISPLAY_WIDTH, display_width));
    a.push_back(out_attr_int(OUTATTR_WIDTH, storage_width));
    column(std::move(a), cell);
}

void ResultsTable::text_column(const char* name, HOSTTEXT** cell, std::vector<OUTATTR> vars,
                               int display_width) {
    std::vector<OUTATTR> a = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_TEXT),
                              out_attr_literal(OUTATTR_NAME, name)};
    a.insert(a.end(), vars.begin(), vars.end());
    if (display_width > 0) a.push_back(out_attr_int(OUTATTR_DISPLAY_WIDTH, display_width));
    column(std::move(a), cell);
}

void ResultsTable::end_columns() { send_output(table_, OUT_END_COLUMNS, 0, nullptr); }

void ResultsTable::bind(std::vector<OUTATTR> vars) {
    const std::string templ = "Vetr.Pelox." + (template_.empty() ? name_ : template_);
    std::vector<OUTATTR> a = {out_attr_handle_out(OUTATTR_POSITIONAL),
                              out_attr_handle(OUTATTR_POSITIONAL, table_)};
    a.insert(a.end(), vars.begin(), vars.end());
    a.push_back(out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()));
    send_output(ps_->output_manager, OUT_BIND_TEMPLATE, static_cast<int32_t>(a.size()), a.data());
    bound_ = out_attr_handle_value(a[0]);
}

void ResultsTable::row() { send_output(table_, OUT_ADD_ROW, 0, nullptr); }

void ResultsTable::finish() { end_rows_and_render(ps_->output_manager, table_, bound_); }

}  // namespace pelox::core
