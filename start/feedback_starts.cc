// Alternative start values for models with feedback loops whose
// instrumental-variable starts lie beyond the singular surface
// det(I - B) = 0, and the objective that chooses among the alternatives.
//
// A start on the far side of det(I - B) = 0 from B = 0 (where det = 1)
// cannot reach an optimum on the near side without crossing a point where
// the implied covariances do not exist; a weak instrument puts a 2SLS start
// there easily.  When the disturbances of two equations of a loop are
// declared uncorrelated, the residual of one is a further instrument for the
// other (it is correlated with that equation's endogenous predictor through
// the loop but not with its disturbance), which usually strengthens the weak
// equation enough; which start is kept is left to the objective.
#include <cmath>
#include <utility>
#include <vector>

#include "core/host/host_bindings.h"
#include "evaluate/objective.h"
#include "evaluate/objective_adapter.h"
#include "start/start_methods.h"
#include "start/start_support.h"

using pelox::evaluate::build_objective_context;
using pelox::evaluate::evaluate_objective;
using pelox::evaluate::OBJ_OK;
using pelox::evaluate::ObjectiveContext;

namespace pelox::start {

using namespace startwork;

namespace {

// det(I - B) at or below this counts as nearly singular: a loop gain this
// close to one makes the implied covariances of the loop's variables some
// 1/det times their size, far from any moments the data can give.
constexpr double kNearSingularDeterminant = 0.01;

// Gaussian elimination with partial pivoting of the dense n x n matrix a
// (row major, overwritten); solves a x = b in place when b is given.
// Returns the determinant, 0 when a pivot is below tol times the largest
// element.
double eliminate(int n, std::vector<double>& a, double* b, double tol) {
    double scale = 0.0;
    for (double v : a) scale = std::fmax(scale, std::fabs(v));
    double det = 1.0;
    for (int k = 0; k < n; ++k) {
        int piv = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[i * n + k]) > std::fabs(a[piv * n + k])) piv = i;
        if (!(std::fabs(a[piv * n + k]) > tol * scale)) return 0.0;
        if (piv != k) {
            for (int j = 0; j < n; ++j) std::swap(a[k * n + j], a[piv * n + j]);
            if (b != nullptr) std::swap(b[k], b[piv]);
            det = -det;
        }
        det *= a[k * n + k];
        for (int i = k + 1; i < n; ++i) {
            const double m = a[i * n + k] / a[k * n + k];
            if (m == 0.0) continue;
            for (int j = k; j < n; ++j) a[i * n + j] -= m * a[k * n + j];
            if (b != nullptr) b[i] -= m * b[k];
        }
    }
    if (b != nullptr)
        for (int k = n - 1; k >= 0; --k) {
            double s = b[k];
            for (int j = k + 1; j < n; ++j) s -= a[k * n + j] * b[j];
            b[k] = s / a[k * n + k];
        }
    return det;
}

// The coefficient a path entry puts into the equations.
double entry_coefficient(const RAMFORM& f, int32_t block, int32_t e, const double* working) {
    const double c = working[ram_block(f, block).parm_entries[e].parm];
    return entry_negated(f, block, e) ? -c : c;
}

// det(I - B) over the dependent variables; missing when a coefficient has
// no value.
double loop_determinant(const RAMFORM& f, const double* working) {
    const int n = f.n_endo;
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) a[i * n + i] = 1.0;
    for (int32_t e = 0; e < f.b.parm_count; ++e) {
        const PARMENTRY& pe = f.b.parm_entries[e];
        if (is_missing(working[pe.parm])) return missing_value();
        a[pe.row * n + pe.column] -= entry_coefficient(f, RAM_B, e, working);
    }
    for (int32_t e = 0; e < f.b.fixed_count; ++e)
        a[f.b.fixed_entries[e].row * n + f.b.fixed_entries[e].column] -= f.b.fixed_entries[e].value;
    return eliminate(n, a, nullptr, 0.0);
}

// reach[i * n + j]: dependent variable j is reached from i along B paths.
std::vector<uint8_t> loop_reach(const RAMFORM& f) {
    const int n = f.n_endo;
    std::vector<uint8_t> r(static_cast<size_t>(n) * n, 0);
    auto edge = [&](int32_t row, int32_t column) { r[column * n + row] = 1; };
    for (int32_t e = 0; e < f.b.parm_count; ++e)
        edge(f.b.parm_entries[e].row, f.b.parm_entries[e].column);
    for (int32_t e = 0; e < f.b.fixed_count; ++e)
        edge(f.b.fixed_entries[e].row, f.b.fixed_entries[e].column);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i)
            if (r[i * n + k])
                for (int j = 0; j < n; ++j) r[i * n + j] |= r[k * n + j];
    return r;
}

