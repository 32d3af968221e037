// The modeling information that opens the model set-up phase: the data,
// the observations used, the model or mixture of each group and the kind of
// analysis, under the estimation method as the table's heading.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "core/text/text_utils.h"
#include "grouprec.h"
#include "host/data_records.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "output/estimates/model_summary.h"
#include "pelox_codes.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Prints the ModelingInfo table, either as label/value rows for the first group or as one row per
// group. Both forms measure their contents before declaring columns, because widths and optional
// columns must be fixed before the table is bound. The estimation method's heading is passed along
// at binding. After that, rows are sent by refilling cells whose addresses the columns hold.
// Helpers shared by both forms pick the heading and the kind of analysis, build the data set name
// and derive the counts.
constexpr int kLibraryWidth = 8;
constexpr int kMemberMax = 32;
constexpr int kMinDataSetWidth = 8;
constexpr int kMinNamewidth = 5;
constexpr int kMaxNamewidth = 256;
constexpr int kMinBestWidth = 6;

// Pairs a method code with its heading for plain and for robust estimation.
struct MethodText {
    int32_t method;
    int plain;
    int robust;
};
// Methods whose robust entry is kEstimationMethodInfo have no robust heading of their own and show
// the general one, the same text an unlisted method gets.
constexpr MethodText kMethodTexts[] = {
    {METHOD_ULS, msg::kUlsEstimationInfo, msg::kEstimationMethodInfo},
    {METHOD_GLS, msg::kGlsEstimationInfo, msg::kRobustGlsEstimationInfo},
    {METHOD_ML, msg::kMlEstimationInfo, msg::kRobustMlEstimationInfo},
    {METHOD_LSGLS, msg::kLsglsEstimationInfo, msg::kLsRobustGlsEstimationInfo},
    {METHOD_LSML, msg::kLsmlEstimationInfo, msg::kLsRobustMlEstimationInfo},
    {METHOD_DWLS, msg::kDwlsEstimationInfo, msg::kEstimationMethodInfo},
    {METHOD_LSDWLS, msg::kLsdwlsEstimationInfo, msg::kEstimationMethodInfo},
    {METHOD_FIML, msg::kFimlEstimationInfo, msg::kRobustFimlEstimationInfo},
    {METHOD_LSFIML, msg::kLsfimlEstimationInfo, msg::kLsRobustFimlEstimationInfo},
    {METHOD_WLS, msg::kWlsEstimationInfo, msg::kEstimationMethodInfo},
    {METHOD_LSWLS, msg::kLswlsEstimationInfo, msg::kEstimationMethodInfo},
};

bool robust(const PROCSTATE* ps) { return opt_robust(ps->options); }
bool fiml(const PROCSTATE* ps) { return ps->method == METHOD_FIML || ps->method == METHOD_LSFIML; }

int estimation_text(const PROCSTATE* ps) {
    for (const MethodText& m : kMethodTexts) {
        if (m.method == ps->method) return robust(ps) ? m.robust : m.plain;
    }
    return msg::kEstimationMethodInfo;
}

// 5208 .. 5210, or 5211 .. 5213 when the robust estimates of the moments are analysed.
int analysis_text(const PROCSTATE* ps, bool means) {
    // The offsets added below rely on each base starting a run of three consecutive message
    // numbers; renumbering the catalogue must keep the runs together.
    const int base = opt_on(ps->options, procopt::kRobustTwoStage)
                         ? msg::kCovarianceStructuresOfRobustMoments
                         : msg::kOtherModelType;
    // Without the covariance option the third text is used whether or not there are means. With
    // it, means choose between the first two: from base 5208, 5209 with means and 5208 without.
    if (!opt_on(ps->options, procopt::kCovariance)) return base + 2;
    return base + (means ? 1 : 0);
}

// Measures a catalogue text by fetching it into a scratch buffer; a negative result counts as
// length 0, so it cannot shrink a column width.
int text_length(int number) {
    char buffer[512];
    const int n =
        host_get_message_text(msg::kCatalogue, number, buffer, static_cast<int>(sizeof buffer));
    return n < 0 ? 0 : n;
}

