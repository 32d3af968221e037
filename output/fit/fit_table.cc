// The fit table and the fit-index rows: one row per shown statistic of the
// FITVECTOR, its IndexType, IndexCode, label, values and printed values,
// into the "Fit" or "GroupFit" table and the OUTFIT= data set.
#include "output/fit/fit_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/data_set_names.h"
#include "core/data/missing.h"
#include "core/host/host_rc.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "fit_vector.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "output/fit/fit_phase.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr double kSmallPValue = 1e-4;       // smaller p-values print as "<.0001"
constexpr double kLargestInt = 2147483647;  // larger integer values print as reals
constexpr int kDecimals = 4;
constexpr int kAllDigits = 99;        // the host's real format with the digits the value needs
constexpr int kMeasureWidth = 15;     // field of a measured integer or real
constexpr int kStatusWidth = 10;      // width of a status word, "<.0001", "." or 0
constexpr int kLabelStorage = 35;     // least storage width of the FitIndex column
constexpr int kHeaderLength = 32;     // a group label cut for its column header
constexpr int kGroupNameLength = 10;  // "Group" blank and the number in 4
constexpr int32_t kAllocationSite = 352;

// Labels by slot; 0 marks the slots whose label depends on the method.
constexpr int kSlotLabel[kFitSlots] = {
    msg::kNumberOfObservations,
    msg::kNumberOfIncompleteObservations,
    msg::kNumberOfVariables,
    msg::kNumberOfMoments,
    msg::kNumberOfParameters,
    msg::kNumberOfActiveConstraints,
    msg::kSaturatedModelEstimation,
    msg::kSaturatedModelFunctionValue,
    msg::kSaturatedModelMinus2LogLikelihood,
    msg::kBaselineModelEstimation,
    msg::kBaselineModelFunctionValue,
    msg::kBaselineModelMinus2LogLikelihood,
    msg::kBaselineModelChiSquare,
    msg::kBaselineModelChiSquareDf,
    msg::kPrBaselineModelChiSquare,  // 0-14
    msg::kFitFunction,
    msg::kMinus2LogLikelihood,
    msg::kChiSquare,
    msg::kChiSquareDf,
    msg::kPrChiSquare,
    msg::kPercentContributionToChiSquare,
    msg::kPercentContributionToMinus2LogLikelihood,
    msg::kEllipticCorrectedChiSquare,
    msg::kPrEllipticCorrectedChiSquare,
    msg::kReservedIndex,
    msg::kZScoreOfChiSquare,
    msg::kHoelterCriticalN,
    msg::kRootMeanSquareResidual,
    msg::kStandardizedRmr,
    msg::kGoodnessOfFitIndex,  // 15-29
    msg::kAdjustedGfi,
    msg::kParsimoniousGfi,
    msg::kRmseaEstimate,
    msg::kRmseaLowerConfidenceLimit,
    msg::kRmseaUpperConfidenceLimit,
    msg::kProbabilityOfCloseFit,
    msg::kEcviEstimate,
    msg::kEcviLowerConfidenceLimit,
    msg::kEcviUpperConfidenceLimit,
    msg::kAkaikeInformationCriterion,
    msg::kConsistentAkaikeInformationCriterion,
    msg::kSchwarzBayesianCriterion,
    msg::kMcDonaldCentrality,  // 30-42
    msg::kComparativeFitIndex,
    msg::kNormedFitIndex,
    msg::kNonNormedFitIndex,
    msg::kNormedIndexRho1,
    msg::kNonNormedIndexDelta2,
    msg::kParsimoniousNormedFitIndex,  // 43-48
};

bool is_status_slot(int32_t s) { return s == FIT_SATSTATUS || s == FIT_BASESTATUS; }

