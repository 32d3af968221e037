// The parameters, the objective and the constraint rows in the data's units.
#include "bridge/problem_units.h"

#include <cmath>

#include "bridge/fp_guard.h"

namespace pelox::bridge {

ProblemUnits::ProblemUnits(const double* sizes, int n, double value, double offset) {
    if (sizes != nullptr) d_ = Scaling::from_sizes(Eigen::Map<const VectorXd>(sizes, n));
    if (!is_special(value) && value > 0.0) v_ = nearest_power_of_two_unbounded(value);
    if (!is_special(offset)) offset_ = offset;
}

VectorXd ProblemUnits::scaled_gradient(const VectorXd& g) const {
    return d_.scaled_gradient(g) / v_;
}

VectorXd ProblemUnits::original_gradient(const VectorXd& gu) const {
    return d_.original_gradient(gu) * v_;
}

MatrixXd ProblemUnits::scaled_hessian(const MatrixXd& h) const { return d_.scaled_hessian(h) / v_; }

MatrixXd ProblemUnits::original_hessian(const MatrixXd& hu) const {
    return d_.original_hessian(hu) * v_;
}

MatrixXd ProblemUnits::original_covariance(const MatrixXd& cu) const {
    return d_.scaled_hessian(cu) / v_;
}

double ProblemUnits::row_size(const Eigen::Ref<const VectorXd>& a) const {
    double largest = 0.0;
    for (int j = 0; j < a.size(); ++j) {
        const double term = std::fabs(a[j]) * (d_.identity() ? 1.0 : d_.factors()[j]);
        if (!is_special(term) && term > largest) largest = term;
    }
    return largest > 0.0 ? nearest_power_of_two(largest) : 1.0;
}

LinearRows ProblemUnits::scaled_rows(const LinearRows& rows, VectorXd* sizes) const {
    LinearRows out = d_.scaled_rows(rows);
    sizes->resize(rows.m);
    for (int k = 0; k < rows.m; ++k) {
        const double r = row_size(rows.a.row(k).transpose());
        (*sizes)[k] = r;
        if (r == 1.0) continue;
        out.a.row(k) /= r;
        out.b[k] /= r;
    }
    return out;
}

UnitConstraints::UnitConstraints(const ProblemUnits& units, const LinearRows& original,
                                 const double* lo, const double* up, int n)
    : lower(units.parameters().scaled_bounds(lo, n)),
      upper(units.parameters().scaled_bounds(up, n)),
      rows(units.scaled_rows(original, &row_sizes)) {}

}  // namespace pelox::bridge
