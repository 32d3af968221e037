// The place-release tables and the labels of their places.
#include "output/lmtest/lm_release_table.h"

#include <algorithm>
#include <utility>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "model_forms.h"
#include "modelrec.h"
#include "numeric/gamma_chisq.h"
#include "output/lmtest/lm_default_sets.h"
#include "output/lmtest/lm_form_names.h"
#include "output/lmtest/lm_rank_table.h"
#include "pelox_codes.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Turns a parameter's place into printable label texts and lays out a results table whose columns
// fit those labels. The labels have to be made first: the constructor measures the whole list to
// settle the widths, the heading and whether there are Row and Col columns. The columns are tied
// to the cells of one ReleaseRow, which is reused for each printed row. A caller therefore sets
// the cells, sets or clears the place, and then adds the row.
constexpr int kCellWidth = 32;
constexpr int kMinWidth = 4;

// The cell has to be one of ReleaseRow's 32-byte arrays: the width passed is kCellWidth, not a
// size taken from the argument.
void fill(char* cell, const std::string& text) {
    fill_fixed_cell(cell, kCellWidth, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

// Chooses the language first, since it decides how the place is named and whether its numbers are
// shown. Pattern and COSAN models hand their indices on unchanged; the other forms go through the
// RAM record, where some indices are converted first.
ReleaseLabel label_release_place(const PROCSTATE* ps, const EqPlace& place) {
    const MODELREC& model = ps->models[place.model];
    if (model.internal_form == FORM_PATTERN || model.internal_form == FORM_COSAN) {
        // An MSTRUCT covariance or mean, named by its variables; a COSAN
        // element, named by its matrix, with its row and column.
        const bool cosan = model.internal_form == FORM_COSAN;
        const LmLocationLabel l =
            label_parameter_location(model, cosan ? LANG_COSAN : LANG_MSTRUCT, place.place.region,
                                     place.place.row, place.place.column);
        return ReleaseLabel{l.type, l.var1, l.var2, cosan, l.row, l.column};
    }
    const auto* f = static_cast<const RAMFORM*>(model.form_record);
    const int32_t region = place.place.region;
    int32_t row = place.place.row, column = place.place.column;
    // The two flag tables are indexed by region, so the range is tested before they are read.
    // Without a RAM record, or outside regions 0 to 8, the indices stay as they came.
    if (f != nullptr && region >= 0 && region < 9) {
        // Conversion comes before the triangle test below because it can change which index is
        // larger: a row and column that become 2 and 5 have to be swapped to 5 and 2.
        if (kRamDependentRows[region]) row = ram_language_index(*f, row);
        if (kRamDependentColumns[region]) column = ram_language_index(*f, column);
    }
    // A symmetric region keeps its lower triangle.
    if ((region == 2 || region == 3) && column > row) std::swap(row, column);
    const int32_t language = effective_language(&model);
    const LmLocationLabel l = label_parameter_location(model, language, region, row, column);
    // The matrix flag follows the effective language and not the stored form, so a model kept in
    // RAM form but written in another language is named by type and shows no numbers.
    ReleaseLabel out{l.type, l.var1, l.var2, language == LANG_RAM, l.row, l.column};
    return out;
}

// One degree of freedom, for the one place released: a statistic of 3.84 gives about 0.05. Zero
// passes the test and gives 1.
double release_p_value(double lm) {
    return is_missing(lm) || lm < 0.0 ? missing_value()
                                      : pelox::numeric::compute_chisq_upper_prob(lm, 1);
}

namespace {

// The widths the place labels need, and whether they name matrix places
// (with Row and Col numbers up to `largest`), type places, or both.
struct PlaceExtent {
    int type_width = 0, var1_width = 0, var2_width = 0;
    int32_t largest = 0;
    bool matrix = false;
    bool others = false;
};

// An empty list gives zero widths and both flags false, which the column code below then raises to
// its own minimums.
PlaceExtent place_extent(const std::vector<ReleaseLabel>& labels) {
    PlaceExtent e;
    for (const ReleaseLabel& l : labels) {
        e.type_width = std::max(e.type_width, static_cast<int>(l.type.size()));
        e.var1_width = std::max(e.var1_width, static_cast<int>(l.var1.size()));
        e.var2_width = std::max(e.var2_width, static_cast<int>(l.var2.size()));
        if (l.matrix) {
            e.matrix = true;
            // Numbers of type places are left out, as they are never printed and would widen the
            // Row and Col format for nothing.
            e.largest = std::max({e.largest, l.row, l.column});
        } else {
            e.others = true;
        }
    }
    // Cells hold 32 characters, so a 40-character name asks for a width of 32.
    e.type_width = std::min(e.type_width, kCellWidth);
    e.var1_width = std::min(e.var1_width, kCellWidth);
    e.var2_width = std::min(e.var2_width, kCellWidth);
    return e;
}

void set_table_var(ResultsTable& t, const char* name, OUTATTR value) {
    OUTATTR a[] = {out_attr_literal(OUTATTR_VAR_NAME, name), value};
    send_output(t.handle(), OUT_SET_TABLE_VAR, 2, a);
}

// The parameter columns: the dependent parameter and its independent one,
// or the parameter; its value and the model number.
void add_parameter_columns(ResultsTable& t, ReleaseRow& row, const ReleaseTableShape& shape) {
    // The column width and the template's Namewidth differ on purpose: the first is just capped at
    // the cell size, the second also has a floor. A name width of 5 gives a column of 5 with
    // Namewidth 9 for DepParm, or 5 for Parameter.
    const int nw = std::min(shape.name_width, kCellWidth);
    if (shape.dependent) {
        const int iw = std::min(shape.independent_width, kCellWidth);
        std::vector<OUTATTR> dv, iv;
        add_template_int(dv, "Namewidth", std::max(nw, 9));
        add_template_int(iv, "Namewidth", std::max(iw, 11));
        t.chars_column("DepParm", row.name, kCellWidth, nw, std::move(dv));
        t.chars_column("IndParm", row.independent, kCellWidth, iw, std::move(iv));
    } else {
        std::vector<OUTATTR> pv;
        add_template_int(pv, "Namewidth", std::max(nw, kMinWidth));
        t.chars_column("Parameter", row.name, kCellWidth, nw, std::move(pv));
    }
    t.double_column("ParmVal", &row.value);
    if (shape.model_column) {
        t.int_column("ModelNum", &row.model);
        set_table_var(t, "StartColumn", out_attr_literal(OUTATTR_VALUE, "ModelNum"));
    } else {
        // This column does not exist yet; add_place_columns adds it later under the same name, so
        // the two spellings must agree.
        set_table_var(t, "StartColumn", out_attr_literal(OUTATTR_VALUE, "RelParmType"));
    }
}

// The Row or Col number of a matrix place.
void place_number_column(ResultsTable& t, const char* name, const char* format_var,
                         const std::string& format, double* cell) {
    std::vector<OUTATTR> fv;
    add_template_var(fv, format_var, out_attr_literal(OUTATTR_VALUE, format.c_str()));
    // Type and name go in front of the format variable already in the list. The type is double,
    // although the numbers are whole, so that the cell can also hold a missing value.
    fv.insert(fv.begin(), {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                           out_attr_literal(OUTATTR_NAME, name)});
    t.column(std::move(fv), cell);
}

// The place columns: its type, its variables and, for matrix places, its
// Row and Col (a type place has none and shows them missing).
void add_place_columns(ResultsTable& t, ReleaseRow& row, const PlaceExtent& e) {
    // A largest number of 120 has three digits and gives the format 3.0, which is also the
    // fallback when no matrix number is above 0.
    const std::string format =
        (e.largest > 0 ? std::to_string(pelox::core::decimal_digits(e.largest)) : "3") + ".0";
    // Mixed places get the combined heading, matrix places alone the second, and the last also
    // serves an empty label list.
    const char* head = e.matrix && e.others ? ";Type /;Matrix" : e.matrix ? ";;Matrix" : ";;Type";
    std::vector<OUTATTR> typev, v1v, v2v;
    add_template_var(typev, "ParmHead", out_attr_literal(OUTATTR_VALUE, head));
    add_template_int(typev, "TypeWidth", std::max(e.type_width, kMinWidth));
    add_template_int(v1v, "Namewidth", std::max(e.var1_width, kMinWidth));
    add_template_int(v2v, "Namewidth", std::max(e.var2_width, kMinWidth));
    t.chars_column("RelParmType", row.type, kCellWidth, e.type_width, std::move(typev));
    // Variable names can be blank for every place, so the column width is kept at 1 or more.
    t.chars_column("Var1", row.var1, kCellWidth, std::max(e.var1_width, 1), std::move(v1v));
    if (e.matrix) place_number_column(t, "Row", "RowFormat", format, &row.row);
    t.chars_column("Var2", row.var2, kCellWidth, std::max(e.var2_width, 1), std::move(v2v));
    if (e.matrix) place_number_column(t, "Col", "ColFormat", format, &row.column);
}

}  // namespace

// The extent is taken before any column is added, because the heading variables and the place
// columns depend on it. Columns are added in printing order, then closed and bound. add_row passes
// no values, so the table reads row_ through the addresses given here, and the object has to stay
// where it is while rows are written.
ReleaseTable::ReleaseTable(PROCSTATE* ps, const ReleaseTableShape& shape,
                           const std::vector<ReleaseLabel>& labels)
    : table_(ps, shape.name, host_make_message_text(msg::kCatalogue, shape.label_text)) {
    const PlaceExtent extent = place_extent(labels);
    matrix_ = extent.matrix;
    set_table_var(table_, "PrintExpandHead", out_attr_bool(OUTATTR_VALUE, matrix_));
    set_table_var(table_, "PrintHead", out_attr_bool(OUTATTR_VALUE, !matrix_));
    add_parameter_columns(table_, row_, shape);
    std::vector<OUTATTR> termv;
    add_template_int(termv, "PrintTerm", 0);
    termv.insert(termv.begin(), {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_INT),
                                 out_attr_literal(OUTATTR_NAME, "TermNum")});
    table_.column(std::move(termv), &row_.term);
    // Names the last place column: Col follows Var2 when there are matrix places, otherwise Var2
    // ends the group.
    set_table_var(table_, "EndColumn", out_attr_literal(OUTATTR_VALUE, matrix_ ? "Col" : "Var2"));
    add_place_columns(table_, row_, extent);
    table_.double_column("LMStat", &row_.lm);
    // With no_p set the column is left out, and whatever the p cell holds is not shown.
    if (!shape.no_p) table_.double_column("PVal", &row_.p);
    table_.double_column("ParmChange", &row_.change);
    table_.double_column("RelParmChange", &row_.rel_change);
    table_.double_column("NewParmVal", &row_.new_value);
    table_.double_column("RelParmVal", &row_.rel_value);
    table_.end_columns();
    table_.bind();
    // The character cells have no initializers, unlike the numeric ones, so they are blanked
    // before a first row can be written.
    fill(row_.name, "");
    fill(row_.independent, "");
    clear_place();
}

// Changes the label cells alone and writes no row. The statistics and the parameter cells keep
// their previous values until the caller replaces them.
void ReleaseTable::set_place(const ReleaseLabel& l) {
    fill(row_.type, l.type);
    fill(row_.var1, l.var1);
    fill(row_.var2, l.var2);
    // In a table with both kinds of place, a type place overwrites the numbers left by an earlier
    // matrix row with missing values.
    row_.row = l.matrix ? l.row : missing_value();
    row_.column = l.matrix ? l.column : missing_value();
}

// Needed between rows as well as at the start, since the shared cells would otherwise repeat the
// last place set.
void ReleaseTable::clear_place() {
    fill(row_.type, "");
    fill(row_.var1, "");
    fill(row_.var2, "");
    row_.row = row_.column = missing_value();
}

}  // namespace pelox::output
