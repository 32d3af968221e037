// Projection onto the feasible set by the dual active-set method of Goldfarb
// & Idnani (1983) for a strictly convex quadratic program, here with the
// identity Hessian: min 1/2 |x - x0|^2 subject to the constraints.  The dual
// method needs no feasible start, which is what the optimizer lacks.
#include "bridge/feasible_point.h"

#include <cmath>
#include <limits>

#include "bridge/fp_guard.h"

namespace pelox::bridge {

namespace {

// A constraint normal'x >= rhs (= rhs for equalities): a bound on one
// variable or a linear row, with a sign.
struct Con {
    // One of var and row holds an index and the other stays -1; normal() tests var first.
    int var = -1;
    int row = -1;
    double sign = 1.0;
    // Already carries the sign, which multiplies only the normal: x <= 5 is stored as sign -1 and
    // rhs -5, meaning -x >= -5.
    double rhs = 0.0;
    bool eq = false;
};

// Direction whose component along the active normals vanishes: below this
// fraction of |normal| a new constraint is taken as dependent on the active.
constexpr double kDependentTol = 1e-12;
// Violations smaller than this relative amount count as satisfied.
constexpr double kViolationTol = 1e-12;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps j_ orthogonal, with j_' times the active normals equal to the triangle R in the leading
// block of r_ and zero below it. The trailing n - q columns of j_ therefore span the directions
// that leave all q active constraints unchanged.
class DualProjection {
  public:
    DualProjection(const LinearRows& rows, std::vector<Con> cons, int n)
        : rows_(rows),
          cons_(std::move(cons)),
          n_(n),
          j_(MatrixXd::Identity(n, n)),
          r_(MatrixXd::Zero(n, n)) {}

    // Expects the unconstrained minimum x0 in *x, as the dual method starts there with no
    // constraint active. Equalities enter first and stay; then the most violated inequality enters
    // until none is left.
    bool solve(VectorXd* x) {
        const int64_t limit = 20 * (static_cast<int64_t>(cons_.size()) + n_) + 100;
        for (size_t p = 0; p < cons_.size(); ++p) {
            if (!cons_[p].eq) continue;
            // Turned so that the slack is not positive, which enter() needs for a step -s / zn >=
            // 0: x = 3 at x = 5 has slack 2, and as -x = -3 it has slack -2.
            if (slack(p, *x) > 0.0) {
                cons_[p].sign = -cons_[p].sign;
                cons_[p].rhs = -cons_[p].rhs;
            }
            if (!enter(static_cast<int>(p), x, limit)) return false;
        }
        for (int64_t guard = 0; guard < limit; ++guard) {
            int worst = -1;
            double worst_v = 0.0;
            for (size_t p = 0; p < cons_.size(); ++p) {
                if (cons_[p].eq || is_active(static_cast<int>(p))) continue;
                const double nn = normal(p).norm();
                const double s = slack(p, *x);
                const double tol = kViolationTol * std::fmax(1.0, std::fmax(std::fabs(cons_[p].rhs),
                                                                            nn * x->norm()));
                if (s < -tol) {
                    // The distance to the constraint's plane, so that scaling a row does not
                    // change the choice. A zero normal with positive rhs gives -infinity, is
                    // chosen, and enter() then finds no step and reports infeasibility.
                    const double v = s / nn;
                    if (v < worst_v) {
                        worst_v = v;
                        worst = static_cast<int>(p);
                    }
                }
            }
            if (worst < 0) return true;
            if (!enter(worst, x, limit)) return false;
        }
        return false;
    }

  private:
    VectorXd normal(size_t p) const {
        const Con& c = cons_[p];
        if (c.var >= 0) {
            VectorXd v = VectorXd::Zero(n_);
            v[c.var] = c.sign;
            return v;
        }
        return c.sign * rows_.a.row(c.row).transpose();
    }
    double slack(size_t p, const VectorXd& x) const { return normal(p).dot(x) - cons_[p].rhs; }
    bool is_active(int p) const {
        for (int a : act_) {
            if (a == p) return true;
        }
        return false;
    }

    // Dual steps until constraint p is active.
    bool enter(int p, VectorXd* x, int64_t limit) {
        // Each pass either takes the full step that makes p active, or a shorter one that brings
        // an active multiplier to zero, drops that constraint and tries again.
        const VectorXd np = normal(p);
        const double np2 = np.squaredNorm();
        double u_plus = 0.0;
        for (int64_t guard = 0; guard < limit; ++guard) {
            const double s = np.dot(*x) - cons_[p].rhs;
            const VectorXd d = j_.transpose() * np;
            const int q = static_cast<int>(act_.size());
            // The part of the normal orthogonal to the active normals; moving x along it raises
            // p's slack and leaves theirs alone.
            const VectorXd z = j_.rightCols(n_ - q) * d.tail(n_ - q);
            VectorXd r(q);
            if (q > 0) r = r_.topLeftCorner(q, q).triangularView<Eigen::Upper>().solve(d.head(q));
            double t1 = kInf;
            int kdrop = -1;
            for (int k = 0; k < q; ++k) {
                // An equality's multiplier may have either sign, so it never limits the step and
                // is never dropped.
                if (cons_[act_[k]].eq || !(r[k] > 0.0)) continue;
                const double ratio = u_[k] / r[k];
                if (ratio < t1) {
                    t1 = ratio;
                    kdrop = k;
                }
            }
            const double zn = z.dot(np);
            // zn equals |z|^2, hence the squared tolerance. For x >= 2 at x = 0, s = -2 and zn = 1
            // give t2 = 2, which lands on the bound.
            const double t2 = zn > kDependentTol * kDependentTol * np2 ? -s / zn : kInf;
            const double t = std::fmin(t1, t2);
            if (t == kInf) return false;  // no multiplier can grow: infeasible
            // With a dependent normal z is only rounding, so x stays and just the multipliers
            // move.
            if (t2 != kInf) *x += t * z;
            for (int k = 0; k < q; ++k) u_[k] -= t * r[k];
            u_plus += t;
            if (t2 <= t1) {
                // Must precede the push_back, since add() takes the size of act_ as the index of
                // the new column.
                add(d);
                act_.push_back(p);
                u_.push_back(u_plus);
                return true;
            }
            drop(kdrop);
        }
        return false;
    }

