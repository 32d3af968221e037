// Ranking an LM set and its table "LMRank<set>", with the location labels
// of the RAM-form languages.
#include "output/lmtest/lm_rank_table.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "host/message_numbers.h"
#include "languages/cosan_language.h"
#include "languages/lismod_language.h"
#include "model_forms.h"
#include "numeric/gamma_chisq.h"
#include "output/lmtest/lm_form_names.h"
#include "output/lmtest/lm_lismod_sets.h"
#include "pelox_codes.h"

using pelox::languages::LISMOD_MATRIX_COUNT;
using pelox::languages::lismod_matrix_name;
using namespace pelox::core;

namespace pelox::output {

namespace {

// Passed as the site argument when print_lm_ranking asks the pool for its list of ranked entries.
constexpr int32_t kSiteRankList = 2234;
// Size of the three text cells in RankRow. rank_labels caps the measured widths at the same value,
// so no text column is declared wider than the buffer bound to it.
constexpr int kCellWidth = 32;
// Floor for the TypeWidth and Namewidth template values only; the width given to the column itself
// is the measured one.
constexpr int kMinWidth = 4;

// Type texts of the RAM-form regions by language.
const char* type_text(int32_t language, int32_t region) {
    // Each table is indexed by the region number, so its nine entries must stay in region order.
    // Different regions may share a text: in a LINEQS model regions 3 and 4 both read COVEXOG. The
    // empty texts of the FACTOR table stand at regions 0, 4, 7 and 8.
    static const char* const kLineqs[9] = {"DV_DV",     "DV_IV", "COVERR", "COVEXOG", "COVEXOG",
                                           "INTERCEPT", "MEAN",  "NEWDV",  "NEWDV"};
    static const char* const kPath[9] = {"DV_DV",     "DV_IV", "COVERR", "COVEXOG", "COVERREXOG",
                                         "INTERCEPT", "MEAN",  "IV_DV",  "IV_IV"};
    static const char* const kRam[9] = {"_RAMA_", "_RAMA_", "_RAMP_", "_RAMP_", "_RAMP_",
                                        "_RAMW_", "_RAMW_", "_RAMA_", "_RAMA_"};
    static const char* const kFactor[9] = {"",          "LOADING", "COVERR", "COVFACT", "",
                                           "INTERCEPT", "MEAN",    "",       ""};
    // Keeps the index inside the nine-entry tables; a region outside 0 to 8 gets an empty type
    // instead of a read past the array.
    if (region < 0 || region > 8) return "";
    switch (language) {
        case LANG_LINEQS:
            return kLineqs[region];
        case LANG_PATH:
            return kPath[region];
        case LANG_RAM:
            return kRam[region];
        case LANG_FACTOR:
            return kFactor[region];
        // LISMOD, MSTRUCT and COSAN models do not come here from label_location, which sends them
        // to their own label functions first.
        default:
            return "";
    }
}

// A variable's name in the model's order (dependent variables first).
std::string form_name(const MODELREC& model, int32_t v) {
    // The cast is unchecked, so the caller must already know that the model's form record is a
    // RAMFORM. Only a null record is caught, and it gives an empty name.
    const auto* f = static_cast<const RAMFORM*>(model.form_record);
    return f != nullptr ? ram_variable_name(*f, v) : "";
}

// What a location function hands back: texts ready for the table cells. A row or column of 0 means
// that no number was assigned, as for MSTRUCT models and for a LISMOD label before its caller adds
// the numbers.
struct Label {
    std::string type, var1, var2;
    int32_t row = 0, column = 0;  // RAM numbers shown, 1-based
};

// The internal variable indices (model order) of an element's row and
// column variables; column -1 for the vector regions.
void element_variables(int32_t u, int32_t region, int32_t row, int32_t column, int32_t* rv,
                       int32_t* cv) {
    *cv = -1;
    // Indices below u are dependent variables and the others start at u, so a region's local row
    // or column gets u added when it counts the second group. This mapping must agree with the
    // names chosen in label_location, or a RAM model's numbers would stand beside the wrong names.
    switch (region) {
        case 0:
        case 2:
            *rv = row, *cv = column;
            break;
        case 1:
            *rv = row, *cv = u + column;
            break;
        case 3:
        case 8:
            *rv = u + row, *cv = u + column;
            break;
        // The region's rows are the non-dependent variables and its columns the dependent ones,
        // and the two are exchanged so that the dependent variable comes first. With u = 3, row 1
        // and column 2 give rv = 2 and cv = 4.
        case 4:
            *rv = column, *cv = u + row;
            break;
        case 5:
            *rv = row;
            break;
        case 6:
            *rv = u + row;
            break;
        // Rows are counted from u and columns from 0, the reverse of region 1. Any region number
        // without a case of its own is also treated this way.
        default:  // 7
            *rv = u + row, *cv = column;
            break;
    }
}

// A RAM model's row and column numbers of an element (1 for the column of
// a mean or intercept); in the covariance regions the larger number goes
// first, with the names.
void number_ram_location(const std::vector<int32_t>& numbers, int32_t u, int32_t region,
                         int32_t row, int32_t column, Label& l) {
    // Expects label_location to have filled in the names already, because the exchange below moves
    // them together with the numbers.
    int32_t rv = 0, cv = 0;
    element_variables(u, region, row, column, &rv, &cv);
    const auto n = static_cast<int32_t>(numbers.size());
    // The vector is indexed by model-order variable and holds 0-based numbers, hence the added 1.
    // An index outside it gives 0, the value for no number.
    l.row = rv >= 0 && rv < n ? numbers[rv] + 1 : 0;
    // A negative cv marks a mean or intercept, which has a single column, so the number is 1.
    // Otherwise the column variable is looked up in the same way as the row variable.
    l.column = cv < 0 ? 1 : cv < n ? numbers[cv] + 1 : 0;
    // Regions 2 and 3 are symmetric, so either order names the same element. Numbers 2 and 5
    // become row 5 and column 2, and the names must swap too or each would stand beside the other
    // variable's number.
    if ((region == 2 || region == 3) && l.column > l.row) {
        std::swap(l.row, l.column);
        std::swap(l.var1, l.var2);
    }
}

// An MSTRUCT covariance ("COV", its two variables) or mean ("MEAN").
Label label_mstruct_location(const MODELREC& model, int32_t region, int32_t row, int32_t column) {
    const auto* f = static_cast<const PATTERNFORM*>(model.form_record);
    // A missing form, a missing variable list or an index out of range yields an empty name, so a
    // label can always be built.
    auto name = [&](int32_t v) {
        if (f == nullptr || f->variables == nullptr || v < 0 || v >= f->variable_count)
            return std::string();
        return trimmed_name(&f->variables[v]);
    };
    Label l;
    // Here the region is 0 for a covariance and otherwise a mean, not one of the nine RAM regions.
    // A mean keeps an empty second name.
    l.type = region == 0 ? "COV" : "MEAN";
    l.var1 = name(row);
    if (region == 0) l.var2 = name(column);
    return l;
}

// A COSAN element: the matrix's name, and the names of its row and column
// or "Row<k>" and "Col<k>" where the matrix names none; its row and column
// numbers, 1-based.
Label label_cosan_location(const MODELREC& model, int32_t matrix, int32_t row, int32_t column) {
    Label l;
    const auto* f = static_cast<const COSANSPEC*>(model.form_record);
    // An unknown matrix gives a wholly empty label with both numbers 0. The check must come before
    // the matrix array is indexed.
    if (f == nullptr || matrix < 0 || matrix >= f->nmat) return l;
    const COSANMATRIX& x = f->matrices[matrix];
    // The stem is used when there is no name list, when the list is shorter than k, or when the
    // name is blank after trimming. An unnamed third row, k = 2, becomes "Row3".
    auto name = [](const NAMEREF* names, int32_t count, int32_t k, const char* stem) {
        const std::string own = names != nullptr && k < count ? trimmed_name(&names[k]) : "";
        return own.empty() ? std::string(stem) + std::to_string(k + 1) : own;
    };
    l.type = trimmed_name(x.name, x.name_length);
    l.var1 = name(x.row_names, x.nrow_names, row, "Row");
    l.var2 = name(x.col_names, x.ncol_names, column, "Col");
    l.row = row + 1;
    l.column = column + 1;
    return l;
}

// A LISMOD element: the matrix's name and the names of its row and column
// variables (eta names are the y names when the eta are the y, xi names
// the x names when the xi are the x); a mean vector names only its row.
Label label_lismod_location(const MODELREC& model, int32_t matrix, int32_t row, int32_t column) {
    Label l;
    // The LISMOD description is taken from language_record, whereas the other label functions read
    // form_record.
    const auto* s = static_cast<const LISMODSPEC*>(model.language_record);
    if (s == nullptr || matrix < 0 || matrix >= LISMOD_MATRIX_COUNT) return l;
    auto name = [](const NAMEREF* list, int32_t count, int32_t k) {
        return list == nullptr || k < 0 || k >= count ? std::string() : trimmed_name(&list[k]);
    };
    // The list and its length must be chosen by the same flag. Taking the y names with the eta
    // count would let the bounds check in the lambda pass an index that is beyond the list.
    const NAMEREF* eta = s->eta_is_y ? s->y : s->eta;
    const NAMEREF* xi = s->xi_is_x ? s->x : s->xi;
    const int32_t ne = s->eta_is_y ? s->ny : s->neta, nk = s->xi_is_x ? s->nx : s->nxi;
    // Row list and column list of each matrix: 0 y, 1 x, 2 eta, 3 xi, -1 none.
    static const int8_t kLists[LISMOD_MATRIX_COUNT][2] = {{1, 3},  {0, 2},  {2, 3},  {2, 2},
                                                          {1, 1},  {0, 0},  {2, 2},  {3, 3},
                                                          {1, -1}, {0, -1}, {2, -1}, {3, -1}};
    // Resolves one code of kLists, whose rows must follow the matrix numbering of
    // lismod_matrix_name. Matrix 0 has the pair {1, 3}, so its row is named from the x list and
    // its column from the xi list; a code of -1 gives an empty name.
    auto of = [&](int8_t list, int32_t k) {
        switch (list) {
            case 0:
                return name(s->y, s->ny, k);
            case 1:
                return name(s->x, s->nx, k);
            case 2:
                return name(eta, ne, k);
            case 3:
                return name(xi, nk, k);
            default:
                return std::string();
        }
    };
    l.type = lismod_matrix_name(matrix);
    l.var1 = of(kLists[matrix][0], row);
    l.var2 = of(kLists[matrix][1], column);
    return l;
}

// The meaning of region depends on the language: a matrix index for LISMOD and COSAN, 0 or 1 for
// MSTRUCT, and one of the nine RAM regions otherwise. A caller that holds a RAM place of a LISMOD
// model must translate it first, as label_parameter_location does.
Label label_location(const MODELREC& model, int32_t language, int32_t region, int32_t row,
                     int32_t column) {
    if (language == LANG_LISMOD) return label_lismod_location(model, region, row, column);
    if (language == LANG_MSTRUCT) return label_mstruct_location(model, region, row, column);
    if (language == LANG_COSAN) return label_cosan_location(model, region, row, column);
    const auto* f = static_cast<const RAMFORM*>(model.form_record);
    const int32_t u = f != nullptr ? f->n_endo : 0;
    Label l;
    l.type = type_text(language, region);
    // A LINEQS model names the covariances of errors by the error terms.
    const bool errors = language == LANG_LINEQS;
    switch (region) {
        case 0:
            l.var1 = form_name(model, row);
            l.var2 = form_name(model, column);
            break;
        case 2:
            // Both variables are dependent here, so in a LINEQS model both names are replaced by
            // those of their error terms.
            l.var1 = errors ? lm_error_name(model, row) : form_name(model, row);
            l.var2 = errors ? lm_error_name(model, column) : form_name(model, column);
            break;
        case 1:
            l.var1 = form_name(model, row);
            l.var2 = form_name(model, u + column);
            break;
        case 3:
        case 8:
            l.var1 = form_name(model, u + row);
            l.var2 = form_name(model, u + column);
            break;
        // Only the dependent side has an error term, and it is named first although it is the
        // column of the region. element_variables makes the same exchange.
        case 4:
            l.var1 = errors ? lm_error_name(model, column) : form_name(model, column);
            l.var2 = form_name(model, u + row);
            break;
        case 5:
            l.var1 = form_name(model, row);
            break;
        case 6:
            l.var1 = form_name(model, u + row);
            break;
        case 7:
            l.var1 = form_name(model, u + row);
            l.var2 = form_name(model, column);
            break;
        default:
            break;
    }
    return l;
}

void centred_line(PROCSTATE* ps, HOSTTEXT* text) {
    // With no output manager or no text the line is silently dropped.
    if (ps->output_manager == nullptr || text == nullptr) return;
    OUTATTR a[] = {out_attr_text(OUTATTR_TEXT, text), out_attr_int(OUTATTR_OPTION_280, 1),
                   out_attr_int(OUTATTR_OPTION_371, 1), out_attr_char(OUTATTR_JUSTIFY, 'c')};
    send_output(ps->output_manager, OUT_WRITE_TEXT, 4, a);
}

std::string set_title(const LmSetView& view) {
    // The host's count is limited to the buffer size less one before the string is built, so a
    // larger count cannot read past the 512 bytes. A count of zero or less yields an empty title.
    char buf[512];
    // A COSAN set's title names its matrix.
    const int n = view.language == LANG_COSAN
                      ? host_get_message_text(msg::kCatalogue, view.set_title, buf, sizeof buf,
                                              view.name != nullptr ? view.name : "")
                      : host_get_message_text(msg::kCatalogue, view.set_title, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1))) : "";
}

