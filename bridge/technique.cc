// Shared pieces of the techniques: the factory, accepting a point and ridged
// factorization.
#include "bridge/technique.h"

#include <cmath>

namespace pelox::bridge {

namespace {

// Ridges tried before a Hessian is declared unusable: the ridge grows four-fold
// per try, from a small fraction of the diagonal to far beyond it.
constexpr int kRidgeTries = 60;
// Floor of the ridge scale, for a Hessian whose diagonal vanishes.
constexpr double kRidgeScaleFloor = 1e-8;
// A Cholesky factor whose smallest pivot root is below this fraction of the
// root of the largest diagonal is treated as singular (pivot ratio 1e-20).
constexpr double kPivotRootFloor = 1e-10;

}  // namespace

const char* step_outcome_name(StepOutcome o) {
    switch (o) {
        case StepOutcome::Accepted:
            return "accepted";
        case StepOutcome::NoProgress:
            return "no progress";
        case StepOutcome::FuncLimit:
            return "function-call limit";
        case StepOutcome::Lost:
            return "not evaluable";
    }
    return "unknown";
}

std::unique_ptr<Technique> make_technique(int32_t tech, int32_t update) {
    switch (tech) {
        case TECH_TRUREG:
            return make_trust_region();
        case TECH_DBLDOG:
            return make_double_dogleg(update);
        case TECH_QUANEW:
            return make_quasi_newton(update);
        case TECH_CONGRA:
            return make_conjugate_gradient(update);
        case TECH_LEVMAR:
            return make_levmar();
        case TECH_NRRIDG:
            return make_newton_ridge();
        case TECH_NEWRAP:
            return make_newton_line_search();
        default:
            return nullptr;
    }
}

StepResult joined_block(const Block& b) {
    StepResult res;
    res.outcome = StepOutcome::Accepted;
    res.block = b;
    return res;
}

bool StepContext::accept(const VectorXd& x) {
    Iterate next;
    next.x = x;
    if (!obj.hessian(x, &next.f, &next.g, &next.h)) return false;
    cur = std::move(next);
    return true;
}

double ridge_scale(const MatrixXd& h) {
    double scale = kRidgeScaleFloor;
    for (int i = 0; i < h.rows(); ++i) scale = std::fmax(scale, std::fabs(h(i, i)));
    return scale;
}

bool ridged_cholesky(const MatrixXd& h, double start, Eigen::LLT<MatrixXd>* llt, double* tau_out,
                     double first) {
    const double scale = ridge_scale(h);
    double tau = first > 0.0 ? first : 0.0;
    for (int t = 0; t < kRidgeTries; ++t) {
        if (tau > 0.0) {
            MatrixXd a = h;
            a.diagonal().array() += tau;
            llt->compute(a);
        } else {
            llt->compute(h);
        }
        if (llt->info() == Eigen::Success) {
            // A factor with a vanishing pivot is as good as singular.
            const double dmin = llt->matrixLLT().diagonal().minCoeff();
            if (dmin > kPivotRootFloor * std::sqrt(scale)) {
                *tau_out = tau;
                return true;
            }
        }
        tau = tau == 0.0 ? start * scale : 4.0 * tau;
    }
    return false;
}

void zero_decoupled_steps(const VectorXd& g, const MatrixXd& h, VectorXd* p) {
    const Eigen::Index k = g.size();
    if (h.rows() != k || p->size() != k) return;
    for (Eigen::Index i = 0; i < k; ++i) {
        if (g[i] != 0.0 || !(h(i, i) > 0.0) || (*p)[i] == 0.0) continue;
        bool coupled = false;
        for (Eigen::Index j = 0; j < k && !coupled; ++j) coupled = j != i && h(i, j) != 0.0;
        if (!coupled) (*p)[i] = 0.0;
    }
}

}  // namespace pelox::bridge