// Right-aligns text in the first width characters of cell.
void put_right(char* cell, int width, const char* text, int length) {
    const int n = std::min(length, width);
    std::memcpy(cell + (width - n), text + (length - n), static_cast<size_t>(n));
}
void put_right(char* cell, int width, const char* text) {
    put_right(cell, width, text, static_cast<int>(std::strlen(text)));
}

// The value rounded to an integer: the integer part, one further away from
// zero when the fraction exceeds one half.
int64_t rounded_integer(double v) {
    const double t = std::trunc(v);
    const double f = v - t;
    return static_cast<int64_t>(t) + (f > 0.5 ? 1 : 0) - (f < -0.5 ? 1 : 0);
}

void put_right(char* cell, int width, const std::string& text) {
    put_right(cell, width, text.data(), static_cast<int>(text.size()));
}

// The digits of an integer value and their count.
int integer_digits(char* out, int size, double v) {
    const int n = host_format_integer(rounded_integer(v), 0, out, size);
    int b = 0;
    while (b < n && out[b] == ' ') ++b;
    std::memmove(out, out + b, static_cast<size_t>(n - b));
    return n - b;
}

const char* status_word(int32_t slot, double v, int32_t baseline_given) {
    if (slot == FIT_SATSTATUS) {
        auto is = [v](SaturatedStatus s) { return v == static_cast<double>(s); };
        if (is(SATURATED_FAILED)) return "Failed";
        if (is(SATURATED_FIML)) return "FIML";
        if (is(SATURATED_COMPLETE)) return "Comp Obs";
        return "";
    }
    if (baseline_given) return "Input";
    if (v == -1.0) return "Failed";
    if (v == 1.0) return "Converged";
    return "";
}

}  // namespace

double stored_fit_value(double v, double zero) {
    if (is_missing(v)) return v;
    return std::fabs(v) < zero ? 0.0 : v;
}

double fit_zero_limit(const FitReport& report, int32_t slot) {
    switch (slot) {
        case FIT_RMSR:
            return kFitZeroValue * report.covariance_unit;
        case FIT_FUNCVAL:
        case FIT_BASEFUNC:
        case FIT_SATFUNC:
            if (report.value_rounding > 0.0) return report.value_rounding;
            return kFitZeroValue * report.value_size;
        default:
            return kFitZeroValue;
    }
}

double shown_fit_value(int32_t slot, double v, double zero) {
    // A p-value below the zero threshold is still a probability, and one
    // that says much (p = 1e-9 is no p = 0): it prints as "<.0001" from the
    // value itself.
    return fit_slot_is_p_value(slot) ? v : stored_fit_value(v, zero);
}

bool fit_slot_is_p_value(int32_t s) {
    return s == FIT_BASEPROBCHI || s == FIT_PROBCHI || s == FIT_PROBELLIPTIC || s == FIT_PROBCLFIT;
}

bool fit_slot_is_integer(int32_t s) {
    switch (s) {
        case FIT_NOBS:
        case FIT_NIOBS:
        case FIT_NVAR:
        case FIT_NMOMENTS:
        case FIT_NPARM:
        case FIT_NACTCON:
        case FIT_BASEDF:
        case FIT_DF:
        case FIT_CONTCHI:
        case FIT_CONTLIKE:
        case FIT_CN:
            return true;
        default:
            return false;
    }
}

bool fit_count_prints_as_it_stands(int32_t slot, double v) {
    return slot == FIT_NOBS && v != std::floor(v);
}

int fit_label_message(int32_t slot, int32_t method, int32_t no_chisq) {
    if (slot == FIT_NOBS && method == METHOD_FIML) return msg::kLabelFimlObservations;
    if (slot == FIT_BASEDF && no_chisq) return msg::kLabelBaselineDfNoChisq;
    if (slot == FIT_DF && no_chisq) return msg::kLabelDfNoChisq;
    return kSlotLabel[slot];
}

bool fit_label_has_level(int32_t s) {
    return s == FIT_RMSEA_LL || s == FIT_RMSEA_UL || s == FIT_ECVI_LL || s == FIT_ECVI_UL;
}