// One printed line. The table's columns are bound to the addresses of these fields, so the single
// instance must stay in place while rows are written, and it is refilled before each t.row().
struct RankRow {
    int32_t model = 0;
    char type[kCellWidth];
    char var1[kCellWidth];
    char var2[kCellWidth];
    int32_t row = 0;
    int32_t column = 0;
    double lm = 0.0;
    double p = 0.0;
    double change = 0.0;
};

// The labels of the ranked entries and the widths they need.
struct RankLabels {
    // In the order of the ranked entries: labels[k] belongs to entries[k].
    std::vector<Label> labels;
    int type_width = 0, var1_width = 0, var2_width = 0;
    // Stays 0 when the table shows no numbers.
    int32_t largest = 0;      // the largest Row or Col number
    // Starts true and is cleared by the first entry outside regions 5 and 6. It has that meaning
    // for RAM-form regions only; set_rank_table_vars consults it just for FACTOR, PATH and LINEQS
    // models.
    bool values_only = true;  // every entry a mean or an intercept
};

RankLabels rank_labels(const MODELREC& model, const LmSetView& view, const LmRankEntry* entries,
                       int32_t n, const std::vector<int32_t>& numbers, bool numbered) {
    // The record may be of another type for other languages. It is dereferenced only when numbers
    // is not empty, and print_rank_table fills numbers for RAM models only.
    const auto* f = static_cast<const RAMFORM*>(model.form_record);
    RankLabels r;
    for (int32_t k = 0; k < n; ++k) {
        const LmRankEntry& e = entries[k];
        r.labels.push_back(label_location(model, view.language, e.region, e.row, e.column));
        Label& l = r.labels.back();
        // Must run before the widths are measured, because it may exchange var1 and var2, which
        // have separate columns.
        if (!numbers.empty() && f != nullptr)
            number_ram_location(numbers, f->n_endo, e.region, e.row, e.column, l);
        if (numbered) r.largest = std::max({r.largest, l.row, l.column});
        r.values_only = r.values_only && (e.region == 5 || e.region == 6);
        r.type_width = std::max(r.type_width, static_cast<int>(l.type.size()));
        r.var1_width = std::max(r.var1_width, static_cast<int>(l.var1.size()));
        r.var2_width = std::max(r.var2_width, static_cast<int>(l.var2.size()));
    }
    // A longer label still counts only as far as the cell reaches.
    r.type_width = std::min(r.type_width, kCellWidth);
    r.var1_width = std::min(r.var1_width, kCellWidth);
    r.var2_width = std::min(r.var2_width, kCellWidth);
    return r;
}

