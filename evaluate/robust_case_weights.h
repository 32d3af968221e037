// One robust step of direct robust estimation for one group: each
// observation's residual distance under the current model gives its
// Huber-type weights, and from them the robust means and covariances.
#pragma once

#include "evaluate/score_weights.h"
#include "grouprec.h"

namespace pelox::evaluate {

// Result codes of compute_robust_case_weights.
enum RobustCaseWeightCode : int {
    ROBUST_WEIGHTS_OK = 0,
    ROBUST_WEIGHTS_NO_CUTOFF = 1,  // the chi-square quantile cannot be formed
    ROBUST_WEIGHTS_NO_DF = 2,      // the factors leave the residual no degrees of freedom
    ROBUST_WEIGHTS_NO_DATA = 3,    // the group's reading in the model's order is not set up
};
const char* robust_case_weight_code_name(int code);

// Reads the group's observations through its list in the model's order
// (G_Read_Order_Residual_Weights, reorder mode): the residual after the
// observed exogenous variables (and the factors, through the weights'
// residual_weight) gives the distance d; the robust means are the
// w1(d)·f·w-weighted means; the robust covariance (centred at them, when
// `with_covariance`) and the second covariance (centred at `centre`, when
// not null) carry c·w1(d)²·f·w / N.  Arrays are in the group's variable
// order.  The tail proportion is clamped into [1e-8, 0.99999999].  With
// neither covariance asked for nothing is written.
int compute_robust_case_weights(double* robust_means, double* robust_cov, double* second_cov,
                                const double* centre, const SCOREWEIGHTS& weights, double alpha,
                                int with_covariance, GROUPREC* group);

}  // namespace pelox::evaluate
