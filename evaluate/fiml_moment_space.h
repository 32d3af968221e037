// FIML in moment space: one missing-data pattern block's value at the
// group's implied moments, and its derivatives with respect to the implied
// Sigma and mu of all the group's variables, added into sums over the
// blocks.  The parameters enter once per evaluation, through the chain rule
// on those sums, instead of block by block.
//
// With W = Sigma_o^-1 of the present variables, d = m - mu_o and M = S + d d'
// (S the block's covariances about its mean m), the block's kernel
//   F = ln|Sigma_o| + tr(M W)
// has the derivatives
//   dF/dSigma_o = W - W M W,   dF/dmu_o = -2 W d,
// and the expected information of its n observations is n times
//   <W A W, B> + 2 a' W b
// for directions (A, a) and (B, b) of (Sigma_o, mu_o).  On the packed
// coordinates (i >= j) of Sigma the covariance part is
//   1/2 m_ij m_kl (W_ik W_jl + W_il W_jk),   m = 2 off the diagonal, else 1
// (Little and Rubin 2002, ch. 8; Jamshidian and Bentler 1999).
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/fiml_function.h"

namespace pelox::evaluate {

// The group's implied moments as the blocks read them: Sigma in full
// (column major) and, when it is positive definite, its inverse P with
// ln|Sigma|.  A block with fewer missing than present variables then takes
// W = P_oo - P_om P_mm^-1 P_mo and ln|Sigma_o| = ln|Sigma| + ln|P_mm|
// (the Schur complement of the missing variables), factoring only P_mm;
// any other block factors its Sigma_o.
// Every log-determinant is taken in the reference units unit_scale (p
// powers of two, FimlCases::unit_scale; null for units 1): of D Sigma D,
// D = diag(unit_scale), and of D^-1 P_mm D^-1.
struct FimlImplied {
    int32_t p = 0;
    std::vector<double> sigma;
    std::vector<double> precision;  // empty when Sigma is not positive definite
    double log_det = 0.0;
    const double* mu = nullptr;
    const double* unit_scale = nullptr;
};

// The complement subtracts from P_oo terms as large as P_ii Sigma_ii =
// 1 / (1 - R_i^2), R_i the multiple correlation of variable i with the
// others; above this inflation it could lose more than a few digits to
// cancellation, and the blocks factor their own Sigma_o instead.
inline constexpr double kComplementInflationLimit = 1e4;

// From Sigma (packed) and mu of the group's p variables.  Sigma is judged
// as Sigma_o is (factor_fiml_block); when it fails, or its inflation is
// above the limit, every block factors its own Sigma_o, which may still be
// positive definite.
FimlImplied fiml_implied(int32_t p, const double* sigma_packed, const double* mu,
                         const double* unit_scale = nullptr);

// For a block whose variables `missing` it lacks: X = L_m^-1 with P_mm =
// L_m L_m' (nm x nm, its strict upper triangle 0), Y = X P_mo (nm x po),
// and ln|P_mm| (in the reference units); scratch holds P_mo.  P_mm is positive definite with P;
// false should rounding fail its factor.  Then W = P_oo - Y'Y, and the
// regression of the missing on the present variables is B = S_mo S_oo^-1
// = -X'Y with the residual covariance C = X'X.
bool missing_precision_factor(const FimlBlock& b, const std::vector<int32_t>& missing,
                              const FimlImplied& implied, std::vector<double>& x,
                              std::vector<double>& y, std::vector<double>& scratch,
                              double* log_det_mm);

// The block's working storage, kept from one block to the next; after
// factor_fiml_block it holds the block's W (both triangles), ln|Sigma_o| (in
// the reference units),
// R = [D; d'] (the deviation rows, then d = m - mu_o) and V = R W.
struct FimlBlockWork {
    int32_t present_count = 0;
    int32_t rows = 0;  // of R and V
    double log_det = 0.0;
    std::vector<double> w;  // present_count x present_count, column major
    std::vector<double> r, v;
    std::vector<int32_t> missing;
    std::vector<double> factor, solved, scratch;  // the inverses' working storage
    std::vector<double> unit;                     // the present variables' unit_scale
    std::vector<double> g, s, sw;                 // the gradient's
};

// Status of the block kernel.
enum FimlBlockStatus : int32_t {
    FIML_BLOCK_OK = 0,
    FIML_BLOCK_NOT_POSITIVE = 1,  // Sigma_o is not positive definite
};
const char* fiml_block_status_name(int32_t status);

// Forms the block's W = Sigma_o^-1 and the products above, and writes its
// kernel value ln|Sigma_o| + tr(S W) + d'W d (its log-determinant in the
// reference units: at units a power of two times the usual the same bits).  A pivot of Sigma_o in
// correlation form at or below kSigmaPivotRelTol makes it not positive
// definite, as for the complete-data kernel.
int32_t factor_fiml_block(const FimlBlock& b, const FimlImplied& implied, FimlBlockWork& work,
                          double* value);

// After factor_fiml_block: the block's G = dF/dSigma_o = W - W M W into
// work.g (present_count x present_count).
void fiml_block_moment_gradient(const FimlBlock& b, FimlBlockWork& work);

// After factor_fiml_block: adds weight times dF/dSigma_o into the lower
// triangle of g_sigma (p x p, column major, at the present variables) and
// weight times dF/dmu_o into g_mu.
void add_fiml_block_gradient(const FimlBlock& b, int32_t p, double weight, FimlBlockWork& work,
                             double* g_sigma, double* g_mu);

// After factor_fiml_block: adds 2 weight W into the lower triangle of
// info_mu (p x p, column major), the mean part of the information.
void add_fiml_block_mean_information(const FimlBlock& b, int32_t p, double weight,
                                     const FimlBlockWork& work, double* info_mu);

// The exact second derivatives of the block's kernel, beside its
// expected information above (Z = W - 2G = 2 W M W - W, G from
// fiml_block_moment_gradient):
//   d2F/dSigma_o[A] dSigma_o[B] = tr(A W B Z),
//   d2F/dmu_o[a] dmu_o[b]       = 2 a'W b,
//   d2F/dSigma_o[A] dmu_o[b]    = 2 (W b)'A (W d),
// which at M = Sigma_o, d = 0 are the expected information.

// After fiml_block_moment_gradient: Z into z (present_count squared).
void fiml_block_observed_weight(const FimlBlockWork& work, std::vector<double>& z);

// After factor_fiml_block: adds weight times (W e_e)_x (W d)_y + (W e_e)_y
// (W d)_x at row (x, y) (packed, x >= y, the group's variables) of column e
// of cross (p(p+1)/2 x p, column major): the mixed second derivatives, as
// a product with the covariance derivatives whose off-diagonal elements are
// doubled (DerivativeColumns) and the mean derivatives.
void add_fiml_block_mean_cross(const FimlBlock& b, int32_t p, double weight,
                               const FimlBlockWork& work, double* cross);

// After factor_fiml_block: adds weight times W_ik W_jl + W_il W_jk, at the
// packed coordinates (i, j) and (k, l) of the group's variables, to the rows
// row_begin <= (i, j) < row_end of the lower triangle of the covariance
// part of the information (without its factors m), each row (i, j) holding
// the columns (k, l) <= (i, j) of the packed order (panel row r at
// (r - row_begin) * p(p+1)/2), with half the diagonal element, so that the
// whole symmetric matrix is the panel plus its transpose.  With z (the
// block's Z, fiml_block_observed_weight) the exact second derivatives
// 1/2 (W_ik Z_jl + Z_ik W_jl + W_il Z_jk + Z_il W_jk) instead.
void add_fiml_block_cov_information(const FimlBlock& b, int32_t p, double weight,
                                    const FimlBlockWork& work, int64_t row_begin, int64_t row_end,
                                    double* panel, const double* z = nullptr);

}  // namespace pelox::evaluate
