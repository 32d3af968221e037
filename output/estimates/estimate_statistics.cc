// The one statistics rule of every estimate table and its column set.
#include "output/estimates/estimate_statistics.h"

#include <cmath>
#include <limits>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "numeric/normal_dist.h"
#include "proc_options.h"
#include "procstate.h"

using pelox::evaluate::evaluate_standardized_solution;
using pelox::evaluate::STD_MODE_STANDARDIZE;
using pelox::evaluate::STDSOLEVAL;
using pelox::evaluate::STDSOLITEM;
using namespace pelox::core;

namespace pelox::output {

namespace {

// A standard error counts as usable only above this threshold of its
// estimate: it separates a positive standard error from a zero one without a
// tolerance of its own.
constexpr double kThresholdFactor = 2.225073858507202e-308;
constexpr double kThresholdOfMissing = 2.2250738585072014e-308;

constexpr double kLargest = std::numeric_limits<double>::max();

constexpr int kUnderscoreKind = 1;
constexpr int kLetterI = 3 + ('I' - 'A');
constexpr int kLetterM = 3 + ('M' - 'A');

constexpr int kNameStorageWidth = 32;
constexpr int kMinNameWidth = 9;
constexpr int kLimitWidth = 10;
constexpr int kLimitOption = 3;

// The kind is decoded only once x is known to be missing; an ordinary number gives false.
bool is_underscore(double x) { return is_missing(x) && decode_missing_kind(x) == kUnderscoreKind; }

double threshold(double e) {
    return is_missing(e) ? kThresholdOfMissing : std::fabs(e) * kThresholdFactor;
}

// The `._` test comes first because is_missing holds for that code too and would turn it into a
// plain missing value. With e = 2 and s = 0.5 the result is 4. With s = 0 the threshold of a
// nonzero e decides: e = 5 gives `.I` and e = -5 gives `.M`, while e = 0 has a zero threshold and
// gives `.`.
double t_value(double e, double s) {
    if (is_underscore(s)) return make_missing_underscore();
    if (is_missing(s) || is_missing(e)) return missing_value();
    const double tau = threshold(e);
    if (s > tau) return e / s;
    if (std::fabs(s) < tau) {
        if (e > 0) return make_missing_i();
        if (e < 0) return make_missing_m();
        return missing_value();
    }
    return missing_value();
}

// Works from t alone, so it has to follow t_value and understand its special codes. An infinite t,
// coded `.I` or `.M`, becomes p = 0; `._` stays `._`, and other missing codes become `.`.
double p_value(double t) {
    if (is_missing(t)) {
        const int kind = decode_missing_kind(t);
        if (kind == kUnderscoreKind) return make_missing_underscore();
        if (kind == kLetterI || kind == kLetterM) return 0.0;
        return missing_value();
    }
    // Doubles the tail beyond t on its own side: t = 1.96 and t = -1.96 both give about 0.05. Zero
    // takes the lower branch and gives 2 * 0.5 = 1.
    if (t > 0) return 2.0 * (1.0 - pelox::numeric::compute_normal_cdf(t));
    return 2.0 * pelox::numeric::compute_normal_cdf(t);
}

double half_width(double e, double s, double z) {
    if (is_underscore(s)) return make_missing_underscore();
    if (is_missing(s) || is_missing(e) || is_missing(z)) return missing_value();
    // A half width or limit beyond the largest double cannot be shown.
    if (s > threshold(e) && s <= kLargest / std::fmax(std::fabs(z), 1.0)) return s * z;
    return missing_value();
}

// One test covers both e - h and e + h, since only magnitudes are compared; subtracting from the
// largest double avoids forming the sum that might overflow. For e = h = 1e308 about 0.8e308 is
// left, so the answer is false.
bool sum_fits(double e, double h) { return std::fabs(e) <= kLargest - std::fabs(h); }

// Sends one column definition; a failed call stops the step through
// send_output's status check.
void add_column(OUTOBJ* table, OUTATTR* attrs, int count) {
    send_output(table, OUT_ADD_COLUMN, count, attrs);
}

void add_double_column(OUTOBJ* table, const char* name, double* cell) {
    OUTATTR a[] = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                   out_attr_literal(OUTATTR_NAME, name), out_attr_cell(cell)};
    // The count passed must equal the number of entries in the array, here and in the other column
    // helpers.
    add_column(table, a, 3);
}

void add_limit_column(OUTOBJ* table, const char* name, int label, const char* var, bool print,
                      double level, double* cell) {
    OUTATTR a[] = {
        out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
        out_attr_literal(OUTATTR_NAME, name),
        out_attr_text(OUTATTR_LABEL, host_make_message_text(msg::kCatalogue, label, level)),
        out_attr_int(OUTATTR_WIDTH, kLimitWidth),
        out_attr_int(OUTATTR_OPTION_337, kLimitOption),
        out_attr_literal(OUTATTR_VAR_NAME, var),
        out_attr_bool(OUTATTR_VALUE, print),
        out_attr_cell(cell)};
    add_column(table, a, 8);
}

}  // namespace