std::string rank_table_name(const LmSetView& view) {
    if (view.statement_set) return "LMRankCustomSet";
    if (view.language == LANG_COSAN) return "LMRankCosanMatrix";
    // At most 25 characters of the set's name follow the 6 of the prefix, so the result has no
    // more than 31. The name must not be null here.
    return std::string("LMRank") + std::string(view.name).substr(0, 25);
}

HOSTTEXT* rank_table_label(const LmSetView& view) {
    if (view.statement_set)
        return host_make_message_text(msg::kCatalogue, msg::kCustomSetLabel, view.name);
    if (view.title_arg != nullptr)
        return host_make_message_text(msg::kCatalogue, view.title, view.title_arg);
    return host_make_message_text(msg::kCatalogue, view.title);
}

// A statement set's name and whether its entries need the second name; a
// COSAN matrix's name.
void set_rank_table_vars(ResultsTable& t, const LmSetView& view, bool values_only) {
    if (view.statement_set) {
        // The second name is left out only when every entry is a mean or intercept of a FACTOR,
        // PATH or LINEQS model. A RAM model keeps it even then, and so does any set with one other
        // entry.
        const bool print_var2 =
            !values_only || (view.language != LANG_FACTOR && view.language != LANG_PATH &&
                             view.language != LANG_LINEQS);
        OUTATTR sv[] = {out_attr_literal(OUTATTR_VAR_NAME, "SetName"),
                        out_attr_literal(OUTATTR_VALUE, view.name),
                        out_attr_literal(OUTATTR_VAR_NAME, "PrintVar2"),
                        out_attr_bool(OUTATTR_VALUE, print_var2)};
        send_output(t.handle(), OUT_SET_TABLE_VAR, 4, sv);
    } else if (view.language == LANG_COSAN) {
        OUTATTR mv[] = {out_attr_literal(OUTATTR_VAR_NAME, "MatrixName"),
                        out_attr_literal(OUTATTR_VALUE, view.name)};
        send_output(t.handle(), OUT_SET_TABLE_VAR, 2, mv);
    }
}

