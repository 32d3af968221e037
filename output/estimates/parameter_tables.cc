// The tables of the global parameter vector that the optimization run shows:
// start values and dependent parameters before it optimizes, estimates with
// their statistics after it, and the covariance and information matrices of
// the estimates.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "constraints.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "numeric/normal_dist.h"
#include "output/estimates/estimate_statistics.h"
#include "output/estimates/estimates_phase.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Prints the parameter vector as a table of independent parameters followed by one of dependent
// parameters, and emits covariance or information matrices over the leading parameters. The step's
// options and counts are read once into a ParmView, which both table functions then share. Each
// table registers the addresses of fields in a single ParmRow as its columns; the loop overwrites
// that row and calls t.row() for each parameter. The calls therefore run in a fixed order:
// columns, end_columns, bind, rows, finish. The matrices bypass this path and go to the output
// manager as one attribute list.
constexpr int kSite = 9102;

constexpr int kNameStorage = 32;
constexpr int kMinNamewidth = 5;
constexpr int kActiveWidth = 10;
constexpr int kMinFieldWidth = 9;
constexpr int kMaxFieldWidth = 17;

// An absent bound is the largest double; a bound within this of it is absent.
constexpr double kAbsentBound = 1.7976931348623157e308;
constexpr double kAbsentBoundTolerance = 1.110223024625157e-16;

// Lower is positive and upper negative here, the reverse of the side argument of shown_bound, so
// the two conventions cannot be interchanged.
enum ActiveBound : int32_t { ACTIVE_LOWER = 1, ACTIVE_UPPER = -1, ACTIVE_EQUAL = 2 };

// The row of every table of this file.
struct ParmRow {
    int32_t number = 0;
    char parameter[kNameStorage];
    double estimate = 0, stderr_ = 0, t = 0, p = 0, lower_cl = 0, upper_cl = 0;
    double grad = 0, lower_bc = 0, upper_bc = 0;
    // Holds exactly ten characters with no terminator; the texts of active_text have the same
    // width.
    char active[kActiveWidth];
};

// What the four data tables read of the step.
struct ParmView {
    PROCSTATE* ps;
    int32_t n;  // independent parameters
    int32_t N;  // all parameters
    double v;   // half the requested alpha
    double level;
    bool constraints;
    bool statistics;
    bool limits;
    // Missing when statistics is false, so it may only be used as a multiplier after that flag has
    // been checked.
    double z;
};

int name_length(const PROCSTATE* ps, int32_t k) {
    const NAMEREF& r = ps->parm_names[k];
    return r.name == nullptr ? 0 : trimmed_length(r.name, r.length);
}

// Covers the half-open range from..to-1. The result is 0 for an empty range or when every name in
// it is null or blank, a case emit_parameter_matrix handles separately.
int longest_name(const PROCSTATE* ps, int32_t from, int32_t to) {
    int w = 0;
    for (int32_t k = from; k < to; ++k) w = std::max(w, name_length(ps, k));
    return w;
}

// A null array means the quantity was not supplied, so its cells show as missing and callers need
// no test of their own.
double value_at(const double* v, int32_t k) { return v == nullptr ? missing_value() : v[k]; }

ParmView view_of(PROCSTATE* ps) {
    ParmView w{};
    w.ps = ps;
    w.n = ps->indep_parm_count;
    w.N = ps->parm_count;
    w.v = ps->options->values[procopt::kSlotAlpha].value.number;
    // With v = 0.025 this gives (1 - 0.05) * 100 = 95 percent.
    w.level = (1.0 - 2.0 * w.v) * 100.0;
    // Simple bounds, unique variances and mixture constraints are pooled: one of any kind is
    // enough to set the constraints flag.
    const int32_t constraint_count = (ps->bounds != nullptr ? ps->bounds->count : 0) +
                                     ps->unique_variance_count + ps->mixture_constraint_count;
    w.constraints = constraint_count > 0;
    // An allocated standard error array is not enough: the option must be on and the failure flag
    // off, otherwise the statistics columns are left out.
    w.statistics = ps->parm_stderr != nullptr && opt_on(ps->options, procopt::kStdErr) &&
                   !opt_on(ps->options, procopt::kSeFailed);
    // Limits imply statistics, which is what lets fill_statistics use z without a further test.
    w.limits = w.statistics && opt_on(ps->options, procopt::kCi);
    // The lower-tail quantile is negative, so it is negated to give a positive multiplier: v =
    // 0.025 yields about 1.96.
    w.z = w.statistics ? -pelox::numeric::compute_normal_quantile(w.v) : missing_value();
    return w;
}

