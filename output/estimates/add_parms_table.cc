// The additional-parameter table: the names of the PARAMETERS statements
// with their values and, after estimation, standard errors, t and p values
// and confidence limits.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "evaluate/parm_functions.h"
#include "evaluate/program_dependents.h"
#include "host/message_numbers.h"
#include "numeric/normal_dist.h"
#include "output/estimates/estimate_statistics.h"
#include "output/estimates/parm_function_tables.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr int kNameStorage = 32;
constexpr int kUnderscoreKind = 1;
constexpr double kDefaultHalfAlpha = 0.025;
// A variance at or below this has a square root that underflows to
// nothing worth showing: the standard error is then 0.
constexpr double kSmallestVariance = 1.491668147e-154;
// Code of a function computed by the programming statements.
constexpr int32_t kProgramFunction = -11;

double half_alpha(const PROCSTATE* ps) {
    if (ps->options == nullptr || ps->options->values == nullptr) return kDefaultHalfAlpha;
    const double v = ps->options->values[procopt::kSlotAlpha].value.number;
    if (is_missing(v) || !(v > 0.0 && v < 0.5)) return kDefaultHalfAlpha;
    return v;
}

// The cells of the one row being printed. The table columns are bound to the addresses of these
// fields, so a single Row is refilled for each line of the table and has to outlive the table's
// use of it.
struct Row {
    int32_t spec_type = 0;
    char name[kNameStorage];
    double estimate = 0.0;
    double stderr_ = 0.0;
    double t = 0.0;
    double p = 0.0;
    double lower = 0.0;
    double upper = 0.0;
};

// The standard error from a delta-method variance.
double stderr_from_variance(double v) {
    // A missing variance is returned as it is, which keeps its kind of missing value; a negative
    // one has no square root and becomes an ordinary missing value.
    if (is_missing(v)) return v;
    if (v < 0.0) return missing_value();
    return v > kSmallestVariance ? std::sqrt(v) : 0.0;
}

// Overwrites each field of the shared row for entry k, so nothing of the previous entry shows
// through. Parameters and dependents take stored values; other codes are computed as functions of
// the parameters.
void fill_row(const PROCSTATE* ps, const ParmFunctionSettings& s, int32_t k, Row& row) {
    const int32_t code = ps->parameters_names[k].index;
    // Without a map the index is -1, which fails the range test below and makes a parameter's or
    // dependent's estimate missing instead of reading outside parm_values.
    const int32_t index = ps->parameters_map != nullptr ? ps->parameters_map[k] : -1;
    row.spec_type = code == kProgramFunction ? PARMITEM_DEPENDENT : code;
    const NAMEREF& n = ps->parameters_names[k];
    fill_fixed_cell(row.name, kNameStorage, n.name,
                    n.name != nullptr ? trimmed_length(n.name, n.length) : 0);
    row.stderr_ = make_missing_underscore();
    if (code == PARMITEM_PARAMETER || code == PARMITEM_DEPENDENT) {
        const bool known = index >= 0 && index < ps->parm_count && ps->parm_values != nullptr;
        row.estimate = known ? ps->parm_values[index] : missing_value();
        if (s.statistics) row.stderr_ = known ? ps->parm_stderr[index] : missing_value();
    } else {
        double value = missing_value();
        // One call delivers two results: the variance as its return value and the function's value
        // through the pointer. The value starts as missing in case the call does not set it.
        const double v = compute_parm_function_variance(ps, &value, ps->parm_covariance, code,
                                                        index, s.statistics ? 1 : 0);
        row.estimate = value;
        if (s.statistics)
            row.stderr_ =
                depends_on_unreached(ps, code, index) ? missing_value() : stderr_from_variance(v);
    }
    if (s.statistics && !item_is_constant(code)) {
        EstimateStatistics st = parm_function_statistics(row.estimate, row.stderr_, s.z);
        // For a parameter held at a bound the test is withdrawn, but its standard error and
        // confidence limits are still shown.
        if (code == PARMITEM_PARAMETER && held_at_bound(ps, index)) st.t = st.p = missing_value();
        row.t = st.t;
        row.p = st.p;
        row.lower = st.lower;
        row.upper = st.upper;
    } else {
        // Without statistics, or for a constant the run does not estimate:
        // no standard error, test or limits, as for a fixed value.
        row.stderr_ = row.t = row.p = row.lower = row.upper = make_missing_underscore();
    }
}

