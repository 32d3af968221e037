// Flat directions of the curvature at a stop that lead far beyond the
// data's scale.
#include "bridge/flat_direction.h"

#include "bridge/fp_guard.h"

namespace pelox::bridge {

namespace {

bool far_beyond(const VectorXd& u, int i, const uint8_t* scale_parameters) {
    return scale_parameters != nullptr && scale_parameters[i] != 0 && !is_special(u[i]) &&
           std::fabs(u[i]) > kFlatBeyondDataScale;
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
        return flat;
    }
    return flat;
}

ValleyProbe probe_valley_towards_data_scale(Objective& obj, const WorkingSet& ws,
                                            const Iterate& cur, int parameter, double allowed) {
    ValleyProbe probe;
    const int n = static_cast<int>(cur.x.size());
    if (!ws.rows().empty() || parameter < 0 || parameter >= n || ws.bound_state()[parameter] != 0)
        return probe;
    VectorXd move = VectorXd::Zero(n);
    move[parameter] = (kValleyProbeShrink - 1.0) * cur.x[parameter];
    if (ws.ratio_test(cur.x, move).alpha < 1.0) return probe;
    std::vector<int> free;
    for (int i = 0; i < n; ++i)
        if (i != parameter && ws.bound_state()[i] == 0) free.push_back(i);
    const int m = static_cast<int>(free.size());
    VectorXd x = cur.x + move;
    double f = 0.0;
    VectorXd g;
    MatrixXd h;
    // The damping, relative to the diagonal of the curvature.
    double mu = 1e-3;
    constexpr double kLargestDamping = 1e12;
    bool evaluated = obj.hessian(x, &f, &g, &h);
    for (int step = 0; evaluated && step < kValleyProbeSteps && !(f < cur.f - allowed); ++step) {
        if (!all_numbers(g) || !all_numbers(h) || m == 0) break;
        VectorXd gr(m);
        MatrixXd hr(m, m);
        for (int a = 0; a < m; ++a) {
            gr[a] = g[free[a]];
            for (int b = 0; b < m; ++b) hr(a, b) = h(free[a], free[b]);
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
            const Block b = ws.ratio_test(x, s);
            const VectorXd to = b.alpha < 1.0 ? ws.advance(x, s, b.alpha, b) : VectorXd(x + s);
            double ft = 0.0;
            if (all_numbers(to) && obj.value(to, &ft) && ft < f) {
                x = to;
                lowered = true;
                mu = std::fmax(mu / 4.0, 1e-12);
            } else {
                mu *= 4.0;
            }
        }
        if (!lowered) break;
        evaluated = obj.hessian(x, &f, &g, &h);
    }
    obj.place(cur.x);
    if (!evaluated) return probe;
    probe.falls = f < cur.f - allowed;
    probe.x = x;
    probe.f = f;
    return probe;
}

}  // namespace pelox::bridge
