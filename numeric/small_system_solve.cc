// Complete-pivoting solves of the small shifted blocks of a quasi-triangular
// back-substitution, with scaling against overflow.
#include "numeric/small_system_solve.h"

#include <algorithm>
#include <cmath>

#include "numeric/general_eigen_constants.h"

namespace pelox::numeric {
namespace {

// The solution may grow up to this bound before it is scaled down.
constexpr double kBigNum = 1.7976931348623158e307;

// The 2 x 2 coefficient matrix C is addressed through its column-major
// positions 0..3 = C(1,1), C(2,1), C(1,2), C(2,2).  For the pivot at
// position p, kPivot[p] lists the pivot, the element below it, the element
// beside it and the remaining one; kRowSwap and kColSwap say whether the
// rows or the unknowns change places.
constexpr int kPivot[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
// True when the pivot lies in the second column (positions 2 and 3): elimination then solves for
// the unknowns in exchanged order, and the results must be swapped back when stored in X.
constexpr bool kColSwap[4] = {false, false, true, true};
constexpr bool kRowSwap[4] = {false, true, false, true};

// Solves the scalar equation (ca·A − wr·d1)·x = scale·B. It changes *scale only when the quotient
// would grow too large, so the caller must have set it to 1. Returns 1 if the coefficient had to
// be replaced by smini, else 0.
int solve_one_real(double smini, double ca, const double* A, double d1, const double* B, double wr,
                   double* X, double* scale, double* xnorm) {
    int info = 0;
    double csr = ca * A[0] - wr * d1;
    double cnorm = std::fabs(csr);
    if (cnorm < smini) {
        csr = smini;
        cnorm = smini;
        info = 1;
    }
    const double bnorm = std::fabs(B[0]);
    // Scales the right side to magnitude 1 when the quotient would exceed kBigNum. Testing cnorm <
    // 1 first keeps the product kBigNum * cnorm from overflowing. With B = 1e10 and cnorm = 1e-300
    // the quotient would be 1e310; scale becomes 1e-10 and x about 1e300.
    if (cnorm < 1.0 && bnorm > 1.0 && bnorm > kBigNum * cnorm) *scale = 1.0 / bnorm;
    X[0] = (B[0] * *scale) / csr;
    *xnorm = std::fabs(X[0]);
    return info;
}

// The scalar case with a complex shift wr + i·wi. Magnitudes are measured as |re| + |im|, which
// needs no square root. The imaginary part of the right side is at B[ldb], but that of the
// solution goes to X[1].
int solve_one_complex(double smini, double ca, const double* A, double d1, const double* B, int ldb,
                      double wr, double wi, double* X, double* scale, double* xnorm) {
    int info = 0;
    double csr = ca * A[0] - wr * d1;
    double csi = -wi * d1;
    double cnorm = std::fabs(csr) + std::fabs(csi);
    // A coefficient that is too small becomes the real number smini; its imaginary part is dropped
    // as well, so the divisor below cannot be zero.
    if (cnorm < smini) {
        csr = smini;
        csi = 0.0;
        cnorm = smini;
        info = 1;
    }
    const double bnorm = std::fabs(B[0]) + std::fabs(B[ldb]);
    if (cnorm < 1.0 && bnorm > 1.0 && bnorm > kBigNum * cnorm) *scale = 1.0 / bnorm;
    divide_complex(*scale * B[0], *scale * B[ldb], csr, csi, &X[0], &X[1]);
    *xnorm = std::fabs(X[0]) + std::fabs(X[1]);
    return info;
}

// Gaussian elimination with complete pivoting on the real 2 x 2 matrix crv. For C = [[1, 2], [4,
// 3]] and B = (5, 10) the pivot is 4 at position 1, so the rows swap: lr21 = 0.25, ur22 = 2 - 3 *
// 0.25 = 1.25, br2 = 5 - 2.5 = 2.5, giving xr2 = 2 and xr1 = (10 - 6) / 4 = 1.
int solve_two_real(double smini, const double* crv, const double* B, double* X, int ldx,
                   double* scale, double* xnorm) {
    double cmax = 0.0;
    // Stays -1 for an all-zero matrix; the cmax < smini return below must therefore come before
    // icmax is used as an index.
    int icmax = -1;
    for (int j = 0; j < 4; ++j) {
        if (std::fabs(crv[j]) > cmax) {
            cmax = std::fabs(crv[j]);
            icmax = j;
        }
    }
    if (cmax < smini) {
        // The whole matrix is negligible: solve with smini·I.
        const double bnorm = std::max(std::fabs(B[0]), std::fabs(B[1]));
        if (smini < 1.0 && bnorm > 1.0 && bnorm > kBigNum * smini) *scale = 1.0 / bnorm;
        const double temp = *scale / smini;
        X[0] = temp * B[0];
        X[ldx] = temp * B[1];
        *xnorm = temp * bnorm;
        return 1;
    }
    int info = 0;
    const double ur11 = crv[icmax];
    const double cr21 = crv[kPivot[icmax][1]];
    const double ur12 = crv[kPivot[icmax][2]];
    const double cr22 = crv[kPivot[icmax][3]];
    const double ur11r = 1.0 / ur11;
    // The pivot has the largest magnitude of the four, so the multiplier is at most 1 in magnitude
    // and elimination cannot amplify the first row.
    const double lr21 = ur11r * cr21;
    double ur22 = cr22 - ur12 * lr21;
    // A nearly singular matrix leaves a tiny second pivot; raising it to smini keeps the division
    // finite, and info = 1 reports that a perturbed system was solved.
    if (std::fabs(ur22) < smini) {
        ur22 = smini;
        info = 1;
    }
    double br1 = kRowSwap[icmax] ? B[1] : B[0];
    double br2 = kRowSwap[icmax] ? B[0] : B[1];
    br2 -= lr21 * br1;
    // Divided by |ur22|, this bound gives the larger of |br1 / ur11| and |br2 / ur22|, the two
    // quotients of the back-substitution, so both are checked for overflow before either is
    // formed.
    const double bbnd = std::max(std::fabs(br1 * (ur22 * ur11r)), std::fabs(br2));
    if (bbnd > 1.0 && std::fabs(ur22) < 1.0 && bbnd >= kBigNum * std::fabs(ur22))
        *scale = 1.0 / bbnd;
    const double xr2 = (br2 * *scale) / ur22;
    const double xr1 = (*scale * br1 - ur12 * xr2) * ur11r;
    X[0] = kColSwap[icmax] ? xr2 : xr1;
    X[ldx] = kColSwap[icmax] ? xr1 : xr2;
    *xnorm = std::max(std::fabs(xr1), std::fabs(xr2));
    // Scales once more when cmax * xnorm would pass kBigNum, tested as a quotient so that the test
    // itself does not overflow. X, xnorm and scale take the same factor, which keeps C·X =
    // scale·B.
    if (*xnorm > 1.0 && cmax > 1.0 && *xnorm > kBigNum / cmax) {
        const double temp = cmax / kBigNum;
        X[0] *= temp;
        X[ldx] *= temp;
        *xnorm *= temp;
        *scale *= temp;
    }
    return info;
}

// The complex counterpart of solve_two_real, written out in real arithmetic. Each row of B holds
// one part (real, then imaginary) of both right-side elements, while each row of X holds both
// parts of one unknown; ldb and ldx are therefore not interchangeable.
int solve_two_complex(double smini, const double* crv, const double* civ, const double* B, int ldb,
                      double* X, int ldx, double* scale, double* xnorm) {
    double cmax = 0.0;
    int icmax = -1;
    for (int j = 0; j < 4; ++j) {
        if (std::fabs(crv[j]) + std::fabs(civ[j]) > cmax) {
            cmax = std::fabs(crv[j]) + std::fabs(civ[j]);
            icmax = j;
        }
    }
    if (cmax < smini) {
        const double bnorm =
            std::max(std::fabs(B[0]) + std::fabs(B[ldb]), std::fabs(B[1]) + std::fabs(B[ldb + 1]));
        if (smini < 1.0 && bnorm > 1.0 && bnorm > kBigNum * smini) *scale = 1.0 / bnorm;
        const double temp = *scale / smini;
        X[0] = temp * B[0];
        X[ldx] = temp * B[1];
        X[1] = temp * B[ldb];
        X[ldx + 1] = temp * B[ldb + 1];
        *xnorm = temp * bnorm;
        return 1;
    }
    int info = 0;
    const double ur11 = crv[icmax];
    const double ui11 = civ[icmax];
    const double cr21 = crv[kPivot[icmax][1]];
    const double ci21 = civ[kPivot[icmax][1]];
    const double ur12 = crv[kPivot[icmax][2]];
    const double ui12 = civ[kPivot[icmax][2]];
    const double cr22 = crv[kPivot[icmax][3]];
    const double ci22 = civ[kPivot[icmax][3]];
    double ur11r, ui11r, lr21, li21, ur12s, ui12s, ur22, ui22;
    // Only the diagonal of C carries an imaginary part, so the position of the pivot decides which
    // products below have imaginary terms.
    if (icmax == 0 || icmax == 3) {
        // Pivot on the diagonal: the off-diagonal elements are real.
        if (std::fabs(ur11) > std::fabs(ui11)) {
            // The reciprocal of ur11 + i·ui11 is formed from the ratio of the smaller part to the
            // larger, which avoids squaring either part and the overflow or underflow that could
            // bring.
            const double temp = ui11 / ur11;
            ur11r = 1.0 / (ur11 * (1.0 + temp * temp));
            ui11r = -temp * ur11r;
        } else {
            const double temp = ur11 / ui11;
            ui11r = -1.0 / (ui11 * (1.0 + temp * temp));
            ur11r = -temp * ui11r;
        }
        lr21 = cr21 * ur11r;
        li21 = cr21 * ui11r;
        ur12s = ur12 * ur11r;
        ui12s = ur12 * ui11r;
        ur22 = cr22 - ur12 * lr21;
        ui22 = ci22 - ur12 * li21;
    } else {
        // Pivot off the diagonal: the diagonal elements are the complex ones,
        // the pivot itself is real.
        ur11r = 1.0 / ur11;
        ui11r = 0.0;
        lr21 = cr21 * ur11r;
        li21 = ci21 * ur11r;
        ur12s = ur12 * ur11r;
        ui12s = ui12 * ur11r;
        // The multiplier and the element beside the pivot are both complex here, so their
        // imaginary parts contribute + ui12 * li21 to the real part. The remaining element is off
        // the diagonal and real, hence no ci22 in ui22.
        ur22 = cr22 - ur12 * lr21 + ui12 * li21;
        ui22 = -ur12 * li21 - ui12 * lr21;
    }
    const double u22abs = std::fabs(ur22) + std::fabs(ui22);
    if (u22abs < smini) {
        ur22 = smini;
        ui22 = 0.0;
        info = 1;
    }
    double br1, bi1, br2, bi2;
    if (kRowSwap[icmax]) {
        br2 = B[0];
        br1 = B[1];
        bi2 = B[ldb];
        bi1 = B[ldb + 1];
    } else {
        br1 = B[0];
        br2 = B[1];
        bi1 = B[ldb];
        bi2 = B[ldb + 1];
    }
    // Subtracts the complex product (lr21 + i·li21)(br1 + i·bi1) from the second right side; br1
    // and bi1 must still be unscaled and unchanged at this point.
    br2 = br2 - lr21 * br1 + li21 * bi1;
    bi2 = bi2 - li21 * br1 - lr21 * bi1;
    const double bbnd = std::max(
        (std::fabs(br1) + std::fabs(bi1)) * (u22abs * (std::fabs(ur11r) + std::fabs(ui11r))),
        std::fabs(br2) + std::fabs(bi2));
    if (bbnd > 1.0 && u22abs < 1.0 && bbnd >= kBigNum * u22abs) {
        *scale = 1.0 / bbnd;
        // Unlike the real solver, this one scales the right sides in place, so the
        // back-substitution below uses them without a further factor of scale.
        br1 *= *scale;
        bi1 *= *scale;
        br2 *= *scale;
        bi2 *= *scale;
    }
    double xr2, xi2;
    divide_complex(br2, bi2, ur22, ui22, &xr2, &xi2);
    // ur12s and ui12s already include the reciprocal of the pivot, so the first unknown needs no
    // division after xr2 and xi2 are substituted.
    const double xr1 = ur11r * br1 - ui11r * bi1 - ur12s * xr2 + ui12s * xi2;
    const double xi1 = ui11r * br1 + ur11r * bi1 - ui12s * xr2 - ur12s * xi2;
    if (kColSwap[icmax]) {
        X[0] = xr2;
        X[ldx] = xr1;
        X[1] = xi2;
        X[ldx + 1] = xi1;
    } else {
        X[0] = xr1;
        X[ldx] = xr2;
        X[1] = xi1;
        X[ldx + 1] = xi2;
    }
    *xnorm = std::max(std::fabs(xr1) + std::fabs(xi1), std::fabs(xr2) + std::fabs(xi2));
    if (*xnorm > 1.0 && cmax > 1.0 && *xnorm > kBigNum / cmax) {
        const double temp = cmax / kBigNum;
        X[0] *= temp;
        X[ldx] *= temp;
        X[1] *= temp;
        X[ldx + 1] *= temp;
        *xnorm *= temp;
        *scale *= temp;
    }
    return info;
}

}  // namespace

// Forms p + i·q = (a + i·b) / (c + i·d) by Smith's method, dividing through by the larger of c and
// d so that c² + d² is not computed. For (1 + 2i) / (3 + 4i), e = 0.75 and f = 6.25, giving 0.44 +
// 0.08i. The divisor must not be zero: with c = d = 0 the second branch computes 0 / 0.
void divide_complex(double a, double b, double c, double d, double* p, double* q) {
    if (std::fabs(d) < std::fabs(c)) {
        const double e = d / c;
        const double f = c + d * e;
        *p = (a + b * e) / f;
        *q = (b - a * e) / f;
    } else {
        const double e = c / d;
        const double f = d + c * e;
        *p = (b + a * e) / f;
        *q = (-a + b * e) / f;
    }
}

int solve_small_system(int ltrans, int na, int nw, double smin, double ca, const double* A, int lda,
                       double d1, double d2, const double* B, int ldb, double wr, double wi,
                       double* X, int ldx, double* scale, double* xnorm) {
    // The floor applies even when the caller passes smin = 0, so the solvers have a nonzero
    // replacement for a vanishing pivot.
    const double smini = std::max(smin, kGeSafeMin);
    *scale = 1.0;
    if (na == 1) {
        if (nw == 1) return solve_one_real(smini, ca, A, d1, B, wr, X, scale, xnorm);
        return solve_one_complex(smini, ca, A, d1, B, ldb, wr, wi, X, scale, xnorm);
    }
    // C = ca·A − wr·D (or with Aᵀ) in column-major positions.
    double crv[4];
    crv[0] = ca * A[0] - wr * d1;
    crv[3] = ca * A[lda + 1] - wr * d2;
    // A is stored by rows, so A[lda] is its element (2,1) and A[1] its element (1,2); the
    // transpose only exchanges these two, and the shift touches the diagonal alone.
    if (ltrans != 0) {
        crv[2] = ca * A[lda];
        crv[1] = ca * A[1];
    } else {
        crv[1] = ca * A[lda];
        crv[2] = ca * A[1];
    }
    if (nw == 1) return solve_two_real(smini, crv, B, X, ldx, scale, xnorm);
    const double civ[4] = {-wi * d1, 0.0, 0.0, -wi * d2};
    return solve_two_complex(smini, crv, civ, B, ldb, X, ldx, scale, xnorm);
}

}  // namespace pelox::numeric
