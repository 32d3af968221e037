// The BFGS and DFP formulas.  The dual updates (DBFGS, DDFP) and the plain
// ones (BFGS, DFP) apply the same formulas to B; the dual ones keep B well
// conditioned by refusing updates whose curvature s'y is negligible.
#include "bridge/secant_update.h"

namespace pelox::bridge {

namespace {

// An update whose curvature is below this fraction of |s| |y| is skipped by
// the dual updates (B would approach singularity).
constexpr double kDualCurvatureFloor = 1e-8;

// (B + B') / 2 in place, each pair once; the diagonal too is (b + b) / 2,
// which is b but where 2b overflows, as the whole-matrix formula has it.
void symmetrize(MatrixXd& m) {
    const Eigen::Index n = m.rows();
    for (Eigen::Index j = 0; j < n; ++j) {
        m(j, j) = 0.5 * (m(j, j) + m(j, j));
        for (Eigen::Index i = 0; i < j; ++i) {
            const double v = 0.5 * (m(i, j) + m(j, i));
            m(i, j) = v;
            m(j, i) = v;
        }
    }
}

}  // namespace

bool is_dfp_update(int32_t update) { return update == UPD_DDFP || update == UPD_DFP; }

bool secant_update(int32_t update, const VectorXd& s, const VectorXd& y, MatrixXd* b,
                   bool* scaled) {
    const double sy = s.dot(y);
    if (!(sy > 0.0)) return false;
    const bool dual = update == UPD_DBFGS || update == UPD_DDFP || update == 0;
    if (dual && sy <= kDualCurvatureFloor * s.norm() * y.norm()) return false;
    MatrixXd& m = *b;
    if (!*scaled) {
        m = MatrixXd::Identity(m.rows(), m.cols()) * (y.squaredNorm() / sy);
        *scaled = true;
    }
    const VectorXd bs = m * s;
    const double sbs = s.dot(bs);
    if (is_dfp_update(update)) {
        // B+ = (I - y s'/s'y) B (I - s y'/s'y) + y y'/s'y
        m += (-(y * bs.transpose()) - (bs * y.transpose())) / sy +
             ((sbs / sy + 1.0) / sy) * (y * y.transpose());
    } else {
        if (!(sbs > 0.0)) return false;
        // B+ = B + y y'/s'y - B s s'B/s'Bs, element by element in place: the
        // outer products as matrices would be two fresh matrices of order n
        // at every iteration.
        const Eigen::Index n = m.rows();
        for (Eigen::Index j = 0; j < n; ++j)
            for (Eigen::Index i = 0; i < n; ++i)
                m(i, j) += (y[i] * y[j]) / sy - (bs[i] * bs[j]) / sbs;
    }
    symmetrize(m);
    return true;
}

}  // namespace pelox::bridge
