// The parameters, the objective and the constraint rows in the data's units.
#include "bridge/problem_units.h"

#include <cmath>

#include "bridge/fp_guard.h"

namespace pelox::bridge {

ProblemUnits::ProblemUnits(const double* sizes, int n, double value, double whole, double offset) {
    if (sizes != nullptr) d_ = Scaling::from_sizes(Eigen::Map<const VectorXd>(sizes, n));
    // is_special screens out missing values before the comparison; a value that fails either test
    // leaves v_ at 1.
    if (!is_special(value) && value > 0.0) v_ = nearest_power_of_two_unbounded(value);
    // Needs v_ set above. Sizes 8 and 64 give 64 / 8 = 8; a whole of 2 would give 0.25 and is
    // raised to 1.
    if (!is_special(whole) && whole > 0.0)
        whole_ = std::fmax(nearest_power_of_two_unbounded(whole) / v_, 1.0);
    if (!is_special(offset)) offset_ = offset;
}

ProblemUnits ProblemUnits::of_run(const BRIDGEOPTIONS& o, int n) {
    return ProblemUnits(o.data_units, n, o.data_unit_value, o.data_unit_whole, o.data_unit_offset);
}

VectorXd ProblemUnits::scaled(const VectorXd& theta) const { return c_.centred(d_.scaled(theta)); }

// Undoes scaled() in reverse order: the centring was applied last, so it comes off first.
VectorXd ProblemUnits::original(const VectorXd& u) const { return d_.original(c_.uncentred(u)); }

// Transforms like a gradient but is not divided by v_, since a row does not depend on the
// objective's size.
VectorXd ProblemUnits::scaled_row(const VectorXd& a) const {
    return c_.centred_gradient(d_.scaled_gradient(a));
}

VectorXd ProblemUnits::original_row(const VectorXd& au) const {
    return d_.original_gradient(c_.uncentred_gradient(au));
}

VectorXd ProblemUnits::scaled_gradient(const VectorXd& g) const {
    return c_.centred_gradient(d_.scaled_gradient(g) / v_);
}

VectorXd ProblemUnits::original_gradient(const VectorXd& gu) const {
    return d_.original_gradient(c_.uncentred_gradient(gu)) * v_;
}

MatrixXd ProblemUnits::scaled_hessian(const MatrixXd& h) const {
    return c_.centred_hessian(d_.scaled_hessian(h) / v_);
}

MatrixXd ProblemUnits::original_hessian(const MatrixXd& hu) const {
    return d_.original_hessian(c_.uncentred_hessian(hu)) * v_;
}

// d_.scaled_hessian multiplies by d on both sides, which for a covariance is the way back to
// theta. With d = 4, v = 2 and H = 0.25, the Hessian in u is 16 * 0.25 / 2 = 2, its inverse 0.5,
// and 16 * 0.5 / 2 = 4 = 1 / H.
MatrixXd ProblemUnits::original_covariance(const MatrixXd& cu) const {
    return d_.scaled_hessian(c_.uncentred_covariance(cu)) / v_;
}

double ProblemUnits::row_size(const Eigen::Ref<const VectorXd>& a) const {
    const VectorXd au = scaled_row(a);
    double largest = 0.0;
    for (int j = 0; j < au.size(); ++j) {
        const double term = std::fabs(au[j]);
        if (!is_special(term) && term > largest) largest = term;
    }
    // A row of zeros or of special values only gets 1, so scaled_rows never divides by zero.
    return largest > 0.0 ? nearest_power_of_two(largest) : 1.0;
}

LinearRows ProblemUnits::scaled_rows(const LinearRows& rows, VectorXd* sizes) const {
    LinearRows out = d_.scaled_rows(rows);
    sizes->resize(rows.m);
    for (int k = 0; k < rows.m; ++k) {
        if (!c_.none()) out.a.row(k) = c_.centred_gradient(out.a.row(k).transpose()).transpose();
        // Takes the row from `rows`, not `out`: row_size applies d and the centring itself, and
        // would otherwise apply them twice.
        const double r = row_size(rows.a.row(k).transpose());
        (*sizes)[k] = r;
        if (r == 1.0) continue;
        // Dividing both sides by the same positive r keeps the feasible set: (8, 2)'u >= 4 has r =
        // 8 and becomes (1, 0.25)'u >= 0.5.
        out.a.row(k) /= r;
        out.b[k] /= r;
    }
    return out;
}

std::vector<uint8_t> unbounded_intercepts(const BridgeState& st) {
    const BRIDGEOPTIONS& o = st.options;
    if (o.data_units == nullptr || o.data_intercepts == nullptr || st.n <= 0) return {};
    std::vector<uint8_t> flags(o.data_intercepts, o.data_intercepts + st.n);
    bool any = false;
    for (int i = 0; i < st.n; ++i) {
        // A limit at or beyond kHuge in size counts as no bound, and so does a NaN, for which both
        // comparisons are false.
        if (flags[i] != 0 && o.bounds_present &&
            ((o.lower != nullptr && std::isgreater(o.lower[i], -kHuge)) ||
             (o.upper != nullptr && std::isless(o.upper[i], kHuge))))
            flags[i] = 0;
        any = any || flags[i] != 0;
    }
    // Callers test for empty(), so flags that are all 0 must not be returned as a vector of length
    // n.
    if (!any) flags.clear();
    return flags;
}

// The bounds take only the factors d, which suffices because centred intercepts have none. The
// rows depend on the centring too, so this is rebuilt after units.centre(). row_sizes must stay
// declared before rows, whose initializer writes to it.
UnitConstraints::UnitConstraints(const ProblemUnits& units, const LinearRows& original,
                                 const double* lo, const double* up, int n)
    : lower(units.parameters().scaled_bounds(lo, n)),
      upper(units.parameters().scaled_bounds(up, n)),
      rows(units.scaled_rows(original, &row_sizes)) {}

}  // namespace pelox::bridge
