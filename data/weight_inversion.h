// Inversion of the ADF and DWLS weight matrices and the block layout that
// the weighted least-squares discrepancy reads.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::data {

// Status of an inversion: 0 done; otherwise the matrix is not invertible.
enum WeightInverseStatus : int32_t {
    WINV_OK = 0,
    WINV_SINGULAR = 1,      // a pivot at or below the tolerance
    WINV_SMALL_WEIGHT = 4,  // a diagonal weight below the tolerance
};
const char* weight_inverse_status_name(int32_t status);

// The size in the data's units of each moment's DWLS weight (the variance
// of a sample moment), from the analysed covariances s (packed, order p):
// s_ii s_jj for the covariance of variables i and j, in packed order, then
// s_ii for the mean of i with `means`.  0 where a variance is not positive.
std::vector<double> diagonal_weight_scales(int32_t p, const double* s, bool means);

// DWLS: each weight w becomes 1/w (0 for w below the smallest normal);
// log_det = Σ ln w.  A weight that is not positive, or below tol times its
// moment's size in the data's units (`scales`, one for each weight; 0 where
// it is unknown), fails with WINV_SMALL_WEIGHT: whether a weight is too
// small does not depend on the units of the variables.
int32_t invert_diagonal_weight(std::vector<double>& w, const std::vector<double>& scales,
                               double tol, double* log_det);

// WLS: inverts the packed symmetric matrix of order c in place.  With
// `variance_apart` the p variance moments (packed positions k(k+3)/2) are
// taken out first: the rest is inverted, and their rows and columns hold 0
// with 1/a on the diagonal, a being their (penalty) weight; log_det then
// includes p·ln a.
int32_t invert_full_weight(std::vector<double>& w, int32_t c, int32_t p, bool variance_apart,
                           double tol, double* log_det);

// ln|W| alone (an INWGT= matrix that is already inverted).
int32_t full_weight_log_det(const std::vector<double>& w, int32_t c, double tol, double* log_det);

// Rewrites a packed symmetric matrix of order n + p into the blocks
// [W_cc packed n×n][W_mc p×n row-major][W_mm packed p×p]; the same number
// of doubles.
void block_layout(std::vector<double>& w, int32_t n, int32_t p);

}  // namespace pelox::data
