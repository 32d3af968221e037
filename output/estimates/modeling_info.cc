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

namespace {

constexpr int kLibraryWidth = 8;
constexpr int kMemberMax = 32;
constexpr int kMinDataSetWidth = 8;
constexpr int kMinNamewidth = 5;
constexpr int kMaxNamewidth = 256;
constexpr int kMinBestWidth = 6;
// The N-source codes of a group: N used came from NOBS=/EDF=; N in the data
// came from the observations or from an N row.
constexpr int32_t kNUsedGiven = 2;
constexpr int32_t kNDataRaw = 1;
constexpr int32_t kNDataRow = 4;

struct MethodText {
    int32_t method;
    int plain;
    int robust;
};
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
    const int base = opt_on(ps->options, procopt::kRobustTwoStage)
                         ? msg::kCovarianceStructuresOfRobustMoments
                         : msg::kOtherModelType;
    if (!opt_on(ps->options, procopt::kCovariance)) return base + 2;
    return base + (means ? 1 : 0);
}

int text_length(int number) {
    char buffer[512];
    const int n =
        host_get_message_text(msg::kCatalogue, number, buffer, static_cast<int>(sizeof buffer));
    return n < 0 ? 0 : n;
}

std::string data_set_name(const GROUPREC& g) {
    if (g.node == nullptr || g.node->values == nullptr) return std::string();
    auto* ds = static_cast<HOSTDS*>(g.node->values[procopt::kSlotData].value.dataset);
    if (ds == nullptr) return std::string();
    char library[kLibraryWidth];
    std::memset(library, ' ', sizeof library);
    host_access_data_set_attribute(ds, hostdata::kAttrLibrary, library);
    char member[2 + kMemberMax] = {};
    host_access_data_set_attribute(ds, hostdata::kAttrMember, member);
    int16_t length = 0;
    std::memcpy(&length, member, sizeof length);
    length = static_cast<int16_t>(std::clamp<int>(length, 0, kMemberMax));
    return std::string(library, static_cast<size_t>(trimmed_length(library, kLibraryWidth))) + "." +
           std::string(member + 2, static_cast<size_t>(length));
}

int label_length(const MODELREC* m) {
    return m != nullptr && m->label != nullptr ? m->label_length : 0;
}
int group_label_length(const GROUPREC& g) { return g.label != nullptr ? g.label_len : 0; }
bool separate_n(const GROUPREC& g) {
    return g.nobs != g.data_nobs && g.nobs_given == kNUsedGiven &&
           (g.nobs_source == kNDataRaw || g.nobs_source == kNDataRow);
}
// Records of a FIML group in which no variable was observed.
double empty_records(const GROUPREC& g) {
    return g.nobs_read_g - g.ncomplete - g.n_incomplete_records;
}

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
    for (double x = largest; std::isgreater(x, 1.0) && w < 32; x /= 10.0) ++w;
    return "Best" + std::to_string(std::max(w, kMinBestWidth)) + ".";
}

}  // namespace

