// Working-set bookkeeping, null space and multipliers.
#include "bridge/active_set.h"

#include <algorithm>
#include <cmath>

#include "bridge/fp_guard.h"

namespace pelox::bridge {

namespace {

// A row direction whose component along a step is below this fraction of
// |a||s| is taken as parallel to the working set: it cannot block.
constexpr double kParallelTol = 1e-12;

// A null array means no bounds on that side, and an entry at or beyond -kHuge counts as no bound;
// has_upper mirrors this.
bool has_lower(const double* l, int i) { return l != nullptr && l[i] > -kHuge; }
bool has_upper(const double* u, int i) { return u != nullptr && u[i] < kHuge; }

}  // namespace

const char* block_kind_name(BlockKind k) {
    switch (k) {
        case BlockKind::None:
            return "none";
        case BlockKind::Lower:
            return "lower bound";
        case BlockKind::Upper:
            return "upper bound";
        case BlockKind::Row:
            return "linear row";
    }
    return "unknown";
}

// Marks each variable free but does not build the free list or the null space; start or assign
// must run before reduce, expand, ratio_test or multipliers.
WorkingSet::WorkingSet(const LinearRows& rows, const double* lower, const double* upper, int n,
                       double feas_tol, double dep_tol)
    : rows_(rows),
      lower_(lower),
      upper_(upper),
      n_(n),
      feas_tol_(feas_tol),
      dep_tol_(dep_tol),
      bound_state_(n, 0) {}

// Snaps x onto nearby bounds, then collects the rows active at the snapped point. States are 0
// free, 1 at lower, -1 at upper and 2 for equal bounds. A value outside its bound has negative
// distance to it and so is also moved onto it.
void WorkingSet::start(VectorXd* x, const double* sizes) {
    for (int i = 0; i < n_; ++i) {
        bound_state_[i] = 0;
        const bool lo = has_lower(lower_, i), up = has_upper(upper_, i);
        // The tolerance scales with the larger of this size and the bound: with feas_tol 1e-6,
        // size 1 and lower bound 100, values up to 100.0001 snap.
        const double size =
            sizes != nullptr && !is_special(sizes[i]) && sizes[i] > 0.0 ? sizes[i] : 1.0;
        if (lo && up && lower_[i] == upper_[i]) {
            bound_state_[i] = 2;
            (*x)[i] = lower_[i];
        } else if (lo && (*x)[i] - lower_[i] <= feas_tol_ * std::fmax(size, std::fabs(lower_[i]))) {
            bound_state_[i] = 1;
            (*x)[i] = lower_[i];
        } else if (up && upper_[i] - (*x)[i] <= feas_tol_ * std::fmax(size, std::fabs(upper_[i]))) {
            bound_state_[i] = -1;
            (*x)[i] = upper_[i];
        }
    }
    members_.clear();
    // Equality rows enter whatever their residual, except those with a negative eq_status.
    for (int r = 0; r < rows_.meq; ++r) {
        if (rows_.eq_status[r] >= 0) members_.push_back(r);
    }
    // Inequality rows read a.x >= b, so a small or negative residual makes a row active. The test
    // needs x after snapping, hence the order.
    for (int r = rows_.meq; r < rows_.m; ++r) {
        const double res = rows_.a.row(r).dot(*x) - rows_.b[r];
        if (res <= feas_tol_ * std::fmax(1.0, std::fabs(rows_.b[r]))) members_.push_back(r);
    }
    refresh();
}

// Restores a saved working set as given; x is not involved, and no activity is tested.
void WorkingSet::assign(const std::vector<int32_t>& bound_state, const std::vector<int>& rows) {
    bound_state_ = bound_state;
    members_ = rows;
    refresh();
}

int WorkingSet::fixed_count() const {
    int c = 0;
    for (int32_t s : bound_state_) c += s != 0 ? 1 : 0;
    return c;
}

// Rebuilds free_, indep_, dep_, z_ and identity_ from bound_state_ and members_. Every change to
// those two must end here, or the projections use a stale null space.
void WorkingSet::refresh() {
    free_.clear();
    for (int i = 0; i < n_; ++i) {
        if (bound_state_[i] == 0) free_.push_back(i);
    }
    const int nf = static_cast<int>(free_.size());
    indep_.clear();
    dep_.clear();
    identity_ = members_.empty();
    if (identity_) {
        z_ = MatrixXd::Identity(nf, nf);
        return;
    }
    // Columns: the working rows restricted to the free variables.  A pivoted
    // QR picks the independent rows; the trailing columns of Q span the null
    // space (Gill, Murray & Wright 1981, section 5.2).
    const int k = static_cast<int>(members_.size());
    MatrixXd mt(nf, k);
    for (int c = 0; c < k; ++c) {
        for (int i = 0; i < nf; ++i) mt(i, c) = rows_.a(members_[c], free_[i]);
    }
    std::vector<bool> independent(k, false);
    int rank = 0;
    MatrixXd q;
    if (nf > 0) {
        Eigen::ColPivHouseholderQR<MatrixXd> qr(mt);
        qr.setThreshold(dep_tol_);
        rank = static_cast<int>(qr.rank());
        // The first rank entries of the permutation name the original columns chosen as pivots.
        for (int c = 0; c < rank; ++c) independent[qr.colsPermutation().indices()[c]] = true;
        if (rank > 0) {
            // Re-factor the independent rows in their order of entry, so that
            // Z does not depend on the pivoting order of dependent ones.
            MatrixXd mi(nf, rank);
            int c2 = 0;
            for (int c = 0; c < k; ++c) {
                if (independent[c]) mi.col(c2++) = mt.col(c);
            }
            Eigen::HouseholderQR<MatrixXd> qr2(mi);
            q = qr2.householderQ() * MatrixXd::Identity(nf, nf);
        }
    }
    // Both lists keep the order of members_; multipliers later relies on indep_ for the meaning of
    // its row entries.
    for (int c = 0; c < k; ++c) (independent[c] ? indep_ : dep_).push_back(members_[c]);
    // Rank 0 arises when no variable is free or when every working row vanishes on the free ones;
    // the rows then restrict nothing and all sit in dep_.
    if (rank == 0) {
        z_ = MatrixXd::Identity(nf, nf);
        identity_ = true;
    } else {
        // With 5 free variables and 2 independent rows, Z is 5 x 3; with as many independent rows
        // as free variables it has no columns, so no step remains.
        z_ = q.rightCols(nf - rank);
        identity_ = false;
    }
}

// Computes Z'g over the free variables; the identity case skips the product.
VectorXd WorkingSet::reduce(const VectorXd& g) const {
    VectorXd gf(free_.size());
    for (size_t i = 0; i < free_.size(); ++i) gf[i] = g[free_[i]];
    if (identity_) return gf;
    return z_.transpose() * gf;
}

MatrixXd WorkingSet::reduce(const MatrixXd& h) const {
    MatrixXd hz;
    reduce(h, &hz);
    return hz;
}

// Forms Z'HZ on the free block. The output must not be h itself, since the identity path resizes
// it before reading h.
void WorkingSet::reduce(const MatrixXd& h, MatrixXd* out) const {
    const int nf = static_cast<int>(free_.size());
    auto free_block = [&](MatrixXd& hf) {
        hf.resize(nf, nf);
        for (int j = 0; j < nf; ++j) {
            for (int i = 0; i < nf; ++i) hf(i, j) = h(free_[i], free_[j]);
        }
    };
    if (identity_) {
        free_block(*out);
        return;
    }
    MatrixXd hf;
    free_block(hf);
    // Averaging with the transpose removes the asymmetry that rounding leaves in the product.
    const MatrixXd r = z_.transpose() * hf * z_;
    *out = 0.5 * (r + r.transpose());
}

// Maps a reduced step back to full length as Zp; variables held at bounds get exactly zero.
VectorXd WorkingSet::expand(const VectorXd& p) const {
    VectorXd s = VectorXd::Zero(n_);
    const VectorXd sf = identity_ ? p : VectorXd(z_ * p);
    for (size_t i = 0; i < free_.size(); ++i) s[free_[i]] = sf[i];
    return s;
}

// Finds the largest step fraction up to 1 that keeps free variables within bounds and inactive
// inequality rows satisfied. Ties keep the earlier candidate, bounds before rows.
Block WorkingSet::ratio_test(const VectorXd& x, const VectorXd& s) const {
    Block best;
    best.alpha = 1.0;
    for (int i : free_) {
        if (s[i] < 0.0 && has_lower(lower_, i)) {
            const double room = std::fmax(x[i] - lower_[i], 0.0);
            // Comparing products avoids dividing by a tiny step component: room 0.5 with s = -2
            // passes as 0.5 < 2 and gives alpha 0.25.
            if (room < best.alpha * -s[i]) best = Block{BlockKind::Lower, i, room / -s[i]};
        } else if (s[i] > 0.0 && has_upper(upper_, i)) {
            const double room = std::fmax(upper_[i] - x[i], 0.0);
            if (room < best.alpha * s[i]) best = Block{BlockKind::Upper, i, room / s[i]};
        }
    }
    const double snorm = s.norm();
    for (int r = rows_.meq; r < rows_.m; ++r) {
        // Members are skipped even when dependent, because a step from expand already stays
        // parallel to them up to rounding.
        if (std::find(members_.begin(), members_.end(), r) != members_.end()) continue;
        const double as = rows_.a.row(r).dot(s);
        // The negated comparison also skips a row whose product is NaN.
        if (!(as < -kParallelTol * rows_.a.row(r).norm() * snorm)) continue;
        const double room = std::fmax(rows_.a.row(r).dot(x) - rows_.b[r], 0.0);
        if (room < best.alpha * -as) best = Block{BlockKind::Row, r, room / -as};
    }
    return best;
}

VectorXd WorkingSet::advance(const VectorXd& x, const VectorXd& s, double alpha,
                             const Block& b) const {
    VectorXd xt = x + alpha * s;
    // Rounding must not carry a free variable across a bound.
    for (int i : free_) {
        if (has_lower(lower_, i) && xt[i] < lower_[i]) xt[i] = lower_[i];
        if (has_upper(upper_, i) && xt[i] > upper_[i]) xt[i] = upper_[i];
    }
    // Exact equality is intended: only the unshortened blocking step reaches the bound, and the
    // variable is then set to it without rounding error.
    if (alpha == b.alpha) {
        if (b.kind == BlockKind::Lower) xt[b.index] = lower_[b.index];
        if (b.kind == BlockKind::Upper) xt[b.index] = upper_[b.index];
    }
    return xt;
}

void WorkingSet::add(const Block& b) {
    switch (b.kind) {
        case BlockKind::Lower:
            bound_state_[b.index] = 1;
            break;
        case BlockKind::Upper:
            bound_state_[b.index] = -1;
            break;
        case BlockKind::Row:
            // Appended last, which preserves the order of entry used in refresh. No duplicate
            // check is made; ratio_test does not return rows already present.
            members_.push_back(b.index);
            break;
        case BlockKind::None:
            return;
    }
    refresh();
}

// For a row, index is the row number, not its position in members_.
void WorkingSet::drop(BlockKind kind, int index) {
    if (kind == BlockKind::Row) {
        members_.erase(std::remove(members_.begin(), members_.end(), index), members_.end());
    } else if (kind == BlockKind::Lower || kind == BlockKind::Upper) {
        bound_state_[index] = 0;
    }
    refresh();
}

// Estimates multipliers from the gradient: rows first by least squares on the free variables, then
// bounds from what the rows leave over. m.row[c] belongs to indep_[c]; dependent rows get no
// entry.
Multipliers WorkingSet::multipliers(const VectorXd& g) const {
    Multipliers m;
    m.bound.assign(n_, 0.0);
    const int k = static_cast<int>(indep_.size());
    const int nf = static_cast<int>(free_.size());
    m.row.assign(k, 0.0);
    if (k > 0 && nf > 0) {
        // Least squares g_F = sum mu_r sigma_r a_r,F over the independent rows.
        MatrixXd mt(nf, k);
        VectorXd gf(nf);
        for (int i = 0; i < nf; ++i) gf[i] = g[free_[i]];
        for (int c = 0; c < k; ++c) {
            const double sg = orientation(indep_[c]);
            for (int i = 0; i < nf; ++i) mt(i, c) = sg * rows_.a(indep_[c], free_[i]);
        }
        const VectorXd mu = mt.colPivHouseholderQr().solve(gf);
        for (int c = 0; c < k; ++c) m.row[c] = mu[c];
    }
    for (int i = 0; i < n_; ++i) {
        if (bound_state_[i] == 0) continue;
        double res = g[i];
        for (int c = 0; c < k; ++c)
            res -= m.row[c] * orientation(indep_[c]) * rows_.a(indep_[c], i);
        // The sign is flipped at an upper bound so that a negative value means leaving the bound
        // lowers the objective: g = -3 at an upper bound without rows gives 3, so it stays.
        m.bound[i] = bound_state_[i] == 1 ? res : -res;
    }
    for (int c = 0; c < k; ++c) {
        // Equality rows may have multipliers of either sign and are not candidates for dropping.
        if (indep_[c] < rows_.meq) continue;
        if (m.row[c] < m.worst) {
            m.worst = m.row[c];
            m.worst_kind = BlockKind::Row;
            m.worst_index = indep_[c];
        }
    }
    for (int i = 0; i < n_; ++i) {
        // Variables with equal bounds (state 2) are passed over, as they have no room to move.
        if (bound_state_[i] != 1 && bound_state_[i] != -1) continue;
        if (m.bound[i] < m.worst) {
            m.worst = m.bound[i];
            m.worst_kind = bound_state_[i] == 1 ? BlockKind::Lower : BlockKind::Upper;
            m.worst_index = i;
        }
    }
    return m;
}

}  // namespace pelox::bridge