// Whether the model declares the disturbances of dependent variables a and
// b uncorrelated: no free covariance and no nonzero fixed one.
bool disturbances_uncorrelated(const RAMFORM& f, int32_t a, int32_t b) {
    auto pair = [&](int32_t r, int32_t c) { return (r == a && c == b) || (r == b && c == a); };
    for (int32_t e = 0; e < f.pdd.parm_count; ++e)
        if (pair(f.pdd.parm_entries[e].row, f.pdd.parm_entries[e].column)) return false;
    for (int32_t e = 0; e < f.pdd.fixed_count; ++e)
        if (pair(f.pdd.fixed_entries[e].row, f.pdd.fixed_entries[e].column) &&
            f.pdd.fixed_entries[e].value != 0.0)
            return false;
    return true;
}

// A variable of the instrumental-variable estimate as weights over matrix
// positions: a variable itself, or an equation's residual.
using Weights = std::vector<double>;

double covariance(const double* moments, const Weights& a, const Weights& b) {
    double s = 0.0;
    const int n = static_cast<int>(a.size());
    for (int i = 0; i < n; ++i) {
        if (a[i] == 0.0) continue;
        for (int j = 0; j < n; ++j)
            if (b[j] != 0.0) s += a[i] * moments[packed_index(i, j)] * b[j];
    }
    return s;
}

// The equation of dependent variable v re-estimated by 2SLS with the
// instruments plus the residual of dependent variable k's equation (at the
// current values).  Coefficients whose parameter had a value before the path
// methods ran are held at it.  Appends (parameter, value) pairs; false when
// the estimate cannot be formed.
bool reestimate_equation(const RAMFORM& f, const double* moments, const int32_t* positions,
                         const double* working, const double* before_paths,
                         const std::vector<int32_t>& instruments, int32_t v, int32_t k,
                         std::vector<std::pair<int32_t, double>>& out) {
    const int32_t n = variable_count(f);
    auto unit = [&](int32_t position) {
        Weights w(n, 0.0);
        w[position] = 1.0;
        return w;
    };
    Weights rk(n, 0.0);
    if (!residual_weights(f, k, positions, working, rk.data(), n)) return false;
    std::vector<Weights> z;
    for (int32_t p : instruments) z.push_back(unit(p));
    z.push_back(rk);
    // Unknown predictors and the dependent side net of the held ones.
    std::vector<Weights> x;
    std::vector<std::pair<int32_t, int32_t>> unknown;  // block, entry
    Weights y = unit(positions[v]);
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const PARMENTRY& pe = b.parm_entries[e];
            if (pe.row != v) continue;
            const int32_t source = positions[path_source(f, block, pe.column)];
            if (!is_missing(before_paths[pe.parm])) {
                y[source] -= entry_coefficient(f, block, e, before_paths);
                continue;
            }
            for (const auto& [ub, ue] : unknown)
                if (ram_block(f, ub).parm_entries[ue].parm == pe.parm) return false;
            x.push_back(unit(source));
            unknown.emplace_back(block, e);
        }
        for (int32_t e = 0; e < b.fixed_count; ++e)
            if (b.fixed_entries[e].row == v)
                y[positions[path_source(f, block, b.fixed_entries[e].column)]] -=
                    b.fixed_entries[e].value;
    }
    const int m = static_cast<int>(z.size()), K = static_cast<int>(x.size());
    if (K == 0 || m < K) return false;
    // Every moment the estimate reads must be there.
    std::vector<uint8_t> used(n, 0);
    for (const std::vector<Weights>* set : {&z, &x})
        for (const Weights& w : *set)
            for (int32_t i = 0; i < n; ++i) used[i] |= w[i] != 0.0;
    for (int32_t i = 0; i < n; ++i) used[i] |= y[i] != 0.0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j)
            if (used[i] && used[j] && is_missing(moments[packed_index(i, j)])) return false;
    // beta = (Szx' Szz^-1 Szx)^-1 Szx' Szz^-1 Szy, through C = Szz^-1 [Szx Szy].
    std::vector<double> szz(static_cast<size_t>(m) * m), c(static_cast<size_t>(m) * (K + 1));
    for (int a = 0; a < m; ++a) {
        for (int b = 0; b < m; ++b) szz[a * m + b] = covariance(moments, z[a], z[b]);
        for (int j = 0; j < K; ++j) c[a * (K + 1) + j] = covariance(moments, z[a], x[j]);
        c[a * (K + 1) + K] = covariance(moments, z[a], y);
    }
    const double tol = singularity_tolerance();
    std::vector<double> normal(static_cast<size_t>(K) * K, 0.0), rhs(K, 0.0);
    std::vector<double> column(m);
    for (int j = 0; j <= K; ++j) {
        std::vector<double> a = szz;
        for (int r = 0; r < m; ++r) column[r] = c[r * (K + 1) + j];
        if (eliminate(m, a, column.data(), tol) == 0.0) return false;
        for (int i = 0; i < K; ++i) {
            double s = 0.0;
            for (int r = 0; r < m; ++r) s += c[r * (K + 1) + i] * column[r];
            (j < K ? normal[i * K + j] : rhs[i]) = s;
        }
    }
    if (eliminate(K, normal, rhs.data(), tol) == 0.0) return false;
    for (int j = 0; j < K; ++j) {
        const auto [block, e] = unknown[j];
        out.emplace_back(ram_block(f, block).parm_entries[e].parm,
                         entry_negated(f, block, e) ? -rhs[j] : rhs[j]);
    }
    return true;
}

}  // namespace