int32_t fit_index_type(int32_t slot, int32_t no_chisq) {
    const int32_t block = fit_slot_block(slot);
    return no_chisq && block != FITBLOCK_MODELINFO ? block + 10 : block;
}

const char* fit_type_name(int32_t index_type) {
    switch (index_type % 10) {
        case FITBLOCK_MODELINFO:
            return "ModelInfo  ";
        case FITBLOCK_ABSOLUTE:
            return "Absolute   ";
        case FITBLOCK_PARSIMONY:
            return "Parsimony  ";
        default:
            return "Incremental";
    }
}

int32_t measure_fit_value(int32_t slot, double v, double zero) {
    if (is_missing(v) || is_status_slot(slot)) return kStatusWidth;
    const double a = std::fabs(v);
    if (a < zero) return kStatusWidth;
    if (fit_slot_is_p_value(slot) && a < kSmallPValue) return kStatusWidth;
    if (fit_slot_is_integer(slot)) {
        if (a > kLargestInt || fit_count_prints_as_it_stands(slot, v))
            return static_cast<int32_t>(real_text(v, kFitPrintLength, kAllDigits).size());
        char out[32];
        return integer_digits(out, sizeof out, v);
    }
    return static_cast<int32_t>(real_text(v, kMeasureWidth, kDecimals).size());
}

void format_fit_value(int32_t slot, double v, int32_t baseline_given, int32_t width, char* cell,
                      double zero) {
    std::memset(cell, ' ', kFitPrintLength);
    width = std::clamp(width, 1, kFitPrintLength);
    if (is_missing(v)) {
        cell[width - 1] = '.';
        return;
    }
    const double a = std::fabs(v);
    if (is_status_slot(slot)) {
        put_right(cell, width, status_word(slot, v, baseline_given));
    } else if (fit_slot_is_integer(slot)) {
        if (a < zero) {
            put_right(cell, width, "0");
        } else if (a > kLargestInt || fit_count_prints_as_it_stands(slot, v)) {
            put_right(cell, width, real_text(v, width, kAllDigits));
        } else {
            char out[32];
            put_right(cell, width, out, integer_digits(out, sizeof out, v));
        }
    } else if (fit_slot_is_p_value(slot) && a < kSmallPValue) {
        put_right(cell, width, "<.0001");
    } else if (a < zero) {
        put_right(cell, width, "0");
    } else {
        put_right(cell, width, real_text(v, width, kDecimals));
    }
}

