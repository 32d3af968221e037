// The one-row determinant table of a moment or weight matrix: the
// determinant, its character form (a power of ten when it overflows) and
// its logarithm.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "numeric/elementary.h"
#include "output/diagnostics/summary_printers.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Serves as the size of the CharDet cell, as its declared column width and as the width asked of
// real_text, so the three change together.
constexpr int kCharDetWidth = 12;
constexpr int kHostDecimals = 99;
// exp() overflows above this.
constexpr double kLargestExpArgument = 709.782712893384;
constexpr double kLn10 = 2.302585092994046;

}  // namespace

// Works from the logarithm, which stays representable where the determinant itself does not. The
// logarithm is passed on unchanged in each case, even when it is missing.
DeterminantCells determinant_cells(double log_det) {
    DeterminantCells out;
    out.log_det = log_det;
    if (is_missing(log_det)) {
        // The missing code M stands for a determinant of zero, whose logarithm does not exist, so
        // 0 is shown. Other missing codes mean an unknown determinant, shown as missing and ".".
        if (missing_code_letter(missing_code_byte(log_det)) == 'M') {
            out.determinant = 0.0;
            out.text = "0";
        } else {
            out.determinant = missing_value();
            out.text = ".";
        }
        return out;
    }
    // The numeric cell gets a special missing value because exp() would overflow. The text keeps
    // the nearest power of ten: a logarithm of 1000 gives 1000 / 2.302585 = 434.29, and thus
    // "1.0E434". The 1.0 is fixed, so this form tells the magnitude alone.
    if (log_det >= kLargestExpArgument) {
        out.determinant = make_missing_i();
        const int k = static_cast<int>(log_det / kLn10 + 0.5);
        out.text = "1.0E" + std::to_string(k);
        return out;
    }
    out.determinant = pelox::numeric::compute_exp(log_det);
    out.text = real_text(out.determinant, kCharDetWidth, kHostDecimals);
    return out;
}

void print_determinant_table(PROCSTATE* ps, GROUPREC* g, const char* name, double log_det) {
    const DeterminantCells cells = determinant_cells(log_det);
    OUTATTR created[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                         out_attr_counted(OUTATTR_OBJECT_KIND, "data", 4),
                         out_attr_handle_out(),
                         out_attr_int(OUTATTR_POSITION, -1),
                         out_attr_literal(OUTATTR_NAME, name),
                         out_attr_message(OUTATTR_LABEL, msg::kLabelDeterminantTable)};
    send_output(ps->output_manager, OUT_NEW_OBJECT, 6, created);
    // The creation call fills the handle slot of the attribute array, so the handle can be read
    // after that call and not before.
    OUTOBJ* table = out_attr_handle_value(created[2]);
    int32_t group_cell = g->number;
    HOSTTEXT* label1 = host_make_message_text(msg::kCatalogue, msg::kLabelDeterminant);
    HOSTTEXT* label2 = host_make_message_text(msg::kCatalogue, msg::kLabelLogDeterminant);
    double det_cell = cells.determinant;
    double log_cell = cells.log_det;
    char char_cell[kCharDetWidth];
    // The cell is padded with blanks and carries no terminating null; its length comes from the
    // column attributes.
    std::memset(char_cell, ' ', sizeof char_cell);
    std::memcpy(char_cell, cells.text.data(), cells.text.size());
    auto column = [table](const char* col, int type, void* cell, int display) {
        OUTATTR a[5] = {out_attr_int(OUTATTR_COLUMN_TYPE, type),
                        out_attr_literal(OUTATTR_NAME, col)};
        // Two attributes are set to start with. A positive display width adds two more, and the
        // cell pointer goes last, so n ends as 3 or 5.
        int n = 2;
        if (display > 0) {
            a[n++] = out_attr_int(OUTATTR_DISPLAY_WIDTH, display);
            a[n++] = out_attr_int(OUTATTR_WIDTH, kCharDetWidth);
        }
        a[n++] = out_attr_cell(cell);
        send_output(table, OUT_ADD_COLUMN, n, a);
    };
    if (g->number > 0) column("Group", OUTTYPE_INT, &group_cell, 0);
    column("Label1", OUTTYPE_TEXT, &label1, 0);
    column("Determinant", OUTTYPE_DOUBLE, &det_cell, 0);
    column("CharDet", OUTTYPE_CHARS, char_cell, std::max(1, static_cast<int>(cells.text.size())));
    column("Label2", OUTTYPE_TEXT, &label2, 0);
    column("LogDet", OUTTYPE_DOUBLE, &log_cell, 0);
    send_output(table, OUT_END_COLUMNS, 0, nullptr);
    const std::string templ = std::string("Vetr.Pelox.") + name;
    OUTATTR bind[] = {out_attr_handle_out(OUTATTR_POSITIONAL),
                      out_attr_handle(OUTATTR_POSITIONAL, table),
                      out_attr_literal(OUTATTR_TEMPLATE, templ.c_str())};
    send_output(ps->output_manager, OUT_BIND_TEMPLATE, 3, bind);
    // The row takes its values from the cells bound above, which were all filled before the
    // columns were added. The columns must be ended and the template bound first.
    send_output(table, OUT_ADD_ROW, 0, nullptr);
    end_rows_and_render(ps->output_manager, table, out_attr_handle_value(bind[0]));
}

}  // namespace pelox::output
