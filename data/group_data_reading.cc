// Pass 0 of the group data phase: count the observations when FIML needs
// it, sum raw data or read a covariance-type data set, and leave the
// correlations, means, standard deviations and N of the group.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/data_set_names.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/text/text_utils.h"
#include "data/case_data.h"
#include "data/correlation_check.h"
#include "data/covariance_input.h"
#include "data/group_columns.h"
#include "data/group_data.h"
#include "data/input_magnitude.h"
#include "data/zacorr.h"
#include "host/message_numbers.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "zma/zma.h"

using namespace pelox::zma;
using namespace pelox::core;

namespace pelox::data {

using namespace procopt;

namespace {

constexpr int kSite = 3520;
constexpr double kTinyPositive = 2.2250738585072014e-308;
constexpr int kMatrixView = 1;
constexpr int kReaderWarning = 4;
// Wide enough to see a _TYPE_ value longer than its 8-character key words.
constexpr int kTypeRead = 64;

bool is_fiml(int method) { return method == METHOD_FIML || method == METHOD_LSFIML; }

// Writes one variable-list slot of the PROC node: two marker bytes, the
// count and the list.
void set_list_slot(STMTNODE* proc, int slot, int count, int32_t* list) {
    OPTSLOT* s = stmt_slot(proc, slot);
    s->given = 3;
    s->filler[0] = 11;
    s->value.count = count;
    s->extra = count > 0 ? list : nullptr;
}

double slot_number(STMTNODE* node, int slot) {
    if (node == nullptr || node->values == nullptr) return missing_value();
    const OPTSLOT& s = node->values[slot];
    return s.given ? s.value.number : missing_value();
}

// A reader's result joins the step's return code only when it fails the
// group: its warnings (result 4) are in the log already, and a warning must
// not end the step with a problem or cost it its output data sets.
bool keep_reader_failure(PROCSTATE* ps, int rc) {
    if (rc <= kReaderWarning) return false;
    raise_rc(ps, rc);
    return true;
}

struct Counts {
    double read = 0, complete = 0, data_nobs = 0, incomplete_records = 0, incomplete = 0;
    bool out_of_bounds = false;  // a value beyond its bound ended the count
};

// Counts complete and incomplete observations by the frequency.  The count
// is the first pass over the data of FIML and of a group no model fits: a
// value that the later passes could not sum without overflow ends it with
// the error naming it.
Counts count_observations(GROUPREC* g, HOSTDS* ds, int descriptive_only) {
    Counts c;
    const int p = g->nvar;
    ReadingPass pass;
    std::vector<double> x(static_cast<size_t>(p) + 1);
    double f = 1.0;
    if (open_group_columns(pass, ds, g, {p, x.data(), &f}) != 0) return c;
    pass.rewind();
    while (pass.next()) {
        c.read += 1;
        f = 1.0;
        pass.fetch();
        const int big = first_beyond(x.data(), p, kLargestDataMagnitude);
        if (big >= 0 || (g->nfreq > 0 && beyond(f, kLargestCount))) {
            report_value_out_of_bounds(ds, big >= 0 ? g->var_numbers[big] : g->freq_numbers[0],
                                       big < 0, big >= 0 ? x[static_cast<size_t>(big)] : f, c.read);
            c.out_of_bounds = true;
            return c;
        }
        if (is_missing(f) || f < 1.0) continue;
        const double fr = std::floor(f);
        int present = 0;
        for (int k = 0; k < p; ++k) present += is_missing(x[k]) ? 0 : 1;
        if (present == p) {
            c.complete += 1;
            c.data_nobs += fr;
        } else if (present > 0 && !descriptive_only) {
            c.incomplete_records += 1;
            c.incomplete += fr;
        }
    }
    return c;
}

// The analysis variables with no value in any observation, by position.
std::vector<int> unobserved_variables(GROUPREC* g, HOSTDS* ds) {
    const int p = g->nvar;
    ReadingPass pass;
    std::vector<double> x(static_cast<size_t>(p) + 1);
    std::vector<bool> seen(static_cast<size_t>(p), false);
    double f = 1.0;
    if (open_group_columns(pass, ds, g, {p, x.data(), &f}) != 0) return {};
    pass.rewind();
    while (pass.next()) {
        pass.fetch();
        for (int k = 0; k < p; ++k)
            if (!is_missing(x[static_cast<size_t>(k)])) seen[static_cast<size_t>(k)] = true;
    }
    std::vector<int> out;
    for (int k = 0; k < p; ++k)
        if (!seen[static_cast<size_t>(k)]) out.push_back(k);
    return out;
}

// No observation is complete: the variables never observed are named, as
// the cause and the remedy (leave them out); when each observation lacks a
// different one, the step is told that only FIML uses incomplete rows.
void explain_no_complete_observation(GROUPREC* g, HOSTDS* ds) {
    const std::vector<int> never = unobserved_variables(g, ds);
    for (int k : never) {
        const NAMEREF& nm = g->var_list[k];
        host_emit_message(msg::kCatalogue, msg::kUnobservedVariable, g->title_len, g->title,
                          nm.length, nm.name);
    }
    if (never.empty())
        host_emit_message(msg::kCatalogue, msg::kNoCompleteObservation, g->title_len, g->title);
}

// The smallest present value of the N rows, as written; missing when the
// data set has no N row with a value.
double scan_n_rows(GROUPREC* g, HOSTDS* ds, int r, int32_t type_number) {
    ReadingPass pass;
    std::vector<double> x(static_cast<size_t>(r));
    char type[kTypeRead], key[8];
    double best = missing_value();
    if (pass.open(ds, r + 1) != 0) return best;
    pass.bind(type_number, type, kTypeRead);
    for (int k = 0; k < r; ++k) pass.bind(g->var_numbers[k], &x[k], 8);
    pass.end_binding();
    pass.rewind();
    while (pass.next()) {
        pass.fetch();
        if (!type_key(type, kTypeRead, key) || std::memcmp(key, "N       ", 8) != 0) continue;
        for (int k = 0; k < r; ++k) {
            if (is_missing(x[k])) continue;
            if (is_missing(best) || x[k] < best) best = x[k];
        }
    }
    return best;
}

// Leaves the group as a new BY group finds it: no moments, counts or case
// data, the variable lists of its pass in the PROC node's slots.
void reset_group(PROCSTATE* ps, GROUPREC* g, bool fiml, int descriptive_only) {
    STMTNODE* proc = ps->options;
    g->has_model = descriptive_only ? 0 : 1;
    g->std_devs_g = nullptr;
    g->nobs = g->n_cases = g->n_incomplete = 0.0;
    g->nobs_read_g = g->ncomplete = g->n_incomplete_records = g->data_nobs = 0.0;
    g->sum_weights_g = missing_value();
    g->log_det_s = missing_value();
    g->means_not_given = g->stds_not_given = 0;
    // What the last BY group held in pool 124 is gone with it.
    clear_case_data(g);
    g->saturated_moments = g->baseline_moments = nullptr;
    g->saturated_fit_value = g->baseline_fit_value = missing_value();
    g->case_var_list = g->reordered_var_list = nullptr;
    g->case_buffer = g->reordered_buffer = nullptr;
    g->read_order = nullptr;
    g->score_weights = nullptr;
    g->start_moments = nullptr;
    set_list_slot(proc, kSlotVarNumbers, g->nvar + g->npartial, g->var_numbers);
    set_list_slot(proc, kSlotFreqNumbers, g->nfreq, g->freq_numbers);
    const bool weights_apply = !(fiml || descriptive_only);
    set_list_slot(proc, kSlotWeightNumbers, weights_apply ? g->nweight : 0,
                  weights_apply ? g->weight_numbers : nullptr);
    stmt_set_bit(g->node, kGroupByteData, kGroupOneCompleteBit | kGroupNoCompleteBit, false);
}

// The buffers of pass 0 for r variables: the packed moments then the means
// (temporary), one observation (temporary) and the group's scales.
struct PassBuffers {
    int32_t temp = 0;  // the temporary pool's handle
    double* moments = nullptr;
    double* obs = nullptr;
};

PassBuffers pass_buffers(GROUPREC* g, int r) {
    PassBuffers b;
    const int64_t packed = pelox::packed_size(r);
    b.moments = pool_array<double>(TEMPMEM, packed + r + 1, kSite, &b.temp);
    b.obs = pool_array<double>(TEMPMEM, r + 1, kSite, &b.temp);
    g->std_devs_g = pool_array<double>(kPoolGroupMoments, r + 1, kSite);
    fill_doubles(missing_value(), b.moments, packed + r);
    fill_doubles(missing_value(), g->std_devs_g, r);
    return b;
}

// FIML and the descriptive pass count the complete and incomplete
// observations first.  FIML needs observations enough for its variables;
// a FIML group with fewer than two complete ones gets no moments here
// (*load false), and neither does a descriptive group.
int count_step(GROUPREC* g, HOSTDS* ds, bool fiml, int descriptive_only, bool* load) {
    const int p = g->nvar;
    const Counts c = count_observations(g, ds, descriptive_only);
    g->nobs_read_g = c.read;
    g->ncomplete = c.complete;
    g->data_nobs = c.data_nobs;
    g->n_incomplete_records = c.incomplete_records;
    g->n_incomplete = c.incomplete;
    g->nobs_source = NOBS_RAW;
    g->sum_weights_g = g->data_nobs;
    if (c.out_of_bounds) {
        raise_rc(current_procstate(), RC_GROUP_DATA);
        return GROUP_DATA_UNUSABLE;
    }
    int result = GROUP_DATA_READY;
    if (fiml) {
        if (c.incomplete_records == 0) {
            if (p > 1)
                host_emit_message(msg::kCatalogue, msg::kFimlNoIncomplete, g->title_len, g->title);
            if (c.complete == 0) {
                host_emit_message(msg::kCatalogue, msg::kFimlNoObservations, g->title_len,
                                  g->title);
                result = GROUP_DATA_UNUSABLE;
            }
        }
        const double needed = p > 2 ? p : 2;
        if (result == GROUP_DATA_READY && c.incomplete_records + c.complete < needed) {
            if (p > 1)
                host_emit_message(msg::kCatalogue, msg::kFimlTooFewVars, g->title_len, g->title, p);
            else
                host_emit_message(msg::kCatalogue, msg::kFimlTooFew, g->title_len, g->title);
            result = GROUP_DATA_UNUSABLE;
        }
    }
    if (descriptive_only && c.complete == 0)
        host_emit_message(msg::kCatalogue, msg::kNoCompleteDescriptive, g->title_len, g->title);
    if (result == GROUP_DATA_READY && descriptive_only) {
        g->n_cases = g->data_nobs;
        *load = false;
    } else if (result == GROUP_DATA_READY && c.complete < 2) {
        stmt_set_bit(g->node, kGroupByteData,
                     c.complete == 0 ? kGroupNoCompleteBit : kGroupOneCompleteBit, true);
        *load = false;
    }
    return result;
}

// The moments of raw data in one pass over the observations.
int raw_moments(PROCSTATE* ps, GROUPREC* g, HOSTDS* ds, bool counted, const PassBuffers& b) {
    const int r = g->nvar + g->npartial;
    SSCPJOB job{};
    double divisor = 0.0, n_freq = 0.0, sum_w = 0.0, counts[6] = {};
    job.flags = (counted ? kSscpNoMissingNote : 0) | kSscpCallerNamesMissing;
    job.data_set = ds;
    job.options = ps->options;
    job.var_slot = kSlotVarNumbers;
    job.freq_slot = kSlotFreqNumbers;
    job.weight_slot = kSlotWeightNumbers;
    job.vardef = g->node->values[kSlotVardef].value.text;
    job.sum_weights = &sum_w;
    job.divisor = &divisor;
    job.means = b.moments + pelox::packed_size(r);
    job.std_devs = g->std_devs_g;
    job.corr = b.moments;
    job.root_css = b.obs;
    job.n_freq = &n_freq;
    job.counts = counts;
    int result = keep_reader_failure(ps, zacorr(&job)) ? GROUP_DATA_UNUSABLE : GROUP_DATA_READY;
    if (result == GROUP_DATA_UNUSABLE && job.all_missing != 0)
        explain_no_complete_observation(g, ds);
    if (!counted) {
        g->data_nobs = n_freq;
        g->nobs_source = NOBS_RAW;
        g->nobs_read_g = counts[0];
        g->ncomplete = counts[1];
        g->n_incomplete_records = 0;
        g->sum_weights_g = counts[5];
    }
    return result;
}

// Whether the correlations of a covariance-type data set can be those of
// any data; false after the error naming the pair, or the leading variables
// whose correlations cannot hold together.  A group that asks for RIDGE
// wants a matrix that is not positive definite made so, and is left to it.
bool matrix_is_covariance(PROCSTATE* ps, GROUPREC* g, HOSTDS* ds, const double* corr) {
    if (opt_on(g->node, kRidge)) return true;
    const int r = g->nvar + g->npartial;
    const CorrelationCheck c =
        check_correlation_matrix(r, corr, singularity_tolerance(ps->options));
    if (c.verdict == CORRELATIONS_VALID) return true;
    DataSetNames names{};
    get_data_set_names(ds, &names);
    const std::string library = library_name(names);
    const std::string kind(g->ds_type, static_cast<size_t>(trimmed_length(g->ds_type, 8)));
    auto name = [&](int k) {
        VARINFO info{};
        host_get_variable_info(ds, g->var_numbers[k], &info);
        return std::string(info.name, static_cast<size_t>(info.name_length));
    };
    if (c.verdict == CORRELATION_OUT_OF_RANGE) {
        host_emit_message(msg::kCatalogue, msg::kCorrelationOutOfRange, kind, library,
                          names.member_length, names.member, name(c.column), name(c.row), c.value);
    } else {
        std::string leading;
        for (int k = 0; k < c.leading; ++k) leading += (k > 0 ? " " : "") + name(k);
        host_emit_message(msg::kCatalogue, msg::kNotPositiveSemidefinite, kind, library,
                          names.member_length, names.member, c.value, leading);
    }
    raise_rc(ps, RC_GROUP_DATA);
    return false;
}

// The moments of a covariance-type data set, N from its N rows, else from
// the options.
int matrix_moments(PROCSTATE* ps, GROUPREC* g, HOSTDS* ds, double option_n, const PassBuffers& b) {
    const int r = g->nvar + g->npartial;
    double n_row = missing_value();
    int32_t type_number = 0;
    if (host_find_variable(ds, "_TYPE_", 6, &type_number, 0) != 0 && type_number > 0)
        n_row = scan_n_rows(g, ds, r, type_number);
    g->nobs_source = !is_missing(n_row)      ? NOBS_ROW
                     : !is_missing(option_n) ? NOBS_OPTION
                                             : NOBS_UNKNOWN;
    g->data_nobs = !is_missing(n_row) ? n_row : option_n;
    double divisor = 0.0;
    host_position_data_set(ds, hostdata::kPositionGroupStart);
    CorrRequest req{};
    req.data_set = ds;
    req.form = MATRIX_CORRELATION;
    req.options = ps->options;
    req.var_slot = kSlotVarNumbers;
    req.uncorrected = 0;
    req.type = g->ds_type;
    req.moments = b.moments;
    req.means = b.moments + pelox::packed_size(r);
    req.std_devs = g->std_devs_g;
    req.work = b.obs;
    req.vardef = g->node->values[kSlotVardef].value.text;
    req.divisor = &divisor;
    req.sum_weights = &g->sum_weights_g;
    req.nobs = &g->data_nobs;
    uint8_t means_given = 1, n_assumed = 0, stds_assumed = 0;
    req.means_given = &means_given;
    req.n_assumed = &n_assumed;
    req.stds_assumed = &stds_assumed;
    int result =
        keep_reader_failure(ps, read_type_corr_data(&req)) ? GROUP_DATA_UNUSABLE : GROUP_DATA_READY;
    if (result == GROUP_DATA_READY && !matrix_is_covariance(ps, g, ds, b.moments))
        result = GROUP_DATA_UNUSABLE;
    g->nobs_read_g = g->ncomplete = g->n_incomplete_records = 0.0;
    g->means_not_given = means_given == 0 ? 1 : 0;
    g->stds_not_given = stds_assumed;
    // N from the data set without an N row: the intercept row of SSCP rows.
    if (result == GROUP_DATA_READY && g->nobs_source == NOBS_UNKNOWN && n_assumed == 0)
        g->nobs_source = NOBS_ROW;
    return result;
}

// The correlations and means into the group's moment matrix (order r + 1,
// the means in row r).
void store_moments(GROUPREC* g, double* moments) {
    const int r = g->nvar + g->npartial;
    const int64_t packed = pelox::packed_size(r);
    zmamake(kMatrixView, moments, r, r, 's', 'n');
    zmakey(g->moment_matrix, 'r');
    allocate_group_matrix(g->moment_matrix, r + 1, r + 1, 's');
    zmarep(g->moment_matrix, 0, 0, kMatrixView);
    zmakey(kMatrixView, 'r');
    zma_set_element(g->moment_matrix, r, r, 0.0);
    for (int k = 0; k < r; ++k) zma_set_element(g->moment_matrix, r, k, moments[packed + k]);
}

// Warned of when N is not above the number of variables: a covariance
// matrix of so few observations is singular.  For raw data the observations
// used count (under FIML the incomplete ones too); a matrix data set is
// fitted with its N, which is then most likely mistyped (a matrix of N = 5
// for 6 variables can be positive definite only if it came from more
// observations).
void warn_few_observations(const PROCSTATE* ps, const GROUPREC* g) {
    const double used = is_fiml(ps->method) ? g->data_nobs + g->n_incomplete : g->data_nobs;
    const double n = g->raw_data ? used : g->nobs;
    if (is_missing(n) || std::isgreater(n, static_cast<double>(g->nvar))) return;
    host_emit_message(msg::kCatalogue,
                      g->raw_data ? msg::kFewObservations : msg::kFewObservationsMatrix,
                      g->title_len, g->title, n, g->nvar);
}

// The group's N: the option's when one is given (message 2004 when the data
// say otherwise), else the data's.
void settle_group_n(GROUPREC* g, double option_n) {
    if (is_missing(option_n)) {
        g->nobs_given = g->nobs_source;
        g->nobs = g->data_nobs;
        return;
    }
    g->nobs_given = NOBS_OPTION;
    g->nobs = option_n;
    if ((g->nobs_source == NOBS_RAW || g->nobs_source == NOBS_ROW) && !is_missing(g->data_nobs) &&
        std::fabs(g->data_nobs - option_n) > kTinyPositive)
        host_emit_message(msg::kCatalogue, msg::kNobsDiffers, g->title_len, g->title, option_n,
                          g->data_nobs);
}

// An N that is not a whole number (a point slipped in typing 932, or an
// effective N given on purpose) is used as it stands, with a warning that
// names where it came from: the chi-square, the standard errors and every
// test rest on it.
void warn_fractional_n(const GROUPREC* g) {
    if (is_missing(g->nobs) || g->nobs == std::floor(g->nobs)) return;
    const char* from = g->nobs_given == NOBS_OPTION ? "NOBS= (or EDF=)" : "the N row";
    host_emit_message(msg::kCatalogue, msg::kNotWholeN, g->title_len, g->title, g->nobs, from);
}

}  // namespace

const char* group_data_result_name(int result) {
    switch (result) {
        case GROUP_DATA_READY:
            return "ready";
        case GROUP_DATA_UNUSABLE:
            return "unusable";
        default:
            return "unknown";
    }
}

const char* nobs_source_name(int32_t source) {
    switch (source) {
        case NOBS_RAW:
            return "raw data";
        case NOBS_OPTION:
            return "NOBS= or EDF= option";
        case NOBS_UNKNOWN:
            return "no N given";
        case NOBS_ROW:
            return "N row";
        default:
            return "unknown";
    }
}

double group_nobs_option(const PROCSTATE* ps, const GROUPREC* g, const MODELREC* model) {
    STMTNODE* nodes[3] = {g->node, model != nullptr ? model->statement : nullptr, ps->options};
    for (STMTNODE* node : nodes) {
        const double nobs = slot_number(node, kSlotNobs);
        const double edf = slot_number(node, kSlotEdf);
        if (!is_missing(edf)) return edf + 1.0;
        if (!is_missing(nobs)) return nobs;
    }
    return missing_value();
}

double group_rdf_option(const PROCSTATE* ps, const GROUPREC* g, const MODELREC* model) {
    // A group without a GROUP statement has the PROC statement for its own,
    // which comes after the model's.
    const STMTNODE* group = g->node != ps->options ? g->node : nullptr;
    const STMTNODE* nodes[3] = {group, model != nullptr ? model->statement : nullptr, ps->options};
    for (const STMTNODE* node : nodes) {
        if (node != nullptr && node->values[kSlotRdf].given)
            return node->values[kSlotRdf].value.number;
    }
    return 0.0;
}

void allocate_group_matrix(int m, int rows, int cols, char type) {
    PROCSTATE* ps = current_procstate();
    ps->zma.ignoremem += 1;
    int rc = zmaallo(m, rows, cols, type);
    if (rc != 0) rc = zmaalld(m, rows, cols, type);
    ps->zma.ignoremem -= 1;
    if (rc != 0) {
        raise_rc(ps, RC_MEMORY);
        host_stop_step(ps->rc, 0);
    }
}

int read_group_data(PROCSTATE* ps, GROUPREC* g, bool descriptive_only) {
    const bool fiml = is_fiml(ps->method);
    HOSTDS* ds = static_cast<HOSTDS*>(g->node->values[kSlotData].value.dataset);
    reset_group(ps, g, fiml, descriptive_only);
    const PassBuffers buffers = pass_buffers(g, g->nvar + g->npartial);
    const double option_n = group_nobs_option(ps, g, g->model);
    int result = GROUP_DATA_READY;
    // A group without a matrix number (no model, nothing printed) needs no moments.
    bool load = g->moment_matrix >= 0;
    const bool counted = g->raw_data && (descriptive_only || fiml);
    if (counted) result = count_step(g, ds, fiml, descriptive_only, &load);
    if (result == GROUP_DATA_READY && load)
        result = g->raw_data ? raw_moments(ps, g, ds, descriptive_only || fiml, buffers)
                             : matrix_moments(ps, g, ds, option_n, buffers);
    if (result == GROUP_DATA_READY && load) store_moments(g, buffers.moments);
    if (result == GROUP_DATA_READY) {
        settle_group_n(g, option_n);
        warn_fractional_n(g);
    }
    if (result == GROUP_DATA_READY && load) warn_few_observations(ps, g);
    int32_t temp = buffers.temp;
    pmemfre(TEMPMEM, &temp);
    return result;
}

}  // namespace pelox::data