// For e = 2, s = 0.5 and z = 1.96, t is 4, the half width 0.98, and the limits 1.02 and 2.98. Both
// limits start as `._`, which is what a caller that wants none gets back.
EstimateStatistics compute_estimate_statistics(double e, double s, double z, bool want_limits) {
    EstimateStatistics r{};
    r.t = t_value(e, s);
    r.p = p_value(r.t);
    r.lower = make_missing_underscore();
    r.upper = make_missing_underscore();
    if (!want_limits) return r;
    const double h = half_width(e, s, z);
    r.lower = missing_value();
    if (is_underscore(h)) {
        r.lower = h;
    } else if (!is_missing(h) && !is_missing(e) && sum_fits(e, h)) {
        r.lower = e - h;
    }
    if (is_missing(e)) {
        r.upper = missing_value();
    } else if (!is_missing(h)) {
        r.upper = sum_fits(e, h) ? e + h : missing_value();
    } else {
        // Here h is itself missing, so its own code is passed on: `._` for a standard error that
        // does not apply, `.` for one that gives no half width.
        r.upper = h;
    }
    return r;
}

EstimateStatistics compute_parameter_statistics(const PROCSTATE* ps, int32_t k, double e, double s,
                                                double z, bool want_limits) {
    EstimateStatistics r = compute_estimate_statistics(e, s, z, want_limits);
    // Only the test is cleared; the limits stay as computed, and a zero standard error has already
    // made them missing.
    if (held_at_bound(ps, k)) r.t = r.p = missing_value();
    if (reaches_nothing(ps, k)) {
        r.t = r.p = missing_value();
        // Without want_limits the limits keep their `._`, so a column not asked for is not turned
        // into one that failed.
        if (want_limits) r.lower = r.upper = missing_value();
    }
    return r;
}

void add_held_at_bound_footer(std::vector<OUTATTR>& vars) {
    add_template_text(vars, "HeldFooter",
                      host_make_message_text(msg::kCatalogue, msg::kHeldAtBoundFooter));
}

void add_unreached_footer(std::vector<OUTATTR>& vars) {
    add_template_text(vars, "UnreachedFooter",
                      host_make_message_text(msg::kCatalogue, msg::kUnreachedFooter));
}

bool analyses_correlations(const PROCSTATE* ps) {
    if (ps == nullptr) return false;
    // The option settles the answer for the whole step; otherwise a single group that has a model
    // and lacks standard deviations is enough.
    if (ps->options != nullptr && opt_on(ps->options, procopt::kCorrelation)) return true;
    // Correlations without standard deviations are fitted as they stand.
    for (int32_t k = 0; k < ps->group_count && ps->groups != nullptr; ++k) {
        if (ps->groups[k].has_model && ps->groups[k].stds_not_given) return true;
    }
    return false;
}

