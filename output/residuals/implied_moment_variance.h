// The delta-method variance of a group's model-implied moments: d' C d, with
// d the derivatives of one implied moment with respect to every parameter
// and C the covariance matrix of the estimates.
#pragma once

#include <cstdint>
#include <vector>

#include "grouprec.h"
#include "moment_deriv.h"

namespace pelox::output {

class ImpliedMomentVariance {
  public:
    // Evaluates the group's model and the derivatives of its implied moments
    // at the current estimates.  False when the group has no model, the
    // model cannot be evaluated or the covariance matrix is absent.
    bool set_up(PROCSTATE* ps, GROUPREC& group);
    // Mode 0: the covariance at packed position index; mode 1: the mean of
    // variable index.  Missing for a mean without mean structure.
    double compute_implied_moment_variance(int mode, int index);
    // The derivatives of that moment with respect to every parameter (the
    // table's order); null where they cannot be formed.
    const std::vector<double>* derivative_column(int mode, int index);

  private:
    PROCSTATE* ps_ = nullptr;
    MODELREC* model_ = nullptr;
    const int32_t* map_ = nullptr;
    FORMSIZES sizes_{};
    bool means_ = false;
    std::vector<double> moments_;
    std::vector<double> derivatives_;
    std::vector<double> column_;
    MOMENTDERIV md_{};
};

// d' C d for C packed lower-triangular of order n.
double packed_quadratic_form(const double* d, const double* c, int n);

}  // namespace pelox::output