std::vector<FeedbackCandidate> feedback_start_candidates(const RAMFORM& f, const double* moments,
                                                         const int32_t* positions,
                                                         const double* working,
                                                         const double* before_paths) {
    std::vector<FeedbackCandidate> out;
    if (f.recursive || f.n_endo < 2 || f.b.parm_count == 0) return out;
    const double det = loop_determinant(f, working);
    if (is_missing(det) || std::isgreater(det, kNearSingularDeterminant)) return out;
    // The equations the path methods estimated, and the instruments: the
    // variables with complete moments that receive no path.
    const int32_t n = variable_count(f);
    std::vector<uint8_t> receives(n, 0), estimated(f.n_endo, 0);
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.parm_count; ++e) {
            receives[positions[b.parm_entries[e].row]] = 1;
            if (is_missing(before_paths[b.parm_entries[e].parm]))
                estimated[b.parm_entries[e].row] = 1;
        }
        for (int32_t e = 0; e < b.fixed_count; ++e) receives[positions[b.fixed_entries[e].row]] = 1;
    }
    std::vector<int32_t> instruments;
    for (int32_t p = 0; p < n; ++p) {
        bool complete = true;
        for (int32_t j = 0; j < n && complete; ++j)
            complete = !is_missing(moments[packed_index(p, j)]);
        if (complete && !receives[p]) instruments.push_back(p);
    }
    // One candidate per equation k of a loop: k's estimate kept, each other
    // estimated equation of its loop whose disturbance is uncorrelated with
    // k's re-estimated with k's residual as a further instrument.
    const std::vector<uint8_t> reach = loop_reach(f);
    const int32_t ne = f.n_endo;
    for (int32_t k = 0; k < ne; ++k) {
        if (!reach[k * ne + k]) continue;
        FeedbackCandidate cand;
        bool formed = true;
        for (int32_t v = 0; v < ne && formed; ++v) {
            if (v == k || !estimated[v] || !reach[k * ne + v] || !reach[v * ne + k] ||
                !disturbances_uncorrelated(f, v, k))
                continue;
            formed = reestimate_equation(f, moments, positions, working, before_paths, instruments,
                                         v, k, cand);
        }
        if (formed && !cand.empty()) out.push_back(std::move(cand));
    }
    return out;
}

double start_objective(const double* working) {
    PROCSTATE* ps = current_procstate();
    // The statements' dependent parameters would be computed by a run of
    // the statements, which reports its own problems: not here.
    if (ps == nullptr || ps->indep_parm_count < ps->parm_count) return missing_value();
    for (int32_t i = 0; i < ps->parm_count; ++i)
        if (is_missing(working[i])) return missing_value();
    ObjectiveContext ctx;
    if (build_objective_context(ps, ctx) != OBJ_OK) return missing_value();
    switch (ps->method) {
        case METHOD_ULS:
        case METHOD_GLS:
            break;
        case METHOD_LSGLS:
            ctx.method = METHOD_GLS;
            break;
        default:
            // The weight methods have no evaluator here; ML on the same
            // moments ranks covariance structures just as well.
            ctx.method = METHOD_ML;
    }
    // Without dependent parameters the free ones are all of them.
    if (evaluate_objective(ctx, working) != OBJ_OK) return missing_value();
    return ctx.objective_value;
}

}  // namespace pelox::start