    // Appends the normal whose J'n is d: rotations make d zero below row q.
    void add(VectorXd d) {
        const int q = static_cast<int>(act_.size());
        for (int j = n_ - 1; j > q; --j) rotate(&d, j - 1, j);
        r_.col(q).head(q + 1) = d.head(q + 1);
    }
    // Turns entry j of d into entry i and applies the same rotation to the columns of j_, so that
    // d stays equal to j_'n.
    void rotate(VectorXd* d, int i, int j) {
        const double a = (*d)[i], b = (*d)[j];
        const double h = std::hypot(a, b);
        if (h == 0.0) return;
        const double c = a / h, s = b / h;
        (*d)[i] = h;
        (*d)[j] = 0.0;
        const VectorXd ji = j_.col(i);
        j_.col(i) = c * ji + s * j_.col(j);
        j_.col(j) = -s * ji + c * j_.col(j);
    }
    // Removes active constraint k and restores the triangle of R.
    void drop(int k) {
        const int q = static_cast<int>(act_.size());
        // Shifting the columns left leaves one entry below the diagonal in each column from k on;
        // the rotations below clear them in order.
        for (int c = k; c < q - 1; ++c) r_.col(c) = r_.col(c + 1);
        r_.col(q - 1).setZero();
        for (int j = k; j < q - 1; ++j) {
            const double a = r_(j, j), b = r_(j + 1, j);
            const double h = std::hypot(a, b);
            if (h == 0.0) continue;
            const double c = a / h, s = b / h;
            for (int col = j; col < q - 1; ++col) {
                const double rj = r_(j, col), rj1 = r_(j + 1, col);
                r_(j, col) = c * rj + s * rj1;
                r_(j + 1, col) = -s * rj + c * rj1;
            }
            const VectorXd jj = j_.col(j);
            // The matching rotation of j_ keeps its product with the remaining normals equal to R.
            j_.col(j) = c * jj + s * j_.col(j + 1);
            j_.col(j + 1) = -s * jj + c * j_.col(j + 1);
        }
        act_.erase(act_.begin() + k);
        u_.erase(u_.begin() + k);
    }

    // Held by reference, so the rows must outlive this object.
    const LinearRows& rows_;
    std::vector<Con> cons_;
    int n_;
    MatrixXd j_, r_;
    std::vector<int> act_;
    // Multipliers, in the same order as act_; the two grow and shrink together.
    std::vector<double> u_;
};

void clamp(const double* lower, const double* upper, VectorXd* x) {
    for (int i = 0; i < x->size(); ++i) {
        if (lower != nullptr && (*x)[i] < lower[i]) (*x)[i] = lower[i];
        if (upper != nullptr && (*x)[i] > upper[i]) (*x)[i] = upper[i];
    }
}

}  // namespace

// Works on *x in place, so after a false return it may hold a partly moved point.
bool project_feasible(const LinearRows& rows, const double* lower, const double* upper,
                      VectorXd* x) {
    const int n = static_cast<int>(x->size());
    if (rows.m == 0) {
        clamp(lower, upper, x);
        return true;
    }
    std::vector<Con> cons;
    for (int r = 0; r < rows.meq; ++r) {
        // Rows with a negative status stay out: enter() has no step for an equality that depends
        // on the equalities already active, and would return false.
        if (rows.eq_status[r] < 0) continue;
        cons.push_back(Con{-1, r, 1.0, rows.b[r], true});
    }
    for (int i = 0; i < n; ++i) {
        const bool has_lo = lower != nullptr && lower[i] > -kHuge;
        const bool has_up = upper != nullptr && upper[i] < kHuge;
        // Equal bounds become one equality, which cannot be dropped, rather than two inequalities
        // with opposite normals.
        if (has_lo && has_up && lower[i] == upper[i]) {
            cons.push_back(Con{i, -1, 1.0, lower[i], true});
            continue;
        }
        if (has_lo) cons.push_back(Con{i, -1, 1.0, lower[i], false});
        if (has_up) cons.push_back(Con{i, -1, -1.0, -upper[i], false});
    }
    for (int r = rows.meq; r < rows.m; ++r) cons.push_back(Con{-1, r, 1.0, rows.b[r], false});
    DualProjection dp(rows, std::move(cons), n);
    if (!dp.solve(x)) return false;
    // Removes violations that solve() accepted within its tolerance, so that the bounds hold
    // exactly.
    clamp(lower, upper, x);
    return true;
}

}  // namespace pelox::bridge
