// Householder reflectors and the unblocked reduction of a general row-stored
// matrix to upper Hessenberg form.
#pragma once

namespace pelox::numeric {

// A beta at or below the safe minimum is scaled up by this until it is
// above it (one pass always suffices), and back down after.
inline constexpr double kReflectorRescale = 1.7976931348623158e307;

// The reflector H = I - tau·v·v^T with v = (1, x') that maps (alpha, x) to
// (beta, 0) (LAPACK DLARFG): x (n - 1 elements, stride incx) is overwritten
// by x', alpha by beta, tau returned (rather than stored through a pointer).
// tau = 0 (H = I) when n <= 1 or x is zero.
double generate_reflector(int n, double* alpha, double* x, int incx);

// Sides of apply_reflector.
enum ReflectorSide : int { kReflectLeft = 'l', kReflectRight = 'r' };

// C <- H·C (side 'l') or C <- C·H (side 'r') for the row-stored m x n
// matrix c (row stride ldc), H = I - tau·v·v^T with v's m (left) or n
// (right) elements at stride incv, its first element used as stored (LAPACK
// DLARF).  work: n doubles (left) or m (right).  tau = 0 or another side
// leaves C as it is.
void apply_reflector(int side, int m, int n, const double* v, int incv, double tau, double* c,
                     int ldc, double* work);

// Argument codes of reduce_to_hessenberg, returned before anything is written.
enum HessenbergCode : int {
    kHessenbergOk = 0,
    kHessenbergBadOrder = -1,   // n < 0
    kHessenbergBadLow = -2,     // ilo outside [0, n]
    kHessenbergBadHigh = -3,    // ihi outside [ilo, n]
    kHessenbergBadStride = -4,  // lda < n
};

// Reduces rows and columns [ilo, ihi) of the n x n matrix a (row stride lda)
// to upper Hessenberg form Q^T A Q (LAPACK DGEHD2): the Householder vectors
// stay below the subdiagonal, their scalars go to tau[ilo .. ihi - 2] and
// tau is 0 outside that range (n - 1 entries).  Outside the block a must
// already be triangular (as balancing leaves it).  work: n doubles.
// n = 0 returns 0 whatever the other arguments.
int reduce_to_hessenberg(int n, int ilo, int ihi, int lda, double* a, double* tau, double* work);

}  // namespace pelox::numeric
