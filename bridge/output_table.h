// Tables of the optimizer sent to the host's output manager: the method walk
// over an output object's class chain and a builder for one table of text,
// integer and double columns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/output.h"

namespace pelox::bridge {

// Sends a numbered message: the method is looked up in the object's class
// and its superclasses (bucket selector & mask, then the chain).
int32_t send_message(OUTOBJ* object, int32_t selector, int32_t count, OUTATTR* attrs);
// Releases an output object through its class's release slot.
int32_t release_object(OUTOBJ* object);

// One table: columns first, then rows, then finish() renders it.  A failing
// host call abandons the table (no partial table is rendered); the
// optimization does not depend on its output.
class OutputTable {
  public:
    OutputTable(OUTOBJ* manager, const std::string& name, const std::string& label,
                const std::string& templ);
    ~OutputTable();
    OutputTable(const OutputTable&) = delete;
    OutputTable& operator=(const OutputTable&) = delete;

    void text_column(const char* name, const char* label, int width);
    void int_column(const char* name, const char* label);
    void double_column(const char* name, const char* label);
    // Cells of the next row, by column index.
    void set_text(int col, const std::string& v);
    void set_int(int col, int32_t v);
    void set_double(int col, double v);
    void add_row();
    // Renders the table; false when any host call failed.
    bool finish();
    bool ok() const { return ok_; }

  private:
    struct Column {
        int type;
        int width;
        std::unique_ptr<char[]> cell;
    };
    void add_column(const char* name, const char* label, int type, int width);
    OUTOBJ* manager_;
    OUTOBJ* table_ = nullptr;
    std::string template_;
    std::vector<Column> columns_;
    bool ok_ = true;
    bool columns_ended_ = false;
};

}  // namespace pelox::bridge