// A bound at the largest double (of the given side) is absent and shows `.`;
// compared by ratio so that no difference of huge numbers can overflow.
double shown_bound(const double* bounds, int32_t k, double side) {
    if (bounds == nullptr) return missing_value();
    const double b = bounds[k];
    // The side factor turns both cases into one test against a large positive number. A lower
    // bound of -1.797e308 with side -1 gives +1.797e308 and is absent, while a lower bound of -5
    // gives 5 and is shown.
    if (is_missing(b) || side * b >= kAbsentBound * (1.0 - kAbsentBoundTolerance))
        return missing_value();
    return b;
}

// The Parameter column: template variable Namewidth = max(w, 5), display width w.
void parameter_column(ResultsTable& t, ParmRow& row, int w) {
    std::vector<OUTATTR> vars;
    add_template_int(vars, "Namewidth", std::max(w, kMinNamewidth));
    t.chars_column("Parameter", row.parameter, kNameStorage, w, std::move(vars));
}

void common_vars(std::vector<OUTATTR>& vars, const ParmView& w) {
    add_template_text(vars, "clevel",
                      host_make_message_text(msg::kCatalogue, msg::kConfidenceLevelText, w.level));
}

void function_value_var(std::vector<OUTATTR>& vars, const PROCSTATE* ps) {
    add_template_text(
        vars, "FunctionValueText",
        host_make_message_text(msg::kCatalogue, msg::kFunctionValueText, ps->objective_value));
}

// The statistics and limit columns of the tables after the optimization.
void statistics_columns(ResultsTable& t, ParmRow& row, const ParmView& w) {
    // Declared only under the same flags that govern the filling of the row, so a column never
    // appears without values behind it.
    if (w.statistics) {
        t.double_column("StdErr", &row.stderr_);
        t.double_column("tValue", &row.t);
        t.double_column("Probt", &row.p);
    }
    if (w.limits) {
        t.double_column("LowerCL", &row.lower_cl);
        t.double_column("UpperCL", &row.upper_cl);
    }
}

void fill_name(ParmRow& row, const PROCSTATE* ps, int32_t k) {
    const NAMEREF& r = ps->parm_names[k];
    fill_fixed_cell(row.parameter, kNameStorage, r.name, name_length(ps, k));
}

// Reads row.estimate, so the caller must store the estimate of parameter k first.
void fill_statistics(ParmRow& row, const ParmView& w, int32_t k) {
    row.stderr_ = value_at(w.ps->parm_stderr, k);
    const EstimateStatistics s =
        compute_parameter_statistics(w.ps, k, row.estimate, row.stderr_, w.z, w.limits);
    row.t = s.t;
    row.p = s.p;
    // Without limits both fields take the underscore missing value, whatever the statistics call
    // returned.
    row.lower_cl = w.limits ? s.lower : make_missing_underscore();
    row.upper_cl = w.limits ? s.upper : make_missing_underscore();
}

// Every path, including a null code array and an unknown code, returns ten characters, because the
// caller copies kActiveWidth bytes without looking at the length.
const char* active_text(const PROCSTATE* ps, int32_t k) {
    if (ps->active_bound_codes == nullptr) return "          ";
    switch (ps->active_bound_codes[k]) {
        case ACTIVE_LOWER:
            return " Lower BC ";
        case ACTIVE_UPPER:
            return " Upper BC ";
        case ACTIVE_EQUAL:
            return " Equal BC ";
        default:
            return "          ";
    }
}