// The Row or Col column of a table with numbered places.
void number_column(ResultsTable& t, const char* name, const char* format_var,
                   const std::string& format, int32_t* cell) {
    // Relies on add_template_var appending at least two attributes, which are passed on by index.
    std::vector<OUTATTR> fv;
    add_template_var(fv, format_var, out_attr_literal(OUTATTR_VALUE, format.c_str()));
    t.column({out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_INT), out_attr_literal(OUTATTR_NAME, name),
              fv[0], fv[1]},
             cell);
}

void print_rank_table(PROCSTATE* ps, const MODELREC& model, const LmSetView& view,
                      const LmRankEntry* entries, int32_t n, int method) {
    // Stays empty for other languages, which turns off both the renumbering in rank_labels and,
    // except for COSAN, the Row and Col columns.
    const std::vector<int32_t> numbers =
        view.language == LANG_RAM ? lm_ram_numbers(model) : std::vector<int32_t>{};
    // COSAN labels carry their own matrix row and column numbers, so they need no number list.
    const bool numbered = !numbers.empty() || view.language == LANG_COSAN;
    const RankLabels labels = rank_labels(model, view, entries, n, numbers, numbered);
    // Under ULS and DWLS the PVal column is not declared; the probability is still computed for
    // each row but is bound to nothing.
    const bool no_p = method == METHOD_ULS || method == METHOD_DWLS;
    const std::string name = rank_table_name(view);
    // Declared before the table so that it outlives it, as the columns keep pointing into this
    // object.
    RankRow row;
    row.model = model.number;
    ResultsTable t(ps, name.c_str(), rank_table_label(view));
    if (model.number != 0) t.int_column("Model", &row.model);
    std::vector<OUTATTR> type_vars, v1_vars, v2_vars;
    add_template_int(type_vars, "TypeWidth", std::max(kMinWidth, labels.type_width));
    add_template_int(v1_vars, "Namewidth", std::max(kMinWidth, labels.var1_width));
    add_template_int(v2_vars, "Namewidth", std::max(kMinWidth, labels.var2_width));
    t.chars_column("ParmType", row.type, kCellWidth, labels.type_width, std::move(type_vars));
    // The width follows the number of digits in the largest number: four digits give "4.0". It is
    // limited to 9, and without any number it is "3.0".
    const std::string number_format =
        (labels.largest > 0
             ? std::to_string(std::min(pelox::core::decimal_digits(labels.largest), 9))
             : std::string("3")) +
        ".0";
    set_rank_table_vars(t, view, labels.values_only);
    t.chars_column("Var1", row.var1, kCellWidth, labels.var1_width, std::move(v1_vars));
    if (numbered) number_column(t, "Row", "RowFormat", number_format, &row.row);
    t.chars_column("Var2", row.var2, kCellWidth, labels.var2_width, std::move(v2_vars));
    if (numbered) number_column(t, "Col", "ColFormat", number_format, &row.column);
    t.double_column("LMStat", &row.lm);
    if (!no_p) t.double_column("PVal", &row.p);
    t.double_column("Change", &row.change);
    t.end_columns();
    // A statement set's template tells the models with numbered rows and
    // columns from the others.
    if (view.statement_set) t.use_template(name + (numbered ? "2" : "1"));
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", model_title_text(&model));
    add_template_int(vars, "NRank", n);
    // Exactly one of PrintH1 and PrintH2 is true, because print_lm_ranking calls this only with at
    // least one entry.
    add_template_bool(vars, "PrintH1", n >= 2);
    add_template_bool(vars, "PrintH2", n == 1);
    vars.push_back(
        out_attr_text(OUTATTR_DESCRIPTION,
                      host_make_message_text(msg::kCatalogue, msg::kCustomSetLabel, view.name)));
    t.bind(std::move(vars));
    for (int32_t k = 0; k < n; ++k) {
        const Label& l = labels.labels[k];
        fill_fixed_cell(row.type, kCellWidth, l.type.c_str(), static_cast<int>(l.type.size()));
        fill_fixed_cell(row.var1, kCellWidth, l.var1.c_str(), static_cast<int>(l.var1.size()));
        fill_fixed_cell(row.var2, kCellWidth, l.var2.c_str(), static_cast<int>(l.var2.size()));
        row.row = l.row;
        row.column = l.column;
        row.lm = entries[k].lm;
        row.change = entries[k].change;
        // Each statistic frees one element, so it is referred to a chi-square with 1 degree of
        // freedom: an LM of 3.84 gives about 0.05. A missing or negative statistic has no
        // probability and is set to missing.
        row.p = is_missing(row.lm) || row.lm < 0.0
                    ? missing_value()
                    : pelox::numeric::compute_chisq_upper_prob(row.lm, 1);
        t.row();
    }
    t.finish();
}

}  // namespace