// Builds the name as library, a dot and member. A group without a data node, slot values or data
// set gives an empty string, which callers print as an empty cell.
std::string data_set_name(const GROUPREC& g) {
    if (g.node == nullptr || g.node->values == nullptr) return std::string();
    auto* ds = static_cast<HOSTDS*>(g.node->values[procopt::kSlotData].value.dataset);
    if (ds == nullptr) return std::string();
    char library[kLibraryWidth];
    // The buffer is blank-filled first because the length is later found by trimming trailing
    // blanks, not from a terminator.
    std::memset(library, ' ', sizeof library);
    host_access_data_set_attribute(ds, hostdata::kAttrLibrary, library);
    // The member attribute arrives as a two-byte length followed by up to 32 characters. Zeroing
    // the buffer makes the length 0 if nothing is written.
    char member[2 + kMemberMax] = {};
    host_access_data_set_attribute(ds, hostdata::kAttrMember, member);
    int16_t length = 0;
    // The length is copied out bytewise because a char array need not be aligned for a 16-bit
    // read.
    std::memcpy(&length, member, sizeof length);
    // Keeps the length within the 32 characters behind the prefix; a negative value would
    // otherwise turn into a huge size_t in the string constructor.
    length = static_cast<int16_t>(std::clamp<int>(length, 0, kMemberMax));
    return std::string(library, static_cast<size_t>(trimmed_length(library, kLibraryWidth))) + "." +
           std::string(member + 2, static_cast<size_t>(length));
}

int label_length(const MODELREC* m) {
    return m != nullptr && m->label != nullptr ? m->label_length : 0;
}
int group_label_length(const GROUPREC& g) { return g.label != nullptr ? g.label_len : 0; }
// True when the observation count used differs from the one in the data, was given by the option,
// and comes from a raw or row source. The tables then show both counts instead of one.
bool separate_n(const GROUPREC& g) {
    return g.nobs != g.data_nobs && g.nobs_given == NOBS_OPTION &&
           (g.nobs_source == NOBS_RAW || g.nobs_source == NOBS_ROW);
}
// Records of a FIML group in which no variable was observed.
double empty_records(const GROUPREC& g) {
    // Whatever was read but is neither complete nor incomplete is empty: 100 read, 80 complete and
    // 15 incomplete leave 5.
    return g.nobs_read_g - g.ncomplete - g.n_incomplete_records;
}

// The %g format drops trailing zeros, so a whole count held as 150.0 prints as 150.
HOSTTEXT* number_text(double v) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%g", v);
    return host_make_text(buffer, n);
}

struct LabelRow {
    HOSTTEXT* label = nullptr;
    double value = 0;
    HOSTTEXT* print_value = nullptr;
};

// The "BestW." format of a count column: W is how often its largest value
// can be divided by 10 while it stays above 1, at least 6.
std::string best_format(double largest) {
    int w = 0;
    // For 25000000 the loop divides eight times, down to 0.25, and the format is Best8.; for 500
    // it divides three times and the minimum gives Best6. The comparison is false for NaN, which
    // also yields the minimum, and the limit of 32 ends the loop for an infinite value.
    for (double x = largest; std::isgreater(x, 1.0) && w < 32; x /= 10.0) ++w;
    return "Best" + std::to_string(std::max(w, kMinBestWidth)) + ".";
}

// The rows of the one-group table: a label with a count or a text.
class LabelRows {
  public:
    explicit LabelRows(ResultsTable& t) : t_(t) {}
    // The caller must bind these cells as columns before the first text or count call, since those
    // calls only overwrite the cells and send the row. The object has to stay in place while the
    // table is in use.
    LabelRow& cells() { return row_; }
    // Puts the underscore missing value in the numeric column, marking the row as text only.
    void text(int label, HOSTTEXT* text) {
        row_.label = host_make_message_text(msg::kCatalogue, label);
        row_.value = make_missing_underscore();
        row_.print_value = text;
        t_.row();
    }
    // Stores the count twice, as the number and as its printed text, so both the Value and
    // PrintValue columns are filled.
    void count(int label, double value) {
        row_.label = host_make_message_text(msg::kCatalogue, label);
        row_.value = value;
        row_.print_value = number_text(value);
        t_.row();
    }