void print_modeling_info_estimation(PROCSTATE* ps, int model_rows) {
    const GROUPREC& g = ps->groups[0];
    const MODELREC* m = g.model;
    bool means = false;
    for (int32_t k = 0; k < ps->group_count; ++k) {
        const MODELREC* gm = ps->groups[k].model;
        means |= ps->groups[k].mixture != nullptr || (gm != nullptr && gm->mean_structure != 0);
    }
    const int analysis = analysis_text(ps, means);
    const std::string data_set = data_set_name(g);
    int width = std::max<int>(static_cast<int>(data_set.size()), group_label_length(g));
    if (model_rows != 0) {
        width = std::max(width, label_length(m));
        if (ps->refmodel_count == 1 && m != nullptr && m->language == LANG_REFMODEL) {
            width = std::max(width, label_length(m->referenced_model));
        }
    }
    width = std::max(width, text_length(analysis));
    const bool raw = g.raw_data != 0;
    const bool fiml_raw = fiml(ps) && raw;

    LabelRow row;
    ResultsTable t(ps, "ModelingInfo",
                   host_make_message_text(msg::kCatalogue, msg::kModelingInfoLabel));
    std::vector<OUTATTR> label_vars;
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
    auto text_row = [&](int label, HOSTTEXT* text) {
        row.label = host_make_message_text(msg::kCatalogue, label);
        row.value = make_missing_underscore();
        row.print_value = text;
        t.row();
    };
    auto count_row = [&](int label, double value) {
        row.label = host_make_message_text(msg::kCatalogue, label);
        row.value = value;
        row.print_value = number_text(value);
        t.row();
    };

    if (g.number > 0) count_row(msg::kRowGroup, g.number);
    if (group_label_length(g) > 0)
        text_row(msg::kRowGroupLabel, counted_text(g.label, g.label_len));
    text_row(msg::kRowDataSet, counted_text(data_set.c_str(), static_cast<int>(data_set.size())));
    if (raw) count_row(msg::kRowRecordsRead, g.nobs_read_g);
    if (fiml_raw) {
        count_row(msg::kRowCompleteRecords, g.ncomplete);
        if (std::isgreater(empty_records(g), 0.0))
            count_row(msg::kRowEmptyRecords, empty_records(g));
        count_row(msg::kRowIncompleteRecords, g.n_incomplete_records);
        count_row(msg::kRowObservations, g.nobs);
        count_row(msg::kRowIncompleteObs, g.n_incomplete);
    } else {
        if (raw) count_row(msg::kRowRecordsUsed, g.ncomplete);
        if (separate_n(g)) {
            count_row(msg::kRowNData, g.data_nobs);
            count_row(msg::kRowNUsed, g.nobs);
        } else {
            count_row(msg::kRowN, g.nobs);
        }
    }
    if (m != nullptr && m->number > 0) text_row(msg::kRowModel, numbered_text("Model", m->number));
    if (model_rows != 0 && m != nullptr) {
        if (label_length(m) > 0)
            text_row(msg::kRowModelLabel, counted_text(m->label, m->label_length));
        text_row(
            msg::kRowModelType,
            host_make_message_text(msg::kCatalogue, model_type_text_number(shown_language(m))));
        if (m->language == LANG_REFMODEL && m->referenced_model != nullptr) {
            const MODELREC* b = m->referenced_model;
            text_row(msg::kRowBaseModel, numbered_text("Model", b->number));
            if (label_length(b) > 0)
                text_row(msg::kRowBaseLabel, counted_text(b->label, b->label_length));
        }
    }
    text_row(msg::kRowAnalysis, host_make_message_text(msg::kCatalogue, analysis));
    t.finish();
}