// The independent parameters, before (final = false) or after the optimization.
void independent_table(const ParmView& w, bool final) {
    PROCSTATE* ps = w.ps;
    // The columns keep pointers into this row, so it is declared before the table and must stay in
    // place until finish.
    ParmRow row{};
    const bool active =
        final && w.constraints && ps->active_constraint_count + ps->active_bound_count > 0;
    // The start table shows bounds whenever the model has constraints, the final table only when
    // at least one is active. With two bounds and none active at the solution, LowerBC and UpperBC
    // appear at the start and are gone from the final table.
    const bool bounds = final ? active : w.constraints;
    // Sent only ahead of the final table of independent parameters; dependent_table sends none of
    // its own.
    if (final) send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    const char* name = final ? "ParameterEstimatesResults" : "ParameterEstimatesStart";
    ResultsTable t(ps, name,
                   host_make_message_text(msg::kCatalogue, final ? msg::kParameterEstimatesLabel
                                                                 : msg::kInitialEstimatesLabel));
    t.int_column("NUMBER", &row.number);
    parameter_column(t, row, longest_name(ps, 0, w.n));
    t.double_column("Estimate", &row.estimate);
    if (final) statistics_columns(t, row, w);
    t.double_column("Grad", &row.grad);
    if (bounds) {
        t.double_column("LowerBC", &row.lower_bc);
        t.double_column("UpperBC", &row.upper_bc);
    }
    if (active) t.chars_column("ActiveBC", row.active, kActiveWidth, kActiveWidth);
    t.end_columns();
    std::vector<OUTATTR> vars;
    function_value_var(vars, ps);
    common_vars(vars, w);
    if (final && w.statistics) add_untested_parameter_footnotes(vars, ps);
    t.bind(std::move(vars));
    for (int32_t k = 0; k < w.n; ++k) {
        row.number = k + 1;
        fill_name(row, ps, k);
        row.estimate = value_at(ps->parm_values, k);
        if (final && w.statistics) fill_statistics(row, w, k);
        row.grad = value_at(ps->gradient_buffer, k);
        // Filled on every row, whether or not the bound columns were declared above.
        row.lower_bc = shown_bound(ps->lower_bounds, k, -1.0);
        row.upper_bc = shown_bound(ps->upper_bounds, k, 1.0);
        std::memcpy(row.active, active_text(ps, k), kActiveWidth);
        t.row();
    }
    t.finish();
}

// The dependent parameters n .. N-1, numbered after the independent ones.
void dependent_table(const ParmView& w, bool final) {
    PROCSTATE* ps = w.ps;
    ParmRow row{};
    const char* name = final ? "DependParmsResults" : "DependParmsStart";
    ResultsTable t(ps, name,
                   host_make_message_text(
                       msg::kCatalogue, final ? msg::kDependResultsLabel : msg::kDependStartLabel));
    t.int_column("NUMBER", &row.number);
    parameter_column(t, row, longest_name(ps, w.n, w.N));
    t.double_column("Estimate", &row.estimate);
    if (final) statistics_columns(t, row, w);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_int(vars, "ndep", w.N - w.n);
    common_vars(vars, w);
    t.bind(std::move(vars));
    for (int32_t k = w.n; k < w.N; ++k) {
        // Numbers continue from the first table: with n = 5 and N = 7 the rows are 6 and 7, and
        // ndep is 2.
        row.number = k + 1;
        fill_name(row, ps, k);
        row.estimate = value_at(ps->parm_values, k);
        if (final && w.statistics) fill_statistics(row, w, k);
        t.row();
    }
    t.finish();
}

// Both tables work from one view, so they agree on level and columns. A group without parameters
// produces no table at all.
void print_parameter_tables(PROCSTATE* ps, bool final) {
    if (ps == nullptr || ps->output_manager == nullptr) return;
    const ParmView w = view_of(ps);
    if (w.n > 0) independent_table(w, final);
    if (w.N > w.n) dependent_table(w, final);
}

