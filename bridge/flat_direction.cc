// Flat directions of the curvature at a stop that lead far beyond the
// data's scale.
#include "bridge/flat_direction.h"

#include <algorithm>

#include "bridge/fp_guard.h"

namespace pelox::bridge {

namespace {

bool far_beyond(const VectorXd& u, int i, const uint8_t* scale_parameters) {
    return scale_parameters != nullptr && scale_parameters[i] != 0 && !is_special(u[i]) &&
           std::fabs(u[i]) > kFlatBeyondDataScale;
}

// The others (`free`, the held parameter fixed) fitted at x by damped
// Newton steps on the callbacks' curvature (Levenberg-Marquardt, each step
// cut at the bounds) until no step lowers F or *budget steps are spent;
// f, g and h are those of x on entry and on return.  False where the point
// cannot be evaluated.
bool refit_others(Objective& obj, const WorkingSet& ws, const std::vector<int>& free, int* budget,
                  VectorXd* x, double* f, VectorXd* g, MatrixXd* h) {
    const int n = static_cast<int>(x->size());
    const int m = static_cast<int>(free.size());
    // The damping, relative to the diagonal of the curvature.
    double mu = 1e-3;
    constexpr double kLargestDamping = 1e12;
    while (*budget > 0 && m > 0 && all_numbers(*g) && all_numbers(*h)) {
        --*budget;
        VectorXd gr(m);
        MatrixXd hr(m, m);
        for (int a = 0; a < m; ++a) {
            gr[a] = (*g)[free[a]];
            for (int b = 0; b < m; ++b) hr(a, b) = (*h)(free[a], free[b]);
        }
        bool lowered = false;
        while (!lowered && mu <= kLargestDamping) {
            MatrixXd damped = hr;
            for (int a = 0; a < m; ++a) damped(a, a) += mu * std::fmax(std::fabs(hr(a, a)), 1e-300);
            const Eigen::LLT<MatrixXd> llt(damped);
            if (llt.info() != Eigen::Success) {
                mu *= 4.0;
                continue;
            }
            const VectorXd sr = llt.solve(-gr);
            VectorXd s = VectorXd::Zero(n);
            for (int a = 0; a < m; ++a) s[free[a]] = sr[a];
            const Block b = ws.ratio_test(*x, s);
            const VectorXd to = b.alpha < 1.0 ? ws.advance(*x, s, b.alpha, b) : VectorXd(*x + s);
            double ft = 0.0;
            if (all_numbers(to) && obj.value(to, &ft) && ft < *f) {
                *x = to;
                lowered = true;
                mu = std::fmax(mu / 4.0, 1e-12);
            } else {
                mu *= 4.0;
            }
        }
        if (!lowered) return true;
        if (!obj.hessian(*x, f, g, h)) return false;
    }
    return true;
}

// The power by which the valley moves parameter i as the held parameter
// moves: the log-slope of `d` there, d_i / x_i over d_held / x_held; 0
// where it is no power (x_i or d_i 0, or beyond kValleyLargestPower).
double valley_power(const VectorXd& x, const VectorXd& d, int i, int held) {
    if (x[i] == 0.0 || d[i] == 0.0 || d[held] == 0.0) return 0.0;
    const double e = (d[i] / x[i]) / (d[held] / x[held]);
    return std::isfinite(e) && std::fabs(e) <= kValleyLargestPower ? e : 0.0;
}

// The parameter the probe holds: of the free ones beyond their size in the
// data's units (u) that `d` moves by a power of at least kValleyLeastPower
// of the furthest's, the one of the smallest power; the furthest itself
// where there is none.
int held_parameter(const VectorXd& x, const VectorXd& u, const VectorXd& d, int furthest,
                   const WorkingSet& ws) {
    int held = furthest;
    double least = 1.0;
    for (int i = 0; i < x.size(); ++i) {
        if (i == furthest || ws.bound_state()[i] != 0 || !(std::fabs(u[i]) > 1.0)) continue;
        const double e = std::fabs(valley_power(x, d, i, furthest));
        if (e >= kValleyLeastPower && e < least) least = e, held = i;
    }
    return held;
}

// The valley's tangent at x with the held parameter moved by `dp`: the
// others' move that keeps their gradient, to first order, where it is,
// -H_oo^-1 H_oh dp (with as much damping as makes H_oo positive definite);
// 0 where it cannot be formed.
VectorXd valley_tangent(const std::vector<int>& free, int held, double dp, const MatrixXd& h) {
    const int n = static_cast<int>(h.rows());
    const int m = static_cast<int>(free.size());
    VectorXd t = VectorXd::Zero(n);
    t[held] = dp;
    if (m == 0 || !all_numbers(h)) return t;
    VectorXd r(m);
    MatrixXd hr(m, m);
    for (int a = 0; a < m; ++a) {
        r[a] = -h(free[a], held) * dp;
        for (int b = 0; b < m; ++b) hr(a, b) = h(free[a], free[b]);
    }
    for (double mu = 0.0; mu <= 1e12; mu = mu > 0.0 ? mu * 16.0 : 1e-10) {
        MatrixXd damped = hr;
        for (int a = 0; a < m; ++a) damped(a, a) += mu * std::fmax(std::fabs(hr(a, a)), 1e-300);
        const Eigen::LLT<MatrixXd> llt(damped);
        if (llt.info() != Eigen::Success) continue;
        const VectorXd s = llt.solve(r);
        if (!all_numbers(s)) continue;
        for (int a = 0; a < m; ++a) t[free[a]] = s[a];
        return t;
    }
    return t;
}

// The next stage's point predicted from x: the held parameter times
// kValleyProbeStage, each other moved by the power of it the tangent gives
// (by the tangent itself where it gives none).
VectorXd valley_stage(const VectorXd& x, const std::vector<int>& free, int held,
                      const MatrixXd& h) {
    const double dp = (kValleyProbeStage - 1.0) * x[held];
    const VectorXd t = valley_tangent(free, held, dp, h);
    VectorXd to = x + t;
    for (int i : free) {
        const double e = valley_power(x, t, i, held);
        if (e != 0.0) to[i] = x[i] * std::pow(kValleyProbeStage, e);
    }
    to[held] = kValleyProbeStage * x[held];
    return to;
}

}  // namespace

bool has_parameter_far_beyond_data_scale(const Scaling& scaling, const WorkingSet& ws,
                                         const VectorXd& x, const uint8_t* scale_parameters) {
    const VectorXd u = scaling.original(x);
    for (int i = 0; i < u.size(); ++i)
        if (ws.bound_state()[i] == 0 && far_beyond(u, i, scale_parameters)) return true;
    return false;
}

FlatDirection flat_direction_beyond_data_scale(const Scaling& scaling, const WorkingSet& ws,
                                               const VectorXd& x, const MatrixXd& hz,
                                               const uint8_t* scale_parameters) {
    FlatDirection flat;
    if (hz.rows() == 0 || hz.rows() != hz.cols() || hz.rows() != ws.free_dim() || !all_numbers(hz))
        return flat;
    const Eigen::SelfAdjointEigenSolver<MatrixXd> eig(hz);
    if (eig.info() != Eigen::Success) return flat;
    const VectorXd& lam = eig.eigenvalues();
    const double largest = std::fmax(std::fabs(lam[0]), std::fabs(lam[lam.size() - 1]));
    const VectorXd u = scaling.original(x);
    for (int k = 0; k < lam.size(); ++k) {
        if (!(std::fabs(lam[k]) <= kSaddleCurvature * largest)) continue;
        // The direction in the data's units: which parameter it moves.
        const VectorXd du = scaling.original(ws.expand(eig.eigenvectors().col(k)));
        int furthest = 0;
        for (int i = 1; i < du.size(); ++i)
            if (std::fabs(du[i]) > std::fabs(du[furthest])) furthest = i;
        if (!far_beyond(u, furthest, scale_parameters)) continue;
        flat.parameter = furthest;
        flat.size = std::fabs(u[furthest]);
        flat.direction = ws.expand(eig.eigenvectors().col(k));
        return flat;
    }
    return flat;
}

ValleyProbe probe_valley_towards_data_scale(Objective& obj, const Scaling& scaling,
                                            const WorkingSet& ws, const Iterate& cur,
                                            const FlatDirection& flat, double allowed) {
    ValleyProbe probe;
    const int n = static_cast<int>(cur.x.size());
    const int p = flat.parameter;
    if (!ws.rows().empty() || p < 0 || p >= n || flat.direction.size() != n ||
        ws.bound_state()[p] != 0)
        return probe;
    const int held = held_parameter(cur.x, scaling.original(cur.x), flat.direction, p, ws);
    // Every stage is taken, to the data's scale: F may rise along the
    // valley before it falls where the held parameter passes its size.
    const double beyond = std::fabs(scaling.original(cur.x)[held]);
    const int stages =
        std::clamp(static_cast<int>(std::ceil(std::log2(std::fmax(beyond, 1.0)))) + 1,
                   kValleyProbeStages, kValleyProbeLongest);
    VectorXd move = VectorXd::Zero(n);
    move[held] = (std::pow(kValleyProbeStage, static_cast<double>(stages)) - 1.0) * cur.x[held];
    if (ws.ratio_test(cur.x, move).alpha < 1.0) return probe;
    std::vector<int> free;
    for (int i = 0; i < n; ++i)
        if (i != held && ws.bound_state()[i] == 0) free.push_back(i);
    VectorXd x = cur.x;
    double f = 0.0;
    VectorXd g;
    MatrixXd h;
    if (!obj.hessian(x, &f, &g, &h)) {
        obj.place(cur.x);
        return probe;
    }
    probe.x = cur.x;
    probe.f = cur.f;
    int spent = 0;
    for (int stage = 0; stage < stages; ++stage) {
        if (spent >= kValleyProbeSteps) break;
        int budget = std::min(kValleyStageSteps, kValleyProbeSteps - spent);
        const int granted = budget;
        VectorXd to = valley_stage(x, free, held, h);
        const Block b = ws.ratio_test(x, to - x);
        if (b.alpha < 1.0 || !all_numbers(to)) {
            // The held parameter alone, the others as they are.
            to = x;
            to[held] *= kValleyProbeStage;
        }
        double ft = 0.0;
        VectorXd gt;
        MatrixXd ht;
        if (!obj.hessian(to, &ft, &gt, &ht)) break;
        x = to;
        f = ft;
        g = gt;
        h = ht;
        const bool refitted = refit_others(obj, ws, free, &budget, &x, &f, &g, &h);
        spent += granted - budget;
        if (!refitted) break;
        if (f < probe.f) probe.x = x, probe.f = f;
    }
    obj.place(cur.x);
    probe.falls = probe.f < cur.f - allowed;
    return probe;
}

}  // namespace pelox::bridge