void print_modeling_info_data(PROCSTATE* ps, int model_rows) {
    const bool is_fiml = fiml(ps);
    int data_set_width = kMinDataSetWidth, group_label = 0, analysis_width = 0;
    bool raw = false, any_separate = false, any_reference = false, any_incomplete = false;
    double most_read = 0, most_used = 0, most_empty = 0, most_incomplete = 0, most_n = 0,
           most_n_data = 0, most_incomplete_obs = 0;
    int32_t largest_model = 0;
    std::vector<int32_t> order;
    const bool ordered = opt_on(ps->options, procopt::kOrderGroups) && ps->group_order != nullptr;
    for (int32_t k = 0; k < ps->group_count; ++k) order.push_back(ordered ? ps->group_order[k] : k);
    auto group_analysis = [&](const GROUPREC& g) {
        return analysis_text(
            ps, g.mixture != nullptr || (g.model != nullptr && g.model->mean_structure != 0));
    };
    for (int32_t k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        data_set_width = std::max<int>(data_set_width, static_cast<int>(data_set_name(g).size()));
        group_label = std::max(group_label, group_label_length(g));
        if (g.raw_data != 0) {
            raw = true;
            most_read = std::max(most_read, g.nobs_read_g);
            most_used = std::max(most_used, g.ncomplete);
            most_incomplete = std::max(most_incomplete, g.n_incomplete_records);
            most_empty = std::max(most_empty, empty_records(g));
        }
        any_separate |= separate_n(g);
        any_incomplete |= std::isgreater(g.n_incomplete, 0.0);
        most_n = std::max(most_n, g.nobs);
        most_n_data = std::max(most_n_data, g.data_nobs);
        most_incomplete_obs = std::max(most_incomplete_obs, g.n_incomplete);
        if (g.model != nullptr) {
            largest_model = std::max(largest_model, g.model->number);
            any_reference |= g.model->language == LANG_REFMODEL;
        }
        analysis_width = std::max(analysis_width, text_length(group_analysis(g)));
    }
    const MODELREC* first_model = ps->model_count > 0 ? &ps->models[0] : nullptr;
    const bool model_column = first_model != nullptr && first_model->number > 0;

    int32_t group = 0;
    char group_name[kMaxNamewidth];
    HOSTTEXT *data_set = nullptr, *model = nullptr, *type = nullptr, *base = nullptr,
             *analysis = nullptr;
    double read = 0, used = 0, empty = 0, incomplete = 0, n_data = 0, n_used = 0,
           incomplete_obs = 0;

    ResultsTable t(ps, "ModelingInfo",
                   host_make_message_text(msg::kCatalogue, msg::kModelingInfoLabel));
    auto count_column = [&](const char* name, double* cell, double largest) {
        std::vector<OUTATTR> vars;
        const std::string format = best_format(largest);
        add_template_text(vars, "format",
                          host_make_text(format.c_str(), static_cast<int>(format.size())));
        std::vector<OUTATTR> a = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                                  out_attr_literal(OUTATTR_NAME, name)};
        a.insert(a.end(), vars.begin(), vars.end());
        t.column(std::move(a), cell);
    };
    t.int_column("Group", &group);
    if (group_label > 0) {
        std::vector<OUTATTR> vars;
        add_template_int(vars, "Namewidth", std::clamp(group_label, kMinNamewidth, kMaxNamewidth));
        t.chars_column("GroupName", group_name, kMaxNamewidth, kMaxNamewidth, std::move(vars));
    }
    std::vector<OUTATTR> ds_vars;
    add_template_int(ds_vars, "Namewidth", data_set_width);
    t.text_column("DataSet", &data_set, std::move(ds_vars));
    if (raw) {
        count_column("NRecRead", &read, most_read);
        count_column(is_fiml ? "NCompRec" : "NRecUsed", &used, most_used);
    }
    if (is_fiml) {
        if (std::isgreater(most_empty, 0.0)) count_column("NEmptyRec", &empty, most_empty);
        count_column("NIncompRec", &incomplete, most_incomplete);
    }
    if (any_separate) {
        count_column("NObsData", &n_data, most_n_data);
        count_column("NObsUsed", &n_used, most_n);
    } else {
        count_column(is_fiml && any_incomplete ? "NCompObs" : "NObs", &n_used, most_n);
    }
    if (is_fiml) count_column("NIncompObs", &incomplete_obs, most_incomplete_obs);
    if (model_column) {
        const char* format = largest_model > 999   ? "$10."
                             : largest_model > 99  ? "$9."
                             : largest_model >= 10 ? "$8."
                                                   : "$7.";
        std::vector<OUTATTR> vars;
        add_template_text(vars, "format",
                          host_make_text(format, static_cast<int>(std::strlen(format))));
        t.text_column("Model", &model, std::move(vars));
    }
    if (model_rows != 0) {
        std::vector<OUTATTR> vars;
        const int header = first_model != nullptr && first_model->number < 1
                               ? msg::kRowModelType
                               : msg::kHeaderModelType;
        add_template_text(vars, "Header", host_make_message_text(msg::kCatalogue, header));
        t.text_column("ModelType", &type, std::move(vars));
        if (any_reference) t.text_column("BaseModel", &base);
    }
    {
        const std::string format = "$" + std::to_string(analysis_width) + ".";
        std::vector<OUTATTR> vars;
        add_template_text(vars, "format",
                          host_make_text(format.c_str(), static_cast<int>(format.size())));
        t.text_column("Analysis", &analysis, std::move(vars));
    }
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "Estimation",
                      host_make_message_text(msg::kCatalogue, estimation_text(ps)));
    t.bind(std::move(vars));
    for (int32_t k : order) {
        if (k < 0 || k >= ps->group_count) continue;
        const GROUPREC& g = ps->groups[k];
        group = g.number;
        fill_fixed_cell(group_name, kMaxNamewidth, g.label, group_label_length(g));
        const std::string name = data_set_name(g);
        data_set = counted_text(name.c_str(), static_cast<int>(name.size()));
        const bool graw = g.raw_data != 0;
        read = graw ? g.nobs_read_g : make_missing_underscore();
        used = graw ? g.ncomplete : make_missing_underscore();
        incomplete = graw ? g.n_incomplete_records : make_missing_underscore();
        empty = graw ? empty_records(g) : make_missing_underscore();
        n_data = g.data_nobs;
        n_used = g.nobs;
        incomplete_obs = g.n_incomplete;
        const MODELREC* gm = g.model;
        model = gm != nullptr ? numbered_text("Model", gm->number) : counted_text(nullptr, 0);
        type = gm != nullptr ? host_make_message_text(msg::kCatalogue,
                                                      model_type_text_number(shown_language(gm)))
                             : counted_text(nullptr, 0);
        base = gm != nullptr && gm->language == LANG_REFMODEL && gm->referenced_model != nullptr
                   ? numbered_text("Model", gm->referenced_model->number)
                   : counted_text(nullptr, 0);
        analysis = host_make_message_text(msg::kCatalogue, group_analysis(g));
        t.row();
    }
    t.finish();
}