LmLocationLabel label_parameter_location(const MODELREC& model, int32_t language, int32_t region,
                                         int32_t row, int32_t column) {
    // A place in a LISMOD model's RAM form is named by its LISMOD matrix.
    const auto* lismod =
        language == LANG_LISMOD ? static_cast<const LISMODSPEC*>(model.language_record) : nullptr;
    int32_t matrix = 0, matrix_row = 0, matrix_column = 0;
    // With no language record this branch is skipped, and label_location then returns an empty
    // label for the LISMOD model.
    if (lismod != nullptr) {
        // A RAM place that corresponds to no LISMOD matrix element returns a default label, which
        // the caller must be ready to receive.
        if (!lismod_place_of_ram(*lismod, region, row, column, &matrix, &matrix_row,
                                 &matrix_column))
            return LmLocationLabel{};
        const Label l = label_lismod_location(model, matrix, matrix_row, matrix_column);
        return LmLocationLabel{l.type, l.var1, l.var2, matrix_row + 1, matrix_column + 1};
    }
    Label l = label_location(model, language, region, row, column);
    const auto* f = static_cast<const RAMFORM*>(model.form_record);
    // Only RAM models are renumbered. For PATH, LINEQS and FACTOR the row and column in the result
    // stay 0.
    if (language == LANG_RAM && f != nullptr) {
        const std::vector<int32_t> numbers = lm_ram_numbers(model);
        if (!numbers.empty()) number_ram_location(numbers, f->n_endo, region, row, column, l);
    }
    return LmLocationLabel{l.type, l.var1, l.var2, l.row, l.column};
}

