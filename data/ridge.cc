// RIDGE= on a group's covariance matrix: a given factor on the variances, or
// without a value, rounds of ridging until the matrix (in correlation form)
// is positive definite.
#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "data/fiml_available_cases.h"
#include "data/group_data.h"
#include "host/message_numbers.h"
#include "numeric/smallest_eigenvalue.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "zma/zma.h"

using pelox::core::host_emit_message;
using pelox::numeric::smallest_eigenvalue_packed;
using pelox::zma::zma_get_element;
using pelox::zma::zma_update_element;

namespace pelox::data {

using namespace procopt;
using namespace pelox;

namespace {

constexpr double kNegligibleRidge = 1.491668147e-154;
constexpr double kTargetEigenvalue = 0.001;
// The ridge step also adds a sliver proportional to the step itself, so
// that a zero variance still moves.
constexpr double kStepSliver = 1e-8;
constexpr int kMaxRounds = 5;

// The roots of the variances of the leading p×p block before any ridge (1
// for a variance that is not positive): the ridge judges the matrix with
// each variable divided by its root, its correlation form, so that whether
// it needs a ridge and how large a step is do not depend on the variables'
// units (for variances of 1 they are those of the matrix as it stands).
std::vector<double> variance_roots(int m, int p) {
    std::vector<double> root(static_cast<size_t>(p), 1.0);
    for (int i = 0; i < p; ++i) {
        const double v = zma_get_element(&current_procstate()->zma, m, i, i);
        if (std::isfinite(v) && std::isgreater(v, 0.0)) root[i] = std::sqrt(v);
    }
    return root;
}

// The smallest eigenvalue of the leading p×p block divided by the roots;
// false when none found.
bool smallest_eigenvalue(int m, int p, const std::vector<double>& root, double* lambda) {
    std::vector<double> a(packed_size(p));
    for (int i = 0, pos = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j, ++pos)
            a[pos] = zma_get_element(&current_procstate()->zma, m, i, j) / root[i] / root[j];
    return smallest_eigenvalue_packed(p, a.data(), lambda);
}

double ridge_step(double lambda) {
    if (lambda < 0.0) return kTargetEigenvalue - lambda;
    if (lambda < kTargetEigenvalue) return kTargetEigenvalue;
    return 0.0;
}

// Outcome of ridge_rounds when the first eigenvalue search fails or the
// matrix needs no ridge: nothing was changed.
constexpr int kNoRidge = 2;

// Rounds of the automatic ridge on the leading p×p block of matrix m: add
// h·(|a_ii| + 1e-8·h·r_i²) to each variance, h from the smallest eigenvalue
// of its correlation form and r_i the root of the variance before the first
// round (variance_roots), until a search finds no further step (-1) or
// after five rounds (0).
// *accumulated receives the sum of the steps.  kNoRidge when the first
// search fails or gives no step.
int ridge_rounds(int m, int p, double* accumulated) {
    const std::vector<double> root = variance_roots(m, p);
    double lambda = 0.0;
    if (!smallest_eigenvalue(m, p, root, &lambda)) return kNoRidge;
    double h = ridge_step(lambda);
    if (h == 0.0) return kNoRidge;
    *accumulated = h;
    for (int round = 1;; ++round) {
        for (int i = 0; i < p; ++i) {
            const double a = zma_get_element(&current_procstate()->zma, m, i, i);
            zma_update_element(m, i, i, '+',
                               h * (std::fabs(a) + kStepSliver * h * root[i] * root[i]));
        }
        if (round == kMaxRounds) return 0;
        if (!smallest_eigenvalue(m, p, root, &lambda) || (h = ridge_step(lambda)) <= 0.0) return -1;
        *accumulated += h;
    }
}

}  // namespace

int auto_ridge(GROUPREC* g) {
    double c = 0.0;
    const int result = ridge_rounds(g->moment_matrix, g->nvar, &c);
    return result == kNoRidge ? 0 : result;
}

int apply_ridge(const PROCSTATE* ps, GROUPREC* g, int* ridge_gls_flag, bool input_weight) {
    STMTNODE* node = g->node;
    if (!opt_on(node, kRidge)) return 0;
    const int p = g->nvar;
    const int m = g->moment_matrix;
    const OPTSLOT& slot = node->values[kSlotRidge];
    int result = 0;
    if (slot.given && !is_missing(slot.value.number)) {
        const double r = slot.value.number;
        if (std::fabs(r) <= kNegligibleRidge) return 0;
        for (int i = 0; i < p; ++i) zma_update_element(m, i, i, '*', 1.0 + r);
        host_emit_message(msg::kCatalogue, msg::kRidgeFactor, g->title_len, g->title, 1.0 + r);
        result = -1;
    } else {
        double c = 0.0;
        result = ridge_rounds(m, p, &c);
        if (result == kNoRidge) return 0;
        host_emit_message(msg::kCatalogue, msg::kAutoRidge, g->title_len, g->title, 1.0 + c);
    }
    if (result == -1 && (ps->method == METHOD_GLS || ps->method == METHOD_LSGLS) && !input_weight) {
        host_emit_message(msg::kCatalogue, msg::kRidgeIsWeight, g->title_len, g->title);
        *ridge_gls_flag = 1;
    }
    return result;
}

}  // namespace pelox::data
