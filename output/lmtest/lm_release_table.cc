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

namespace {

constexpr int kCellWidth = 32;
constexpr int kMinWidth = 4;

// Decimal digits of a positive number.
int digits(int32_t v) {
    int d = 1;
    while (v >= 10) v /= 10, ++d;
    return d;
}

void fill(char* cell, const std::string& text) {
    fill_fixed_cell(cell, kCellWidth, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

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
    if (f != nullptr && region >= 0 && region < 9) {
        if (kRamDependentRows[region]) row = ram_language_index(*f, row);
        if (kRamDependentColumns[region]) column = ram_language_index(*f, column);
    }
    // A symmetric region keeps its lower triangle.
    if ((region == 2 || region == 3) && column > row) std::swap(row, column);
    const int32_t language = effective_language(&model);
    const LmLocationLabel l = label_parameter_location(model, language, region, row, column);
    ReleaseLabel out{l.type, l.var1, l.var2, language == LANG_RAM, l.row, l.column};
    return out;
}

double release_p_value(double lm) {
    return is_missing(lm) || lm < 0.0 ? missing_value() : pelox::compute_chisq_upper_prob(lm, 1);
}

ReleaseTable::ReleaseTable(PROCSTATE* ps, const ReleaseTableShape& shape,
                           const std::vector<ReleaseLabel>& labels)
    : table_(ps, shape.name, host_make_message_text(msg::kCatalogue, shape.label_text)) {
    int tw = 0, v1w = 0, v2w = 0;
    int32_t largest = 0;
    bool others = false;
    for (const ReleaseLabel& l : labels) {
        tw = std::max(tw, static_cast<int>(l.type.size()));
        v1w = std::max(v1w, static_cast<int>(l.var1.size()));
        v2w = std::max(v2w, static_cast<int>(l.var2.size()));
        if (l.matrix) {
            matrix_ = true;
            largest = std::max({largest, l.row, l.column});
        } else {
            others = true;
        }
    }
    tw = std::min(tw, kCellWidth);
    v1w = std::min(v1w, kCellWidth);
    v2w = std::min(v2w, kCellWidth);
    const std::string format = (largest > 0 ? std::to_string(digits(largest)) : "3") + ".0";
    const char* head = matrix_ && others ? ";Type /;Matrix" : matrix_ ? ";;Matrix" : ";;Type";
    auto table_var = [&](const char* name, OUTATTR value) {
        OUTATTR a[] = {out_attr_literal(OUTATTR_VAR_NAME, name), value};
        send_output(table_.handle(), OUT_SET_TABLE_VAR, 2, a);
    };
    table_var("PrintExpandHead", out_attr_bool(OUTATTR_VALUE, matrix_));
    table_var("PrintHead", out_attr_bool(OUTATTR_VALUE, !matrix_));
    const int nw = std::min(shape.name_width, kCellWidth);
    if (shape.dependent) {
        const int iw = std::min(shape.independent_width, kCellWidth);
        std::vector<OUTATTR> dv, iv;
        add_template_int(dv, "Namewidth", std::max(nw, 9));
        add_template_int(iv, "Namewidth", std::max(iw, 11));
        table_.chars_column("DepParm", row_.name, kCellWidth, nw, std::move(dv));
        table_.chars_column("IndParm", row_.independent, kCellWidth, iw, std::move(iv));
    } else {
        std::vector<OUTATTR> pv;
        add_template_int(pv, "Namewidth", std::max(nw, kMinWidth));
        table_.chars_column("Parameter", row_.name, kCellWidth, nw, std::move(pv));
    }
    table_.double_column("ParmVal", &row_.value);
    if (shape.model_column) {
        table_.int_column("ModelNum", &row_.model);
        table_var("StartColumn", out_attr_literal(OUTATTR_VALUE, "ModelNum"));
    } else {
        table_var("StartColumn", out_attr_literal(OUTATTR_VALUE, "RelParmType"));
    }
    std::vector<OUTATTR> termv;
    add_template_int(termv, "PrintTerm", 0);
    termv.insert(termv.begin(), {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_INT),
                                 out_attr_literal(OUTATTR_NAME, "TermNum")});
    table_.column(std::move(termv), &row_.term);
    table_var("EndColumn", out_attr_literal(OUTATTR_VALUE, matrix_ ? "Col" : "Var2"));
    std::vector<OUTATTR> typev, v1v, v2v;
    add_template_var(typev, "ParmHead", out_attr_literal(OUTATTR_VALUE, head));
    add_template_int(typev, "TypeWidth", std::max(tw, kMinWidth));
    add_template_int(v1v, "Namewidth", std::max(v1w, kMinWidth));
    add_template_int(v2v, "Namewidth", std::max(v2w, kMinWidth));
    table_.chars_column("RelParmType", row_.type, kCellWidth, tw, std::move(typev));
    table_.chars_column("Var1", row_.var1, kCellWidth, std::max(v1w, 1), std::move(v1v));
    // Row and Col are numbers of matrix places only; a type place has none
    // and shows them missing.
    if (matrix_) {
        std::vector<OUTATTR> fv;
        add_template_var(fv, "RowFormat", out_attr_literal(OUTATTR_VALUE, format.c_str()));
        fv.insert(fv.begin(), {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                               out_attr_literal(OUTATTR_NAME, "Row")});
        table_.column(std::move(fv), &row_.row);
    }
    table_.chars_column("Var2", row_.var2, kCellWidth, std::max(v2w, 1), std::move(v2v));
    if (matrix_) {
        std::vector<OUTATTR> fv;
        add_template_var(fv, "ColFormat", out_attr_literal(OUTATTR_VALUE, format.c_str()));
        fv.insert(fv.begin(), {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                               out_attr_literal(OUTATTR_NAME, "Col")});
        table_.column(std::move(fv), &row_.column);
    }
    table_.double_column("LMStat", &row_.lm);
    if (!shape.no_p) table_.double_column("PVal", &row_.p);
    table_.double_column("ParmChange", &row_.change);
    table_.double_column("RelParmChange", &row_.rel_change);
    table_.double_column("NewParmVal", &row_.new_value);
    table_.double_column("RelParmVal", &row_.rel_value);
    table_.end_columns();
    table_.bind();
    fill(row_.name, "");
    fill(row_.independent, "");
    clear_place();
}

void ReleaseTable::set_place(const ReleaseLabel& l) {
    fill(row_.type, l.type);
    fill(row_.var1, l.var1);
    fill(row_.var2, l.var2);
    row_.row = l.matrix ? l.row : missing_value();
    row_.column = l.matrix ? l.column : missing_value();
}

void ReleaseTable::clear_place() {
    fill(row_.type, "");
    fill(row_.var1, "");
    fill(row_.var2, "");
    row_.row = row_.column = missing_value();
}