  private:
    ResultsTable& t_;
    LabelRow row_;
};

// The group, its data set and its counts of records and observations.
void add_data_rows(LabelRows& rows, const PROCSTATE* ps, const GROUPREC& g,
                   const std::string& data_set) {
    const bool raw = g.raw_data != 0;
    // A group number below 1 means there is nothing to identify the group by, so the row is left
    // out.
    if (g.number > 0) rows.count(msg::kRowGroup, g.number);
    if (group_label_length(g) > 0)
        rows.text(msg::kRowGroupLabel, counted_text(g.label, g.label_len));
    rows.text(msg::kRowDataSet, counted_text(data_set.c_str(), static_cast<int>(data_set.size())));
    if (raw) rows.count(msg::kRowRecordsRead, g.nobs_read_g);
    // FIML on raw data also uses incomplete records, so it reports records and observations split
    // by completeness and returns before the single records-used count below.
    if (fiml(ps) && raw) {
        rows.count(msg::kRowCompleteRecords, g.ncomplete);
        // The row for empty records appears only when there are some; a NaN difference also leaves
        // it out.
        if (std::isgreater(empty_records(g), 0.0))
            rows.count(msg::kRowEmptyRecords, empty_records(g));
        rows.count(msg::kRowIncompleteRecords, g.n_incomplete_records);
        rows.count(msg::kRowObservations, g.nobs);
        rows.count(msg::kRowIncompleteObs, g.n_incomplete);
        return;
    }
    if (raw) rows.count(msg::kRowRecordsUsed, g.ncomplete);
    // When the counts differ for the reasons tested in separate_n, both are shown; otherwise nobs
    // alone is enough.
    if (separate_n(g)) {
        rows.count(msg::kRowNData, g.data_nobs);
        rows.count(msg::kRowNUsed, g.nobs);
    } else {
        rows.count(msg::kRowN, g.nobs);
    }
}

// The model's number and, with model rows, its label, type and the model it
// references.
void add_model_rows(LabelRows& rows, const MODELREC* m, int model_rows) {
    // The number row does not depend on model_rows, so the model can be identified here even when
    // its label and type are printed elsewhere.
    if (m != nullptr && m->number > 0) rows.text(msg::kRowModel, numbered_text("Model", m->number));
    if (model_rows == 0 || m == nullptr) return;
    if (label_length(m) > 0)
        rows.text(msg::kRowModelLabel, counted_text(m->label, m->label_length));
    rows.text(msg::kRowModelType,
              host_make_message_text(msg::kCatalogue, model_type_text_number(shown_language(m))));
    // The base model is shown only for a model given by reference with its target set; its label
    // row is added only when there is a label.
    if (m->language == LANG_REFMODEL && m->referenced_model != nullptr) {
        const MODELREC* b = m->referenced_model;
        rows.text(msg::kRowBaseModel, numbered_text("Model", b->number));
        if (label_length(b) > 0)
            rows.text(msg::kRowBaseLabel, counted_text(b->label, b->label_length));
    }
}

}  // namespace