// Keeps the rank_count largest statistics by insertion into a fixed list, in descending order, and
// returns how many places were filled. mask must have an element for each region of the set, and
// entries must have room for rank_count.
int32_t rank_lm_set(const LmSet& set, const uint8_t* mask, int32_t rank_count, LmRankEntry* entries,
                    int64_t* testable) {
    *testable = 0;
    // Clears every place first, because the count at the end recognises an unused place by a
    // negative LM and relies on the default entry having one.
    for (int32_t k = 0; k < rank_count; ++k) entries[k] = LmRankEntry{};
    for (size_t region = 0; region < set.regions.size(); ++region) {
        if (!mask[region]) continue;
        const LmRegion& reg = set.regions[region];
        if (!reg.computed) continue;
        for (int32_t row = 0; row < reg.rows; ++row) {
            // A symmetric region is walked over its lower triangle with the diagonal, so a
            // covariance is not ranked twice. A 3 by 3 region gives 6 elements instead of 9.
            const int32_t last = reg.symmetric ? row + 1 : reg.columns;
            for (int32_t col = 0; col < last; ++col) {
                const int64_t at = reg.at(row, col);
                const int32_t st = reg.status[at];
                // Singular elements count as testable although they have no place in the ranking.
                // This lets the caller tell a set with nothing to test from one where nothing
                // could be ranked.
                if (st == LMSTAT_CANDIDATE || st == LMSTAT_SINGULAR || st == LMSTAT_MASKED_SINGULAR)
                    ++*testable;
                if (st != LMSTAT_CANDIDATE) continue;
                const double v = reg.lm[at];
                // The negated comparison also rejects a NaN, which would otherwise break the
                // descending order.
                if (is_missing(v) || !(v > kLmNegligible)) continue;
                int32_t k = 0;
                while (k < rank_count && entries[k].lm > v) ++k;
                // The value is no larger than anything in a full list, so it is dropped.
                if (k >= rank_count) continue;
                // Shifts from the back so that nothing is overwritten before it is moved; the last
                // entry falls out. With three places holding 9, 5, 2, a new 5 stops at k = 1 and
                // leaves 9, 5, 5, the new one ahead of the old.
                for (int32_t j = rank_count - 1; j > k; --j) entries[j] = entries[j - 1];
                entries[k] = LmRankEntry{v, reg.change[at], static_cast<int32_t>(region), row, col};
            }
        }
    }
    // Filled places come first, so the count ends at the first negative LM.
    int32_t n = 0;
    while (n < rank_count && !(entries[n].lm < 0.0)) ++n;
    return n;
}