void add_correlation_se_footer(std::vector<OUTATTR>& vars) {
    add_template_text(vars, "CorrFooter",
                      host_make_message_text(msg::kCatalogue, msg::kCorrelationSeFooter));
}

void add_untested_parameter_footnotes(std::vector<OUTATTR>& vars, const PROCSTATE* ps) {
    if (ps == nullptr) return;
    if (analyses_correlations(ps)) add_correlation_se_footer(vars);
    bool held = false;
    // Stops at the first held parameter, since the footnote is added once however many are held.
    for (int32_t k = 0; k < ps->indep_parm_count && !held; ++k) held = held_at_bound(ps, k);
    if (held) add_held_at_bound_footer(vars);
    if (ps->unreached_parm_count > 0 && ps->unreached_parms != nullptr) add_unreached_footer(vars);
}

StandardizedEstimate standardize_estimate(STDSOLEVAL& ev, double raw, int32_t parameter,
                                          int32_t kind, int32_t row, int32_t column) {
    STDSOLITEM item;
    item.estimate = raw;
    item.parameter = parameter;
    item.kind = kind;
    item.row = row;
    item.column = column;
    // Starts as "no standard error", so the `._` below stands unless the evaluator clears the
    // flag.
    int32_t no_se = 1;
    evaluate_standardized_solution(&no_se, ev, STD_MODE_STANDARDIZE, &item);
    StandardizedEstimate r{item.std_value, make_missing_underscore()};
    if (no_se == 0) {
        const double var = item.std_variance;
        // The missing test comes before the sign test, and a negative variance never reaches the
        // square root. A variance of 0.04 gives 0.2, and 0 gives a valid 0.
        r.stderr_ = is_missing(var) || var < 0.0 ? missing_value() : std::sqrt(var);
    }
    return r;
}

void add_estimate_columns(double* estimate, double* stderr_cell, double* t_cell, double* p_cell,
                          double* lower_cell, double* upper_cell, char* name_cell,
                          int32_t name_width, int32_t print_parm, double level, int32_t omit_limits,
                          int32_t print_limits, int32_t statistics, OUTOBJ* table) {
    if (name_width > 0 && name_cell != nullptr) {
        OUTATTR a[] = {
            out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_CHARS),
            out_attr_literal(OUTATTR_NAME, "Parameter"),
            out_attr_literal(OUTATTR_VAR_NAME, "Namewidth"),
            out_attr_int(OUTATTR_VALUE, name_width > kMinNameWidth ? name_width : kMinNameWidth),
            out_attr_literal(OUTATTR_VAR_NAME, "PrintParm"),
            out_attr_bool(OUTATTR_VALUE, print_parm != 0),
            out_attr_int(OUTATTR_DISPLAY_WIDTH, name_width),
            out_attr_int(OUTATTR_WIDTH, kNameStorageWidth),
            out_attr_cell(name_cell)};
        add_column(table, a, 9);
    }
    if (estimate != nullptr) add_double_column(table, "Estimate", estimate);
    // Turning statistics off drops these three columns only; the estimate and the limits are
    // governed separately.
    if (statistics != 0) {
        if (stderr_cell != nullptr) add_double_column(table, "StdErr", stderr_cell);
        if (t_cell != nullptr) add_double_column(table, "tValue", t_cell);
        if (p_cell != nullptr) add_double_column(table, "Probt", p_cell);
    }
    // omit_limits decides whether the limit columns are defined at all, while print_limits only
    // sets their PrintLCL and PrintUCL variables. Limits can therefore be defined in the table
    // with those variables off.
    if (omit_limits == 0) {
        add_limit_column(table, "LowerCL", msg::kLowerLimitLabel, "PrintLCL", print_limits != 0,
                         level, lower_cell);
        add_limit_column(table, "UpperCL", msg::kUpperLimitLabel, "PrintUCL", print_limits != 0,
                         level, upper_cell);
    }
}

}  // namespace pelox::output