// The list order, or grouped by kind when specifications are ordered:
// independent parameters, then dependent ones and computed functions, then
// the other quantities of the programming statements.
std::vector<int32_t> row_order(const PROCSTATE* ps) {
    std::vector<int32_t> order;
    const bool grouped = ps->options != nullptr && (opt_on(ps->options, procopt::kOrderSpec) ||
                                                    opt_on(ps->options, procopt::kOrderAll));
    if (!grouped) {
        for (int32_t k = 0; k < ps->parameters_count; ++k) order.push_back(k);
        return order;
    }
    // Each pass walks the whole list and appends the matching entries, so entries of one kind keep
    // their list order. With codes parameter, program function, parameter, the result is 0, 2, 1.
    auto pass = [&](auto belongs) {
        for (int32_t k = 0; k < ps->parameters_count; ++k) {
            if (belongs(ps->parameters_names[k].index)) order.push_back(k);
        }
    };
    pass([](int32_t c) { return c == PARMITEM_PARAMETER; });
    pass([](int32_t c) { return c == PARMITEM_DEPENDENT || c == kProgramFunction; });
    pass([](int32_t c) { return c == PARMITEM_PARAMETERS_NAME; });
    return order;
}

}  // namespace

// Statistics require the estimates phase, stored standard errors and covariances, the standard
// error option, and no recorded failure of the standard errors. Limits in turn require statistics.
// fill_row reads parm_stderr without a null test because s.statistics already implies that it is
// set.
ParmFunctionSettings parm_function_settings(const PROCSTATE* ps, bool estimates_phase) {
    ParmFunctionSettings s{};
    s.statistics = estimates_phase && ps->parm_stderr != nullptr && ps->options != nullptr &&
                   opt_on(ps->options, procopt::kStdErr) &&
                   !opt_on(ps->options, procopt::kSeFailed) && ps->parm_covariance != nullptr;
    s.limits = s.statistics && opt_on(ps->options, procopt::kCi);
    const double a = half_alpha(ps);
    // With a = 0.025 the level is (1 - 0.025 - 0.025) * 100 = 95, and z is the negated lower
    // quantile, about 1.96.
    s.level = (1.0 - a - a) * 100.0;
    s.z = s.statistics ? -pelox::numeric::compute_normal_quantile(a) : missing_value();
    return s;
}

// Makes p follow t: if t is missing for a reason other than the underscore kind, p becomes an
// ordinary missing value. The underscore kind marks cells that do not apply and keeps the p
// already computed. The kind is decoded only after t is known to be missing.
EstimateStatistics parm_function_statistics(double e, double s, double z) {
    EstimateStatistics st = compute_estimate_statistics(e, s, z, true);
    if (is_missing(st.t) && decode_missing_kind(st.t) != kUnderscoreKind) st.p = missing_value();
    return st;
}

void print_add_parms(PROCSTATE* ps, ResultsPhase phase) {
    if (ps == nullptr || ps->parameters_count <= 0 || ps->parameters_names == nullptr) return;
    // Comes before the settings and the rows are worked out, since those read their values from
    // ps.
    if (phase == RESULTS_ESTIMATES) refresh_program_functions(ps);
    const ParmFunctionSettings s = parm_function_settings(ps, phase == RESULTS_ESTIMATES);
    const char* name = phase == RESULTS_ESTIMATES ? "AddParms" : "AddParmsInit";
    Row row;
    // Row gives name no initial value, so it is blanked before its address is handed to the table.
    std::memset(row.name, ' ', sizeof row.name);
    int longest = 0;
    // The name column is sized before any row is written, so the longest name is needed up front;
    // null names count as length 0.
    for (int32_t k = 0; k < ps->parameters_count; ++k) {
        const NAMEREF& n = ps->parameters_names[k];
        if (n.name != nullptr) longest = std::max(longest, trimmed_length(n.name, n.length));
    }
    ResultsTable table(ps, name, host_make_message_text(msg::kCatalogue, msg::kAddParmsLabel));
    table.int_column("SpecType", &row.spec_type);
    // Registers the addresses of the row's fields. The flags derived from s must agree with
    // fill_row, which puts underscore missing values in the statistics cells when s.statistics is
    // off.
    add_estimate_columns(&row.estimate, &row.stderr_, &row.t, &row.p, &row.lower, &row.upper,
                         row.name, longest, 1, s.level, s.statistics ? 0 : 1, s.limits ? 1 : 0,
                         s.statistics ? 1 : 0, table.handle());
    table.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "clevel",
                      host_make_message_text(msg::kCatalogue, msg::kConfidenceLevelText, s.level));
    if (s.statistics && phase == RESULTS_ESTIMATES) add_untested_parameter_footnotes(vars, ps);
    table.bind(std::move(vars));
    // fill_row has to run before table.row(), which emits whatever the bound fields hold at that
    // moment.
    for (int32_t k : row_order(ps)) {
        fill_row(ps, s, k, row);
        table.row();
    }
    table.finish();
}

}  // namespace pelox::output