void print_modeling_info_estimation(PROCSTATE* ps, int model_rows) {
    // Data and model rows come from the first group alone, so the caller must ensure that at least
    // one group exists.
    const GROUPREC& g = ps->groups[0];
    const MODELREC* m = g.model;
    // Unlike the other rows, the analysis text looks at all groups: one mixture or one model with
    // a mean structure is enough to make it the text with means.
    bool means = false;
    for (int32_t k = 0; k < ps->group_count; ++k) {
        const MODELREC* gm = ps->groups[k].model;
        means |= ps->groups[k].mixture != nullptr || (gm != nullptr && gm->mean_structure != 0);
    }
    const int analysis = analysis_text(ps, means);
    const std::string data_set = data_set_name(g);
    // The width has to be known when the PrintValue column is declared, so the texts that can grow
    // long are measured now: with a 12-character data set name and a 20-character group label it
    // starts at 20.
    int width = std::max<int>(static_cast<int>(data_set.size()), group_label_length(g));
    if (model_rows != 0) {
        width = std::max(width, label_length(m));
        // The base label counts toward the width only when the sole reference model is the one
        // shown; label_length accepts a null target.
        if (ps->refmodel_count == 1 && m != nullptr && m->language == LANG_REFMODEL) {
            width = std::max(width, label_length(m->referenced_model));
        }
    }
    // Measures the same message that becomes the last row, so the analysis text always fits the
    // column.
    width = std::max(width, text_length(analysis));
    // The same condition that selects the FIML rows in add_data_rows; change both together, as it
    // also picks the wider label format.
    const bool fiml_raw = fiml(ps) && g.raw_data != 0;

    ResultsTable t(ps, "ModelingInfo",
                   host_make_message_text(msg::kCatalogue, msg::kModelingInfoLabel));
    LabelRows rows(t);
    LabelRow& row = rows.cells();
    std::vector<OUTATTR> label_vars;
    // Both format strings are four characters long, which the fixed length argument depends on.
    add_template_text(label_vars, "format", host_make_text(fiml_raw ? "$20." : "$16.", 4));
    t.text_column("Label", &row.label, std::move(label_vars));
    t.double_column("Value", &row.value);
    std::vector<OUTATTR> value_vars;
    add_template_int(value_vars, "width", width);
    t.text_column("PrintValue", &row.print_value, std::move(value_vars));
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "Estimation",
                      host_make_message_text(msg::kCatalogue, estimation_text(ps)));
    t.bind(std::move(vars));
    add_data_rows(rows, ps, g, data_set);
    add_model_rows(rows, m, model_rows);
    // The analysis closes the table and is present whatever the group, model or model_rows.
    rows.text(msg::kRowAnalysis, host_make_message_text(msg::kCatalogue, analysis));
    t.finish();
}

namespace {

// Decides on means for this group alone, so groups in the same table can show different kinds of
// analysis.
int group_analysis_text(const PROCSTATE* ps, const GROUPREC& g) {
    return analysis_text(
        ps, g.mixture != nullptr || (g.model != nullptr && g.model->mean_structure != 0));
}

// What the groups hold at most, which decides the columns of the table and
// their widths.
struct GroupExtents {
    // The data set width starts at its minimum, so short or empty names still get 8 characters;
    // the other widths start at 0, where a zero label width means no label column.
    int data_set_width = kMinDataSetWidth, group_label = 0, analysis_width = 0;
    bool raw = false, any_separate = false, any_reference = false, any_incomplete = false;
    double most_read = 0, most_used = 0, most_empty = 0, most_incomplete = 0, most_n = 0,
           most_n_data = 0, most_incomplete_obs = 0;
    int32_t largest_model = 0;
};

// Goes over all groups once before any column is declared. Maxima set the column formats, and the
// flags decide which columns exist at all.
GroupExtents group_extents(const PROCSTATE* ps) {
    GroupExtents e;
    for (int32_t k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        e.data_set_width =
            std::max<int>(e.data_set_width, static_cast<int>(data_set_name(g).size()));
        e.group_label = std::max(e.group_label, group_label_length(g));
        // Record counts are taken only from groups with raw data, matching fill_data_row, which
        // shows them as missing for the others.
        if (g.raw_data != 0) {
            e.raw = true;
            e.most_read = std::max(e.most_read, g.nobs_read_g);
            e.most_used = std::max(e.most_used, g.ncomplete);
            e.most_incomplete = std::max(e.most_incomplete, g.n_incomplete_records);
            e.most_empty = std::max(e.most_empty, empty_records(g));
        }
        e.any_separate |= separate_n(g);
        e.any_incomplete |= std::isgreater(g.n_incomplete, 0.0);
        // With the running maximum as the first argument, std::max keeps it when the new count is
        // NaN, so such a count does not spoil the width.
        e.most_n = std::max(e.most_n, g.nobs);
        e.most_n_data = std::max(e.most_n_data, g.data_nobs);
        e.most_incomplete_obs = std::max(e.most_incomplete_obs, g.n_incomplete);
        if (g.model != nullptr) {
            e.largest_model = std::max(e.largest_model, g.model->number);
            e.any_reference |= g.model->language == LANG_REFMODEL;
        }
        // Measures each group's own text, since the widest one sets the Analysis column.
        e.analysis_width = std::max(e.analysis_width, text_length(group_analysis_text(ps, g)));
    }
    return e;
}

// The cells of one group's row.
struct DataRow {
    int32_t group = 0;
    // Not initialized here; fill_data_row fills the whole cell before each row is sent.
    char group_name[kMaxNamewidth];
    HOSTTEXT *data_set = nullptr, *model = nullptr, *type = nullptr, *base = nullptr,
             *analysis = nullptr;
    double read = 0, used = 0, empty = 0, incomplete = 0, n_data = 0, n_used = 0,
           incomplete_obs = 0;
};

// Declares a double column whose BestW. format is sized for the largest value in that column. The
// type and name attributes come first, then the template variable with the format.
void count_column(ResultsTable& t, const char* name, double* cell, double largest) {
    std::vector<OUTATTR> vars;
    const std::string format = best_format(largest);
    add_template_text(vars, "format",
                      host_make_text(format.c_str(), static_cast<int>(format.size())));
    std::vector<OUTATTR> a = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                              out_attr_literal(OUTATTR_NAME, name)};
    a.insert(a.end(), vars.begin(), vars.end());
    t.column(std::move(a), cell);
}