void print_lm_ranking(PROCSTATE* ps, const MODELREC& model, const LmSet& set, const LmSetView& view,
                      int method) {
    // A rank count below 1 suppresses the ranking altogether, messages included.
    if (view.rank_count < 1) return;
    // The list holds NRank entries, but never more than the set has
    // candidates: a MAXRANK= far above that asks for them all.
    int64_t candidates = 0;
    for (size_t r = 0; r < set.regions.size(); ++r)
        if (r < view.mask.size() && view.mask[r] && set.regions[r].computed)
            for (int32_t st : set.regions[r].status) candidates += st == LMSTAT_CANDIDATE ? 1 : 0;
    // Requesting 1000000 entries with 40 candidates allocates 40. With no candidates the size is
    // still 1, so that rank_lm_set can run and report whether anything was testable. The minimum
    // is taken in 64 bits and cannot exceed view.rank_count, so the cast back loses nothing.
    const auto rank_count =
        static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(view.rank_count, candidates)));
    // Owns the pool block; each way out after the request must release it.
    int32_t handle = 0;
    auto* entries = pool_array_or_null<LmRankEntry>(TEMPMEM, rank_count, kSiteRankList, &handle);
    // Without memory the ranking is given up with a message naming the model and the set, and no
    // table is started.
    if (entries == nullptr) {
        const std::string title = view.statement_set ? std::string(view.name) : set_title(view);
        host_emit_message(
            msg::kCatalogue, view.statement_set ? msg::kRankListSet : msg::kRankListDefault,
            model.display_name_length, model.display_name != nullptr ? model.display_name : "",
            static_cast<int32_t>(title.size()), title.c_str());
        // The handle can be nonzero even when no pointer came back, and it is released in that
        // case as well.
        if (handle != 0) pmemfre(TEMPMEM, &handle);
        return;
    }
    int64_t testable = 0;
    const int32_t n = rank_lm_set(set, view.mask.data(), rank_count, entries, &testable);
    // testable is zero when no unmasked, computed region has an element to test; n alone is zero
    // when such elements exist but none has a statistic above the negligible limit. Each case has
    // its own text.
    if (testable == 0 || n == 0) {
        // The entries are not used in the messages that follow, so the block can go before either
        // return.
        pmemfre(TEMPMEM, &handle);
        if (view.statement_set) {
            centred_line(ps, host_make_message_text(msg::kCatalogue,
                                                    testable == 0 ? msg::kTextSetNoTestable
                                                                  : msg::kTextSetNothingRanked,
                                                    view.name));
            return;
        }
        // A default set is named by its title from the message catalogue, while a statement set is
        // named by the user's own name for it.
        const std::string title = set_title(view);
        centred_line(
            ps, host_make_message_text(
                    msg::kCatalogue, testable == 0 ? msg::kTextNoTestable : msg::kTextNothingRanked,
                    title.c_str()));
        return;
    }
    print_rank_table(ps, model, view, entries, n, method);
    // The table is finished by the time print_rank_table returns, so the entries it read are no
    // longer needed.
    pmemfre(TEMPMEM, &handle);
}

}  // namespace pelox::output
