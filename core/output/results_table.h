// One data table of the output subsystems, built in the order the output
// manager expects: created on the manager, its columns pointing at the
// caller's row cells, closed, bound to its template, filled row by row and
// rendered.  Every failed output call goes to the host's status check.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/output/output_calls.h"
#include "procstate.h"

namespace pelox::core {

// Template-variable pairs for columns and bindings.
void add_template_var(std::vector<OUTATTR>& attrs, const char* name, OUTATTR value);
void add_template_int(std::vector<OUTATTR>& attrs, const char* name, int32_t value);
void add_template_bool(std::vector<OUTATTR>& attrs, const char* name, bool value);
void add_template_text(std::vector<OUTATTR>& attrs, const char* name, HOSTTEXT* value);

// Writes text into a blank-filled fixed-width cell, cut to the width.
void fill_fixed_cell(char* cell, int width, const char* text, int length);

// Decimal digits of a number (1 for 0 to 9; negative numbers count as 0).
int decimal_digits(int32_t v);
// The format of a column of numbers up to `largest`: "d.0" with d its
// decimal digits ("1.0" up to 9, "2.0" for 10 to 99), "0.0" for 0.
std::string whole_number_format(int32_t largest);

class ResultsTable {
  public:
    // OUT_NEW_OBJECT on the manager: service "rvd", kind "data", position -1.
    ResultsTable(PROCSTATE* ps, const char* name, HOSTTEXT* label);

    // One column: `attrs` describe it (the column type first), the cell is appended last.
    void column(std::vector<OUTATTR> attrs, void* cell);
    void int_column(const char* name, int32_t* cell, std::vector<OUTATTR> vars = {});
    void double_column(const char* name, double* cell);
    // A fixed-character column: storage width, display width and column template variables.
    void chars_column(const char* name, char* cell, int storage_width, int display_width,
                      std::vector<OUTATTR> vars = {});
    // A column of host texts (the cell holds a HOSTTEXT*).
    void text_column(const char* name, HOSTTEXT** cell, std::vector<OUTATTR> vars = {},
                     int display_width = 0);

    void end_columns();
    // OUT_BIND_TEMPLATE with the template "Vetr.Pelox." followed by the table
    // name, or by the name given to use_template.
    void bind(std::vector<OUTATTR> vars = {});
    void use_template(std::string name) { template_ = std::move(name); }
    void row();
    // OUT_END_ROWS, then OUT_RENDER of the bound output.
    void finish();

    OUTOBJ* handle() const { return table_; }

  private:
    // OUT_ADD_COLUMN with the attributes in order and the cell last.
    void send_column(std::span<const OUTATTR> head, std::span<const OUTATTR> vars,
                     std::span<const OUTATTR> tail, void* cell);

    PROCSTATE* ps_;
    std::string name_;
    std::string template_;
    OUTOBJ* table_ = nullptr;
    OUTOBJ* bound_ = nullptr;
};

}  // namespace pelox::core