// The group, data set and count columns.
void data_columns(ResultsTable& t, const GroupExtents& e, bool is_fiml, DataRow& row) {
    t.int_column("Group", &row.group);
    // Without any group label the GroupName column is not declared, though its cell is still
    // filled for each row.
    if (e.group_label > 0) {
        std::vector<OUTATTR> vars;
        add_template_int(vars, "Namewidth",
                         std::clamp(e.group_label, kMinNamewidth, kMaxNamewidth));
        t.chars_column("GroupName", row.group_name, kMaxNamewidth, kMaxNamewidth, std::move(vars));
    }
    std::vector<OUTATTR> ds_vars;
    add_template_int(ds_vars, "Namewidth", e.data_set_width);
    t.text_column("DataSet", &row.data_set, std::move(ds_vars));
    // One group with raw data is enough for the record columns; groups without raw data then show
    // missing values in them.
    if (e.raw) {
        count_column(t, "NRecRead", &row.read, e.most_read);
        // The cell always holds ncomplete; only the column name changes, because under FIML the
        // complete records are not all the records used.
        count_column(t, is_fiml ? "NCompRec" : "NRecUsed", &row.used, e.most_used);
    }
    if (is_fiml) {
        // The column for empty records is declared only if some group has any, so its usual
        // absence means the count is zero everywhere.
        if (std::isgreater(e.most_empty, 0.0))
            count_column(t, "NEmptyRec", &row.empty, e.most_empty);
        count_column(t, "NIncompRec", &row.incomplete, e.most_incomplete);
    }
    // A single group with differing counts gives the whole table two observation columns.
    // Otherwise n_used appears alone, bound to the same cell under another name.
    if (e.any_separate) {
        count_column(t, "NObsData", &row.n_data, e.most_n_data);
        count_column(t, "NObsUsed", &row.n_used, e.most_n);
    } else {
        count_column(t, is_fiml && e.any_incomplete ? "NCompObs" : "NObs", &row.n_used, e.most_n);
    }
    if (is_fiml) count_column(t, "NIncompObs", &row.incomplete_obs, e.most_incomplete_obs);
}

