// Simultaneous Wald tests: W = f' V^-1 f over the functions of one test.
#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "evaluate/parm_functions.h"
#include "numeric/cholesky_packed.h"
#include "numeric/machine_constants.h"
#include "packed_index.h"
#include "proc_options.h"
#include "procstate.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// Computes one simultaneous Wald test from the functions listed for it. Functions whose code
// passes this filter are gathered first. Their covariances and values then fill a packed matrix
// and a vector, the matrix is inverted in place, and the quadratic form is summed from the
// inverse. What the filter drops adds no row and no degree of freedom.
bool enters(int32_t code) {
    return code != PARMITEM_UNKNOWN && code != PARMITEM_PARAMETERS_NAME &&
           code != PARMITEM_PROGRAM_CONSTANT;
}

}  // namespace

const char* sim_test_outcome_name(int32_t outcome) {
    switch (outcome) {
        case SIMTEST_DONE:
            return "done";
        case SIMTEST_SINGULAR:
            return "singular";
        case SIMTEST_UNDETERMINED:
            return "depends on a parameter that reaches nothing";
        default:
            return "unknown simultaneous-test outcome";
    }
}

int32_t compute_simultaneous_test(const PROCSTATE* ps, int32_t* df, double* chisq, int32_t test) {
    if (test < 0) return SIMTEST_DONE;
    // Each test's index is the exclusive end of its functions, and a test starts where the one
    // before it ends. With ends 3 and 5, test 1 covers functions 3 and 4.
    const int32_t first = test == 0 ? 0 : ps->simtests_tests[test - 1].index;
    const int32_t end = ps->simtests_tests[test].index;
    std::vector<int32_t> in;
    for (int32_t k = first; k < end; ++k) {
        if (enters(ps->simtests_funcs[k].index)) in.push_back(k);
    }
    const int32_t n = static_cast<int32_t>(in.size());
    *df = n;
    *chisq = missing_value();
    // The statistic was set to missing above, so an empty, undetermined or singular test leaves it
    // missing, while *df already holds the count.
    if (n == 0) return SIMTEST_DONE;
    for (int32_t k : in)
        if (depends_on_unreached(ps, ps->simtests_funcs[k].index, ps->simtests_map[k]))
            return SIMTEST_UNDETERMINED;
    // The packed V (row i: Cov(f_j, f_i) for j < i, then Var(f_i)), then f.
    std::vector<double> v(packed_size(n), 0.0), f(n, 0.0);
    const double* cov = ps->parm_covariance;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t ci = ps->simtests_funcs[in[i]].index, xi = ps->simtests_map[in[i]];
        for (int32_t j = 0; j < i; ++j) {
            const double c = compute_parm_function_covariance(
                ps, cov, ps->simtests_funcs[in[j]].index, ci, ps->simtests_map[in[j]], xi);
            v[packed_index(i, j)] = is_missing(c) ? 0.0 : c;
        }
        double value = 0.0;
        // One call gives both the variance and, through `value`, the function's value that goes
        // into f.
        const double var = compute_parm_function_variance(ps, &value, cov, ci, xi, 1);
        v[packed_index(i, i)] = is_missing(var) ? 0.0 : var;
        f[i] = value;
    }
    double tol =
        ps->options != nullptr ? ps->options->values[procopt::kSlotSingular].value.number : 0.0;
    // A zero, negative or NaN option value fails this comparison and takes the default tolerance.
    if (!std::isgreater(tol, 0.0)) tol = pelox::numeric::kSqrtUnitRoundoff;
    // The functions carry units of their own (a product of paths, a
    // variance): V is judged singular on its correlation form.
    double det[2];
    if (pelox::numeric::invert_packed_spd_scaled(n, tol, det, v.data()) != 0)
        return SIMTEST_SINGULAR;
    double w = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (int32_t k = 0; k < j; ++k) s += v[packed_index(j, k)] * f[k];
        // Each off-diagonal element stands for two, hence the factor 2. With f = (1, 2) and the
        // packed inverse 2, 0.5, 1, the steps add 2 and then 2 * (1 + 2) = 6, so W is 8.
        w += f[j] * (2.0 * s + v[packed_index(j, j)] * f[j]);
    }
    *chisq = w;
    return SIMTEST_DONE;
}

}  // namespace pelox::evaluate
