// Start values of error variances and covariances from the residuals the
// path coefficients imply, and of the covariances of independent variables
// straight from the working moment matrix.
#include <cmath>

#include "packed_index.h"
#include "start/start_methods.h"
#include "start/start_support.h"
#include "start/unit_scale.h"

using pelox::core::memory_request_too_large;

namespace pelox::start {

using namespace startwork;

namespace {

// Floors of the proposals, as fractions of the variables' own variances so
// that a variable in tiny or huge units is floored in proportion.
constexpr double kMinVariance = 0.01;
constexpr double kMinCovariance = 0.001;

// The variance that sets the floors of variable v's proposals: its element
// in the working moment matrix, or 1 when that is missing or not positive.
double reference_variance(const double* moments, int32_t position) {
    const double d = moments[packed_index(position, position)];
    return !is_missing(d) && std::isgreater(d, 0.0) ? d : 1.0;
}

}  // namespace

bool startwork::residual_weights(const RAMFORM& f, int32_t v, const int32_t* positions,
                                 const double* working, double* w, int32_t n) {
    for (int32_t i = 0; i < n; ++i) w[i] = 0.0;
    w[positions[v]] = 1.0;
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const PARMENTRY& pe = b.parm_entries[e];
            if (pe.row != v) continue;
            const double c = working[pe.parm];
            if (is_missing(c)) return false;
            w[positions[path_source(f, block, pe.column)]] -= entry_negated(f, block, e) ? -c : c;
        }
        for (int32_t e = 0; e < b.fixed_count; ++e) {
            const FIXEDENTRY& fe = b.fixed_entries[e];
            if (fe.row != v) continue;
            w[positions[path_source(f, block, fe.column)]] -= fe.value;
        }
    }
    return true;
}

int estimate_covariance_starts(RAMFORM* form, double* moments, const int32_t* positions,
                               double* working, STARTRESULT* result) {
    const RAMFORM& f = *form;
    const int32_t n = variable_count(f);
    TaskArea area;
    double* wa = nullptr;
    double* wb = nullptr;
    if (!memory_request_too_large(16.0 * n)) {
        wa = area.take<double>(n);
        wb = area.take<double>(n);
    }
    if (wa == nullptr || wb == nullptr) {
        result->slot[START_NO_MEMORY] = 1;
        return kStartNoMemory;
    }
    bool matrix_complete = true;
    for (int64_t i = 0; i < packed_size(n); ++i) {
        if (is_missing(moments[i])) {
            matrix_complete = false;
            break;
        }
    }
    int unserved = 0;
    const SPARSEBLOCK& pdd = f.pdd;
    double* pdd_starts = f.entry_starts[RAM_PDD];
    for (int32_t e = 0; e < pdd.parm_count && pdd_starts != nullptr; ++e) {
        const PARMENTRY& pe = pdd.parm_entries[e];
        if (!is_missing(working[pe.parm])) continue;
        const int32_t a = pe.row, b = pe.column;
        if (!residual_weights(f, a, positions, working, wa, n) ||
            !residual_weights(f, b, positions, working, wb, n)) {
            ++unserved;
            continue;
        }
        if (!matrix_complete) continue;
        double s = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            if (wb[i] == 0.0) continue;
            double row = 0.0;
            for (int32_t j = 0; j < n; ++j) row += moments[packed_index(i, j)] * wa[j];
            s += wb[i] * row;
        }
        const double va = reference_variance(moments, positions[a]);
        const double vb = reference_variance(moments, positions[b]);
        if (a == b && s < kMinVariance * va) s = kMinVariance * va;
        const double min_cov = kMinCovariance * std::sqrt(va * vb);
        if (std::fabs(s) < min_cov) s = s < 0.0 ? -min_cov : min_cov;
        pdd_starts[e] = s;
    }
    // The covariance of a dependent variable's residual with an
    // independent variable is w_a' S e_b, as the residuals' above; left to
    // the defaults, it started at one constant in any units, and the start
    // matrix of data in units a tenth of the usual was not positive
    // definite.
    const SPARSEBLOCK& pid = f.pid;
    double* pid_starts = f.entry_starts[RAM_PID];
    for (int32_t e = 0; e < pid.parm_count && pid_starts != nullptr; ++e) {
        const PARMENTRY& pe = pid.parm_entries[e];
        if (!is_missing(working[pe.parm])) continue;
        const int32_t a = pe.column, b = positions[f.n_endo + pe.row];
        if (!residual_weights(f, a, positions, working, wa, n)) {
            ++unserved;
            continue;
        }
        double s = 0.0;
        bool known = true;
        for (int32_t i = 0; i < n && known; ++i) {
            if (wa[i] == 0.0) continue;
            const double m = moments[packed_index(i, b)];
            known = !is_missing(m);
            s += wa[i] * m;
        }
        if (!known) {
            ++unserved;
            continue;
        }
        const double min_cov =
            kMinCovariance *
            std::sqrt(reference_variance(moments, positions[a]) * reference_variance(moments, b));
        if (std::fabs(s) < min_cov) s = s < 0.0 ? -min_cov : min_cov;
        pid_starts[e] = s;
    }
    const SPARSEBLOCK& pii = f.pii;
    double* pii_starts = f.entry_starts[RAM_PII];
    for (int32_t e = 0; e < pii.parm_count && pii_starts != nullptr; ++e) {
        const PARMENTRY& pe = pii.parm_entries[e];
        if (!is_missing(working[pe.parm])) continue;
        double s =
            moments[packed_index(positions[f.n_endo + pe.row], positions[f.n_endo + pe.column])];
        if (is_missing(s)) {
            ++unserved;
            continue;
        }
        // The element is the variance itself: only a value that is not
        // positive has to be replaced, and then by the floor at the size
        // of the observed variances.
        if (pe.row == pe.column && !std::isgreater(s, 0.0))
            s = kMinVariance * mean_diagonal(moments, observed_count(f));
        pii_starts[e] = s;
    }
    return unserved;
}

}  // namespace pelox::start