int fill_fit_rows(PROCSTATE* ps, FitRowCells& cells, const FitReport& report, int32_t columns,
                  int32_t stride, OUTOBJ* table, FITDATASET* data_set, int pass,
                  int32_t* print_width) {
    const uint8_t* mask = report.print_mask;
    const uint8_t* selection_mask = report.selection_mask;
    const double* vectors = report.vectors[0].slot;
    const int32_t no_chisq = report.no_chisq ? 1 : 0;
    const int32_t baseline_given = report.baseline_given ? 1 : 0;
    const bool writing = data_set != nullptr && pass == 1;
    const double rmsea_tail = ps->options->values[procopt::kSlotAlphaRms].value.number;
    const double ecvi_tail = ps->options->values[procopt::kSlotAlphaEcv].value.number;
    int longest = 0;
    int32_t skip_through = -1;  // confidence limits that follow a missing estimate
    for (int32_t s = 0; s < kFitSlots; ++s) {
        if (mask[s] == FITMASK_HIDDEN) continue;
        const bool selected = selection_mask[s] != FITMASK_HIDDEN;
        if (!writing && (!selected || s <= skip_through)) continue;

        cells.index_type = fit_index_type(s, no_chisq);
        cells.index_code = fit_index_code(s);
        const int message = fit_label_message(s, report.method, no_chisq);
        if (fit_label_has_level(s)) {
            const double a = s == FIT_RMSEA_LL || s == FIT_RMSEA_UL ? rmsea_tail : ecvi_tail;
            cells.label = host_make_message_text(msg::kCatalogue, message, (1.0 - 2.0 * a) * 100.0);
        } else {
            cells.label = host_make_message_text(msg::kCatalogue, message);
        }
        const double zero = fit_zero_limit(report, s);
        for (int32_t c = 0; c < columns; ++c) {
            cells.values[c] =
                shown_fit_value(s, vectors[static_cast<int64_t>(c) * stride + s], zero);
        }
        if (!writing && is_missing(cells.values[0])) {
            if (s == FIT_RMSEA || s == FIT_ECVI) skip_through = s + 2;
            if (s == FIT_ELLIPTIC) skip_through = FIT_PROBELLIPTIC;
        }

        int label_length = 0;
        const char* label =
            cells.label != nullptr ? host_text_content(cells.label, &label_length) : "";
        if (label == nullptr) label_length = 0;
        longest = std::max(longest, label_length);
        if (pass == 0) {
            for (int32_t c = 0; c < columns; ++c) {
                *print_width = std::max(*print_width, measure_fit_value(s, cells.values[c], zero));
            }
        } else {
            for (int32_t c = 0; c < columns; ++c) {
                format_fit_value(s, cells.values[c], baseline_given, *print_width,
                                 cells.print + static_cast<int64_t>(c) * kFitPrintLength, zero);
            }
            if (table != nullptr && selected) send_output(table, OUT_ADD_ROW, 0, nullptr);
            if (writing) {
                std::memcpy(data_set->type, fit_type_name(cells.index_type), kFitTypeLength);
                data_set->index_code = cells.index_code;
                std::memset(data_set->fit_index, ' ', kFitIndexLength);
                std::memcpy(data_set->fit_index, label,
                            static_cast<size_t>(std::min(label_length, kFitIndexLength)));
                data_set->fit_value = stored_fit_value(cells.values[0], zero);
                std::memcpy(data_set->print_char, cells.print, kFitPrintLength);
                write_fit_observation(data_set);
            }
        }
        if (cells.label != nullptr) host_release_text(cells.label);
        cells.label = nullptr;
    }
    return longest;
}

