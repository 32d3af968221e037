// The parametric-function table (TESTFUNC) and the simultaneous-test table
// (SIMTESTS): delta-method standard errors of functions of the parameters
// and the Wald chi-squares of groups of them.
#include "output/estimates/parm_function_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "evaluate/parm_functions.h"
#include "evaluate/program_dependents.h"
#include "host/message_numbers.h"
#include "numeric/gamma_chisq.h"
#include "output/estimates/estimate_statistics.h"

using namespace pelox::evaluate;
using namespace pelox::core;

namespace pelox::output {

namespace {

// Prints one table of single parameter functions and one of joint tests, where each test row is
// followed by rows for its member functions. Both printers refresh the program functions, take the
// shared settings, register local cells as columns and then rewrite those cells for each row. A
// function's value and variance come from compute_parm_function_variance, and its standard error,
// chi-square, p value and limits are derived from them. Results that cannot be given are shown as
// differing missing values, depending on the cause.
constexpr int kNameStorage = 32;
constexpr int kMinNameWidth = 10;
// At or below this variance the square root is not formed.
constexpr double kSmallestVariance = 1.491668147e-154;
// The smallest normal double, the scale below which a chi-square f^2 / v
// would overflow.
constexpr double kTinyScale = 2.225073858507202e-308;

// Capped at the 32 characters of a name cell, so the same length serves for both column widths and
// copying.
int name_length(const NAMEREF& n) {
    return n.name != nullptr ? std::min(trimmed_length(n.name, n.length), kNameStorage) : 0;
}

int longest_name(const NAMEREF* names, int32_t count) {
    int w = 0;
    for (int32_t k = 0; k < count; ++k) w = std::max(w, name_length(names[k]));
    return w;
}

void put_name(char* cell, const NAMEREF& n) {
    fill_fixed_cell(cell, kNameStorage, n.name, name_length(n));
}

// The template variable has a floor of 10 while the column keeps the true width: a longest name of
// 4 gives Namewidth 10 and a column of 4.
void name_column(ResultsTable& table, const char* title, char* cell, int longest) {
    std::vector<OUTATTR> vars;
    add_template_int(vars, "Namewidth", std::max(longest, kMinNameWidth));
    table.chars_column(title, cell, kNameStorage, longest, std::move(vars));
}

// Binds the confidence level and, when a function of the table depends on
// a parameter that reaches nothing (and so is shown without statistics),
// the footnote that says why.
void bind_with_level(ResultsTable& table, const ParmFunctionSettings& s, bool unreached) {
    std::vector<OUTATTR> vars;
    add_template_text(vars, "clevel",
                      host_make_message_text(msg::kCatalogue, msg::kConfidenceLevelText, s.level));
    // Without statistics no row had any withheld, so there is nothing for the footnote to explain.
    if (s.statistics && unreached) add_unreached_footer(vars);
    table.bind(std::move(vars));
}

// Whether one of the items (names with their codes, and their indices)
// depends on a parameter that reaches nothing.
bool any_depends_on_unreached(const PROCSTATE* ps, const NAMEREF* names, const int32_t* map,
                              int32_t count) {
    // Stops at the first hit. Without a map the index passed is -1, the same convention the row
    // loops use.
    for (int32_t k = 0; k < count; ++k)
        if (depends_on_unreached(ps, names[k].index, map != nullptr ? map[k] : -1)) return true;
    return false;
}

// The standard error of a TESTFUNC function: a variance too small for its
// square root is shown as it is.
double function_stderr(double v) {
    // A missing variance is returned unchanged, so its kind of missing survives, whereas a
    // negative one becomes plain missing.
    if (is_missing(v)) return v;
    if (v < 0.0) return missing_value();
    return v > kSmallestVariance ? std::sqrt(v) : v;
}

double chisq_upper(double chisq, int32_t df) {
    // Only a missing chi-square of kind 1 is carried into the p column; every other kind becomes
    // plain missing.
    if (is_missing(chisq)) return decode_missing_kind(chisq) == 1 ? chisq : missing_value();
    return pelox::numeric::compute_chisq_upper_prob(chisq, df);
}

// One instance serves both test rows and function rows, so each kind of row must overwrite or
// blank what the other left behind.
struct SimRow {
    char test[kNameStorage];
    char function[kNameStorage];
    double value = 0.0;
    int32_t df = 0;
    double chisq = 0.0;
    double p = 0.0;
    double lower = 0.0;
    double upper = 0.0;
};

// One function row of a simultaneous test.
void fill_function_row(const PROCSTATE* ps, const ParmFunctionSettings& s, int32_t k, SimRow& row) {
    // For a function the index field holds its item code; in simtests_tests the same field holds
    // the end of a test's range.
    const int32_t code = ps->simtests_funcs[k].index;
    const int32_t index = ps->simtests_map != nullptr ? ps->simtests_map[k] : -1;
    put_name(row.function, ps->simtests_funcs[k]);
    double value = missing_value();
    const double v = compute_parm_function_variance(ps, &value, ps->parm_covariance, code, index,
                                                    s.statistics ? 1 : 0);
    row.value = value;
    row.lower = row.upper = make_missing_underscore();
    // The df, chi-square and p fields stay untouched here, as their columns are not declared
    // without statistics.
    if (!s.statistics) return;
    // A single function is a test with one degree of freedom, or none when it has no variance or
    // no value.
    row.df = item_without_variance(code) || is_missing(value) ? 0 : 1;
    // A constant has nothing to test, so it shows underscore missing values; its limits already
    // hold them from above.
    if (item_is_constant(code)) {
        row.chisq = row.p = make_missing_underscore();
        return;
    }
    // The value stays visible, but everything that rests on the variance is withheld as plain
    // missing.
    if (depends_on_unreached(ps, code, index)) {
        row.chisq = row.p = row.lower = row.upper = missing_value();
        return;
    }
    double se = 0.0;
    bool chisq_set = false;
    if (!is_missing(v) && v < 0.0) {
        row.chisq = missing_value();
        se = missing_value();
        // Keeps the block below from treating the negative variance as an ordinary one.
        chisq_set = true;
    } else if (is_missing(v)) {
        se = missing_value();
    } else {
        // A tiny variance gives a standard error of 0 here, while function_stderr returns the
        // variance itself: 1e-200 becomes 0 in this table and stays 1e-200 in the other.
        se = v > kSmallestVariance ? std::sqrt(v) : 0.0;
    }
    if (!chisq_set) {
        if (is_missing(v) || is_missing(value)) {
            row.chisq = missing_value();
        } else if (v > value * (value * kTinyScale)) {
            // Divides before multiplying for the same reason: value 3 with variance 4 gives 3 *
            // 0.75 = 2.25.
            row.chisq = value * (value / v);
        } else if (v == 0.0) {
            // A variance of exactly zero, even with a zero value, is marked .I; a positive one too
            // small for the quotient falls through to plain missing.
            row.chisq = make_missing_i();
        } else {
            row.chisq = missing_value();
        }
    }
    row.p = chisq_upper(row.chisq, row.df);
    const EstimateStatistics st = parm_function_statistics(value, se, s.z);
    row.lower = st.lower;
    row.upper = st.upper;
}

}  // namespace

// Neither table has a "Label" (or "TestLabel") column: a label would come
// from the function's programming-statement symbol, and no statement gives
// such a symbol one, so the column would always be blank.
void print_parm_func(PROCSTATE* ps) {
    if (ps == nullptr || ps->testfunc_count <= 0 || ps->testfunc_names == nullptr) return;
    refresh_program_functions(ps);
    const ParmFunctionSettings s = parm_function_settings(ps, true);
    char name[kNameStorage];
    // The table holds the addresses of these locals, so they must remain in scope until finish.
    double estimate = 0.0, stderr_ = 0.0, t = 0.0, p = 0.0, lower = 0.0, upper = 0.0;
    std::memset(name, ' ', sizeof name);
    ResultsTable table(ps, "ParmFunc",
                       host_make_message_text(msg::kCatalogue, msg::kParmFuncLabel));
    name_column(table, "ParmFunc", name, longest_name(ps->testfunc_names, ps->testfunc_count));
    add_estimate_columns(&estimate, &stderr_, &t, &p, &lower, &upper, nullptr, 0, 0, s.level,
                         s.statistics ? 0 : 1, s.limits ? 1 : 0, s.statistics ? 1 : 0,
                         table.handle());
    table.end_columns();
    bind_with_level(
        table, s,
        any_depends_on_unreached(ps, ps->testfunc_names, ps->testfunc_map, ps->testfunc_count));
    for (int32_t k = 0; k < ps->testfunc_count; ++k) {
        put_name(name, ps->testfunc_names[k]);
        const int32_t code = ps->testfunc_names[k].index;
        const int32_t index = ps->testfunc_map != nullptr ? ps->testfunc_map[k] : -1;
        // Reset on each row so that the previous function's estimate cannot linger if the call
        // leaves it unset.
        estimate = missing_value();
        const double v = compute_parm_function_variance(ps, &estimate, ps->parm_covariance, code,
                                                        index, s.statistics ? 1 : 0);
        if (s.statistics && !item_is_constant(code)) {
            // A missing standard error is passed on to the statistics call, so an unreached
            // parameter needs no separate branch for t, p and limits.
            stderr_ = depends_on_unreached(ps, code, index) ? missing_value() : function_stderr(v);
            const EstimateStatistics st = parm_function_statistics(estimate, stderr_, s.z);
            t = st.t;
            p = st.p;
            lower = st.lower;
            upper = st.upper;
        } else {
            stderr_ = t = p = lower = upper = make_missing_underscore();
        }
        table.row();
    }
    table.finish();
}

void print_sim_test(PROCSTATE* ps) {
    if (ps == nullptr || ps->simtests_count <= 0 || ps->simtests_tests == nullptr) return;
    refresh_program_functions(ps);
    const ParmFunctionSettings s = parm_function_settings(ps, true);
    SimRow row;
    std::memset(row.test, ' ', sizeof row.test);
    std::memset(row.function, ' ', sizeof row.function);
    // Each test's index is a running end position, so the last one is the total number of
    // functions. Tests of 2 and 3 functions have indices 2 and 5, which gives 5.
    const int32_t function_count = ps->simtests_tests[ps->simtests_count - 1].index;
    ResultsTable table(ps, "SimTest", host_make_message_text(msg::kCatalogue, msg::kSimTestLabel));
    name_column(table, "SimTest", row.test, longest_name(ps->simtests_tests, ps->simtests_count));
    name_column(table, "ParmFunc", row.function, longest_name(ps->simtests_funcs, function_count));
    table.double_column("FuncVal", &row.value);
    if (s.statistics) {
        table.int_column("Df", &row.df);
        table.double_column("ChiSq", &row.chisq);
        table.double_column("pValue", &row.p);
    }
    // Only the limits are requested here; the null pointers leave out the estimate, its standard
    // error, t and p.
    add_estimate_columns(nullptr, nullptr, nullptr, nullptr, &row.lower, &row.upper, nullptr, 0, 0,
                         s.level, s.statistics ? 0 : 1, s.limits ? 1 : 0, 0, table.handle());
    table.end_columns();
    bind_with_level(
        table, s,
        any_depends_on_unreached(ps, ps->simtests_funcs, ps->simtests_map, function_count));
    int32_t first = 0;
    for (int32_t i = 0; i < ps->simtests_count; ++i) {
        const NAMEREF& test = ps->simtests_tests[i];
        put_name(row.test, test);
        // The last function row of the previous test left its name and numbers in the row; a test
        // row has no function, value or limits.
        std::memset(row.function, ' ', sizeof row.function);
        row.value = row.lower = row.upper = make_missing_underscore();
        if (s.statistics) {
            int32_t df = 0;
            double chisq = missing_value();
            const int32_t outcome = compute_simultaneous_test(ps, &df, &chisq, i);
            // A singular test loses its degrees of freedom and is reported by name, while an
            // undetermined one keeps the df it was given.
            if (outcome == SIMTEST_SINGULAR) {
                df = 0;
                chisq = missing_value();
                // The length is passed explicitly, so the text does not depend on a terminator or
                // include trailing blanks.
                host_emit_message(msg::kCatalogue, msg::kSingularTest,
                                  std::string(test.name, static_cast<size_t>(name_length(test))));
            } else if (outcome == SIMTEST_UNDETERMINED) {
                chisq = missing_value();
            } else if (df == 0) {
                // No degrees of freedom and no failure means there was nothing to test, which is
                // marked differently from a test that failed.
                chisq = make_missing_underscore();
            }
            row.df = df;
            row.chisq = chisq;
            // Whenever df is 0 the chi-square is already missing, so no probability is computed
            // with zero degrees of freedom.
            row.p = chisq_upper(chisq, df);
        }
        table.row();
        // Runs over this test's slice of the shared function list. With indices 2 and 5 the first
        // test takes items 0 and 1, the second 2 to 4. The test name stays in the row throughout.
        for (int32_t k = first; k < test.index; ++k) {
            fill_function_row(ps, s, k, row);
            table.row();
        }
        // The start never moves back, so an index smaller than an earlier one yields no function
        // rows instead of repeating some.
        first = std::max(first, test.index);
    }
    table.finish();
}

}  // namespace pelox::output