// The model and analysis columns.
void model_columns(ResultsTable& t, const PROCSTATE* ps, const GroupExtents& e, int model_rows,
                   DataRow& row) {
    const MODELREC* first_model = ps->model_count > 0 ? &ps->models[0] : nullptr;
    // The first model in the array stands for all: if it has no positive number, the Model column
    // is left out even when a later model has one.
    if (first_model != nullptr && first_model->number > 0) {
        // The width grows by one character per digit of the largest number: 9 gives $7., 10 gives
        // $8., 100 gives $9. and 1000 gives $10., where it stays.
        const char* format = e.largest_model > 999   ? "$10."
                             : e.largest_model > 99  ? "$9."
                             : e.largest_model >= 10 ? "$8."
                                                     : "$7.";
        std::vector<OUTATTR> vars;
        add_template_text(vars, "format",
                          host_make_text(format, static_cast<int>(std::strlen(format))));
        t.text_column("Model", &row.model, std::move(vars));
    }
    if (model_rows != 0) {
        std::vector<OUTATTR> vars;
        // The header depends on whether the first model is numbered, the same test that decides if
        // a Model column stands beside this one.
        const int header = first_model != nullptr && first_model->number < 1
                               ? msg::kRowModelType
                               : msg::kHeaderModelType;
        add_template_text(vars, "Header", host_make_message_text(msg::kCatalogue, header));
        t.text_column("ModelType", &row.type, std::move(vars));
        if (e.any_reference) t.text_column("BaseModel", &row.base);
    }
    // Uses the longest analysis text found in group_extents, so the texts are not cut.
    const std::string format = "$" + std::to_string(e.analysis_width) + ".";
    std::vector<OUTATTR> vars;
    add_template_text(vars, "format",
                      host_make_text(format.c_str(), static_cast<int>(format.size())));
    t.text_column("Analysis", &row.analysis, std::move(vars));
}

// Sets every cell of the row, including those without a declared column. The row is reused across
// groups, so a cell skipped here would carry over the previous group's value.
void fill_data_row(const PROCSTATE* ps, const GROUPREC& g, DataRow& row) {
    row.group = g.number;
    fill_fixed_cell(row.group_name, kMaxNamewidth, g.label, group_label_length(g));
    const std::string name = data_set_name(g);
    row.data_set = counted_text(name.c_str(), static_cast<int>(name.size()));
    const bool graw = g.raw_data != 0;
    // Groups without raw data have no record counts to show; the missing value keeps them apart
    // from a true count of zero.
    row.read = graw ? g.nobs_read_g : make_missing_underscore();
    row.used = graw ? g.ncomplete : make_missing_underscore();
    row.incomplete = graw ? g.n_incomplete_records : make_missing_underscore();
    row.empty = graw ? empty_records(g) : make_missing_underscore();
    row.n_data = g.data_nobs;
    row.n_used = g.nobs;
    row.incomplete_obs = g.n_incomplete;
    const MODELREC* gm = g.model;
    // A group without a model, such as one with a mixture only, gets empty texts in the model,
    // type and base cells.
    row.model = gm != nullptr ? numbered_text("Model", gm->number) : counted_text(nullptr, 0);
    row.type = gm != nullptr ? host_make_message_text(msg::kCatalogue,
                                                      model_type_text_number(shown_language(gm)))
                             : counted_text(nullptr, 0);
    row.base = gm != nullptr && gm->language == LANG_REFMODEL && gm->referenced_model != nullptr
                   ? numbered_text("Model", gm->referenced_model->number)
                   : counted_text(nullptr, 0);
    row.analysis = host_make_message_text(msg::kCatalogue, group_analysis_text(ps, g));
}

}  // namespace

void print_modeling_info_data(PROCSTATE* ps, int model_rows) {
    // The extents come first because the column calls below read them, and no column can be added
    // after end_columns.
    const GroupExtents extents = group_extents(ps);
    // One row buffer serves all groups; its addresses are handed to the columns, so it must stay
    // in place until the table is finished.
    DataRow row;
    ResultsTable t(ps, "ModelingInfo",
                   host_make_message_text(msg::kCatalogue, msg::kModelingInfoLabel));
    data_columns(t, extents, fiml(ps), row);
    model_columns(t, ps, extents, model_rows, row);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "Estimation",
                      host_make_message_text(msg::kCatalogue, estimation_text(ps)));
    t.bind(std::move(vars));
    // The group-order array is used only when the option is on and the array exists; otherwise
    // groups print in array order.
    const bool ordered = opt_on(ps->options, procopt::kOrderGroups) && ps->group_order != nullptr;
    for (int32_t i = 0; i < ps->group_count; ++i) {
        const int32_t k = ordered ? ps->group_order[i] : i;
        // An order entry outside the group array is skipped, so that position simply produces no
        // row.
        if (k < 0 || k >= ps->group_count) continue;
        fill_data_row(ps, ps->groups[k], row);
        t.row();
    }
    t.finish();
}

}  // namespace pelox::output