namespace {

OUTATTR var_name(const char* name) { return out_attr_literal(OUTATTR_VAR_NAME, name); }

// The columns of the table, bound to the row cells.
void add_columns(OUTOBJ* table, FitRowCells& cells, int32_t columns, int32_t mode,
                 int32_t no_indextype, int32_t longest, int32_t width, PROCSTATE* ps) {
    {
        OUTATTR a[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_INT),
                       out_attr_literal(OUTATTR_NAME, "IndexType"),
                       out_attr_cell(&cells.index_type), var_name("print"),
                       out_attr_int(OUTATTR_VALUE, no_indextype == 0 ? 1 : 0)};
        send_output(table, OUT_ADD_COLUMN, 5, a);
    }
    {
        OUTATTR a[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                       out_attr_literal(OUTATTR_NAME, "IndexCode"),
                       out_attr_cell(&cells.index_code)};
        send_output(table, OUT_ADD_COLUMN, 3, a);
    }
    {
        OUTATTR a[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_TEXT),
                       out_attr_literal(OUTATTR_NAME, "FitIndex"),
                       out_attr_cell(&cells.label),
                       out_attr_int(OUTATTR_WIDTH, std::max(longest, kLabelStorage)),
                       var_name("width"),
                       out_attr_int(OUTATTR_VALUE, longest)};
        send_output(table, OUT_ADD_COLUMN, 6, a);
    }
    // One value and one printed column per vector.
    auto value_pair = [&](int32_t c, const char* name, int name_length, const char* header,
                          int header_length) {
        char char_name[kGroupNameLength + 2];
        char_name[0] = 'C';
        std::memcpy(char_name + 1, name, static_cast<size_t>(name_length));
        if (mode == FITMODE_OVERALL) {
            OUTATTR v[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                           out_attr_literal(OUTATTR_NAME, "FitValue"),
                           out_attr_cell(&cells.values[0])};
            send_output(table, OUT_ADD_COLUMN, 3, v);
            OUTATTR p[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_CHARS),
                           out_attr_literal(OUTATTR_NAME, "PrintChar"), out_attr_cell(cells.print),
                           out_attr_int(OUTATTR_DISPLAY_WIDTH, width),
                           out_attr_int(OUTATTR_WIDTH, width)};
            send_output(table, OUT_ADD_COLUMN, 5, p);
            return;
        }
        const bool overall = c == 0;
        OUTATTR v[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                       overall ? out_attr_literal(OUTATTR_NAME, "FitValue")
                               : out_attr_counted(OUTATTR_NAME, name, name_length),
                       out_attr_cell(&cells.values[c]),
                       out_attr_literal(OUTATTR_TEMPLATE, "Value"),
                       var_name("Header"),
                       out_attr_counted(OUTATTR_VALUE, header, header_length)};
        send_output(table, OUT_ADD_COLUMN, 6, v);
        OUTATTR p[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_CHARS),
                       overall ? out_attr_literal(OUTATTR_NAME, "PrintChar")
                               : out_attr_counted(OUTATTR_NAME, char_name, name_length + 1),
                       out_attr_cell(cells.print + static_cast<int64_t>(c) * kFitPrintLength),
                       out_attr_literal(OUTATTR_TEMPLATE, "CharValue"),
                       var_name("Header"),
                       out_attr_counted(OUTATTR_VALUE, header, header_length),
                       out_attr_int(OUTATTR_DISPLAY_WIDTH, width),
                       out_attr_int(OUTATTR_WIDTH, width)};
        send_output(table, OUT_ADD_COLUMN, 8, p);
    };
    value_pair(0, "", 0, "Overall", 7);
    for (int32_t c = 1; c < columns; ++c) {
        const bool ordered =
            opt_on(ps->options, procopt::kOrderGroups) && ps->group_order != nullptr;
        const GROUPREC& g = ps->groups[ordered ? ps->group_order[c - 1] : c - 1];
        char name[kGroupNameLength];
        std::memcpy(name, "Group ", 6);
        host_format_integer(g.number, -4, name + 6, kGroupNameLength - 6);
        // The number is written left-aligned in its field: the column's name
        // and header end at its last digit.
        const int name_length = trimmed_length(name, kGroupNameLength);
        const bool labelled = g.label != nullptr && g.label_len > 0;
        const char* header = labelled ? g.label : name;
        const int header_length =
            labelled ? std::min<int>(g.label_len, kHeaderLength) : name_length;
        value_pair(c, name, name_length, header, header_length);
    }
}

// The footnote of a fit whose N was assumed for want of one in the data (a
// matrix data set without an N row, and no NOBS= or EDF=): the N and the
// data sets, so that the fit summary says what the chi-square rests on.
// Null when every group's N was given.
HOSTTEXT* assumed_n_footer(const PROCSTATE* ps) {
    std::string data_sets;
    double n = 0.0;
    for (int32_t k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        if (!g.has_model || g.nobs_given != NOBS_UNKNOWN || g.node == nullptr) continue;
        auto* ds = static_cast<HOSTDS*>(g.node->values[procopt::kSlotData].value.dataset);
        const std::string label = ds != nullptr ? data_set_label(ds) : std::string();
        if (label.empty() || data_sets.find(label) != std::string::npos) continue;
        data_sets += (data_sets.empty() ? "" : ", ") + label;
        n = g.nobs;
    }
    if (data_sets.empty()) return nullptr;
    return host_make_message_text(msg::kCatalogue, msg::kNObsAssumedFooter, n, data_sets);
}

}  // namespace

