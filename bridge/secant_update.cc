// The BFGS and DFP formulas.  The dual updates (DBFGS, DDFP) and the plain
// ones (BFGS, DFP) apply the same formulas to B; the dual ones keep B well
// conditioned by refusing updates whose curvature s'y is negligible.
#include "bridge/secant_update.h"

namespace pelox::bridge {

namespace {

// An update whose curvature is below this fraction of |s| |y| is skipped by
// the dual updates (B would approach singularity).
constexpr double kDualCurvatureFloor = 1e-8;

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
        m += (y * y.transpose()) / sy - (bs * bs.transpose()) / sbs;
    }
    m = 0.5 * (m + m.transpose()).eval();
    return true;
}

}  // namespace pelox::bridge