// The packed matrix of the first m parameters, labelled by their names;
// false when the labels could not be had.
bool emit_parameter_matrix(const PROCSTATE* ps, const double* matrix, int32_t m, const char* name,
                           int label) {
    // Having nothing to print counts as success; false is returned only when the label buffer
    // cannot be allocated.
    if (ps->output_manager == nullptr || matrix == nullptr || m <= 0) return true;
    const int w = longest_name(ps, 0, m);
    int32_t pool = 0;
    char* labels = nullptr;
    // When all names are blank no buffer is taken, and the matrix goes out with null labels of
    // width 0.
    if (w > 0) {
        // One block holds m labels of w characters each, without separators: with w = 4, label 2
        // starts at offset 8. The cast makes the size a 64-bit product, so many long names cannot
        // overflow it.
        labels = pool_array_or_null<char>(TASKMEM, static_cast<int64_t>(m) * w, kSite, &pool);
        if (labels == nullptr) return false;
        for (int32_t k = 0; k < m; ++k)
            fill_fixed_cell(labels + static_cast<size_t>(k) * w, w, ps->parm_names[k].name,
                            name_length(ps, k));
    }
    // Kept in a named variable because the attribute list takes its c_str() pointer, which must
    // stay valid through send_output.
    const std::string templ = std::string("Vetr.Pelox.") + name;
    // The field follows the longest name within 9 to 17: a width of 4 gives 9, 12 stays 12, and 20
    // is cut to 17.
    const int field = std::min(std::max(w, kMinFieldWidth), kMaxFieldWidth);
    // The matrix is square over one set of parameters, so the same buffer labels both rows and
    // columns.
    OUTATTR a[] = {out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()),
                   out_attr_literal(OUTATTR_NAME, name),
                   out_attr_message(OUTATTR_LABEL, label),
                   out_attr_doubles(OUTATTR_MATRIX_DATA, matrix),
                   out_attr_int(OUTATTR_NROWS, m),
                   out_attr_int(OUTATTR_NCOLS, m),
                   out_attr_chars(OUTATTR_ROW_LABELS, labels),
                   out_attr_int(OUTATTR_ROW_LABEL_WIDTH, w),
                   out_attr_chars(OUTATTR_COL_LABELS, labels),
                   out_attr_int(OUTATTR_COL_LABEL_WIDTH, w),
                   out_attr_counted(OUTATTR_MATRIX_SHAPE, "sf", 2),
                   out_attr_int(OUTATTR_FIELD_WIDTH, field),
                   out_attr_int(OUTATTR_OPTION_280, 1),
                   out_attr_int(OUTATTR_FIELD_WIDTH, 0)};
    send_output(ps->output_manager, OUT_EMIT_MATRIX, static_cast<int32_t>(sizeof a / sizeof a[0]),
                a);
    // Released only after send_output, since the attributes point into this buffer. A null pointer
    // means nothing was allocated.
    if (labels != nullptr) pmemfre(TASKMEM, &pool);
    return true;
}

}  // namespace

void print_start_parameter_estimates(PROCSTATE* ps) { print_parameter_tables(ps, false); }

void print_final_parameter_estimates(PROCSTATE* ps) { print_parameter_tables(ps, true); }

// Spans all parameters, dependent ones included, so the matrix must be laid out for parm_count,
// not for the independent count. A null step counts as success.
bool print_cov_parm_matrix(PROCSTATE* ps, const double* matrix) {
    return ps == nullptr ||
           emit_parameter_matrix(ps, matrix, ps->parm_count, "CovParm", msg::kCovParmLabel);
}

// Spans only the independent parameters, unlike the covariance matrix above.
bool print_information_matrix(PROCSTATE* ps, const double* matrix) {
    return ps == nullptr || emit_parameter_matrix(ps, matrix, ps->indep_parm_count, "Information",
                                                  msg::kInformationLabel);
}

}  // namespace pelox::output