void print_fit_table_and_dataset(PROCSTATE* ps, const FitReport& report) {
    if (report.vectors.empty()) return;
    const int32_t mode = report.mode;
    const int32_t k = report.groups;
    const bool outfit = report.outfit;
    const bool groups = mode == FITMODE_GROUPS;
    const char* name = groups ? "GroupFit" : "Fit";
    const int32_t columns = groups ? k + (k > 1 ? 1 : 0) : 1;
    const int32_t stride = groups ? kFitSlots : 0;
    bool print = opt_on(ps->options, procopt::kPrintLevel65x20) && ps->output_manager != nullptr;
    if (!print && !outfit) return;

    int32_t pool = -1;
    FitRowCells cells;
    // One block: the values, then their printed cells.
    static_assert(kFitPrintLength % sizeof(double) == 0);
    cells.values = pool_array<double>(TASKMEM, columns * (1 + kFitPrintLength / sizeof(double)),
                                      kAllocationSite, &pool);
    cells.print = reinterpret_cast<char*>(cells.values + columns);
    std::memset(cells.print, ' ', static_cast<size_t>(columns) * kFitPrintLength);

    int32_t width = 0;
    const int longest =
        fill_fit_rows(ps, cells, report, columns, stride, nullptr, nullptr, 0, &width);
    if (longest == 0) {
        print = false;
        if (!outfit) {
            pmemfre(TASKMEM, &pool);
            return;
        }
    }
    width = std::clamp(width, kStatusWidth, kFitPrintLength);

    OUTOBJ* table = nullptr;
    OUTOBJ* bound = nullptr;
    if (print) {
        send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
        OUTATTR a[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                       out_attr_counted(OUTATTR_OBJECT_KIND, "data", 4),
                       out_attr_handle_out(),
                       out_attr_int(OUTATTR_POSITION, -1),
                       out_attr_literal(OUTATTR_NAME, name),
                       out_attr_message(OUTATTR_LABEL,
                                        groups ? msg::kGroupFitTableLabel : msg::kFitTableLabel)};
        if (send_output(ps->output_manager, OUT_NEW_OBJECT, 6, a) >= 0)
            table = out_attr_handle_value(a[2]);
    }
    if (table != nullptr) {
        add_columns(table, cells, columns, mode, report.no_indextype, longest, width, ps);
        send_output(table, OUT_END_COLUMNS, 0, nullptr);
        const std::string templ = std::string("Vetr.Pelox.") + name;
        const bool foot =
            !groups && std::isless(report.vectors[0].slot[FIT_DF], -2.2250738585072014e-308);
        std::vector<OUTATTR> b = {
            out_attr_handle_out(OUTATTR_POSITIONAL), out_attr_handle(OUTATTR_POSITIONAL, table),
            out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()), var_name("ExcludeMean"),
            out_attr_bool(OUTATTR_VALUE, report.means_excluded)};
        if (!groups) {
            b.push_back(var_name("print_foot"));
            b.push_back(out_attr_bool(OUTATTR_VALUE, foot));
        }
        HOSTTEXT* assumed = assumed_n_footer(ps);
        add_template_bool(b, "NObsAssumed", assumed != nullptr);
        if (assumed != nullptr) add_template_text(b, "Footer", assumed);
        if (send_output(ps->output_manager, OUT_BIND_TEMPLATE, static_cast<int32_t>(b.size()),
                        b.data()) >= 0) {
            bound = out_attr_handle_value(b[0]);
        }
    }

    FITDATASET* fd = outfit ? open_fit_dataset(ps) : nullptr;
    fill_fit_rows(ps, cells, report, columns, stride, table, fd, 1, &width);

    if (table != nullptr) {
        end_rows_and_render(ps->output_manager, table, bound);
        release_output_slot(&bound);
        release_output_slot(&table);
    }
    pmemfre(TASKMEM, &pool);
}

}  // namespace pelox::output
