// Small routines on dense row-stored matrices that the general eigen solver
// stands on: copying and setting parts of a matrix, matrix norms, scaling
// by a ratio without overflow, the scaled sum of squares, the hypotenuse
// and the plane rotation that zeroes one component (after the LAPACK
// auxiliaries DLACPY, DLASET, DLANGE, DLANHS, DLASCL, DLASSQ, DLAPY2;
// Anderson et al. 1999).  Element (i, j) of a matrix with leading
// dimension ld lies at i·ld + j.
#pragma once

namespace pelox::numeric {

// Part letters, passed as their character codes.
enum MatrixPart : int {
    kPartFull = 'f',
    kPartLower = 'l',
    kPartUpper = 'u',
};

// Forms of scale_matrix_safely: the whole matrix, a triangle, the upper
// Hessenberg part, the lower or upper half of a symmetric band with kl (ku)
// off-diagonals, a general band.
enum ScaleForm : int {
    kScaleGeneral = 'g',
    kScaleLower = 'l',
    kScaleUpper = 'u',
    kScaleHessenberg = 'h',
    kScaleBandLower = 'b',
    kScaleBandUpper = 'q',
    kScaleBand = 'z',
};

// Norm kinds of compute_matrix_norm and compute_hessenberg_norm.
enum MatrixNormKind : int {
    kNormOne = 1,        // largest column sum of |a(i, j)|
    kNormFrobenius = 2,  // square root of the sum of squares
    kNormInfinity = 3,   // largest row sum
    kNormMaxAbs = 4,     // largest |a(i, j)|
};

// The safe minimum and the rescaling bound of the scaling decisions: ten
// thousand times the smallest normal double, and a tenth of the largest
// double (not reciprocals: their product is 4000).
inline constexpr double kDenseSafeMin = 2.2250738585072018e-304;
inline constexpr double kDenseRescaleBound = 1.7976931348623158e307;

// Result codes of scale_matrix_safely (nothing is scaled on a failure).
enum SafeScaleCode : int {
    kSafeScaleOk = 0,
    kSafeScaleBadForm = -1,
    kSafeScaleBadRows = -2,     // m < 0
    kSafeScaleBadColumns = -3,  // n < 0, or a symmetric band that is not square
    kSafeScaleBadLower = -4,    // kl < 0 or kl >= m (so also m = 0)
    kSafeScaleBadUpper = -5,    // ku < 0 or ku >= n, or a symmetric band with ku != kl
    kSafeScaleBadStride = -6,   // lda < n
    kSafeScaleBadRatio = -8,    // cfrom is 0, or cfrom or cto is not finite
};
const char* safe_scale_code_name(int code);

// B gets part uplo of the m×n matrix A: kPartUpper rows k < min(m, n) from
// column k on, kPartLower row j up to column min(j, n − 1), any other code
// all of it.  Bit-exact copies; B outside the part is left alone.
void copy_matrix_part(int uplo, int m, int n, const double* A, int lda, double* B, int ldb);

// The off-diagonal entries of part uplo of the m×n matrix A become alpha
// and the diagonal entries (i, i), i < min(m, n), beta; kPartLower and
// kPartUpper touch the strict triangle only.  m or n below 1: nothing.
void set_matrix_part(int uplo, int m, int n, double alpha, double beta, double* A, int lda);

// The norm `kind` of the m×n matrix A; 0 when m or n is below 1 (work
// untouched); -1 for a kind outside MatrixNormKind.  Kind 3 with work
// non-null leaves the m row sums in work.  A NaN element gives NaN.
double compute_matrix_norm(int kind, int m, int n, int lda, const double* A, double* work);

// The norm `kind` of the n×n block A taken over its entries on and above
// the diagonal (a Hessenberg matrix's subdiagonal does not take part);
// 0 for n below 1, -1 for a kind outside MatrixNormKind.  Kind 3 with work
// non-null leaves the n row sums in work.
double compute_hessenberg_norm(int kind, int n, int lda, const double* A, double* work);

// Multiplies part `form` of the m×n matrix A by cto/cfrom in rounds whose
// factors are kDenseSafeMin, kDenseRescaleBound or the remaining ratio, so
// that no factor overflows or underflows where the ratio itself would not.
// Checks in the order of SafeScaleCode; returns a SafeScaleCode.
int scale_matrix_safely(int form, int m, int n, int kl, int ku, double cfrom, double cto, double* A,
                        int lda);

// Adds the squares of x[k·incx], k < n, to the sum scale²·sumsq, keeping
// scale the largest magnitude seen (zeros skipped): afterwards
// scale·√sumsq is the Euclidean norm of everything accumulated.  Start
// from scale = 0, sumsq = 1.
void update_scaled_sum_squares(int n, const double* x, int incx, double* scale, double* sumsq);

// √(a² + b²) as w·√(1 + (z/w)²), w and z the larger and smaller magnitude,
// so that no square overflows; NaN when a or b is NaN, else infinite when
// either is.
double compute_hypot(double a, double b);

// The plane rotation with cs·f + sn·g = r and −sn·f + cs·g = 0: g = 0
// gives (1, 0, f), f = 0 gives (0, 1, g); otherwise the larger of |f|, |g|
// fixes the signs (cs > 0 when |f| > |g|, else sn > 0) and r carries its
// sign.  No rescaling.
void generate_plane_rotation(double f, double g, double* cs, double* sn, double* r);

}  // namespace pelox::numeric
