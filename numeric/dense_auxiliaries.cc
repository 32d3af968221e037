// Dense-matrix auxiliaries of the general eigen solver: part copies and
// settings, norms, safe scaling, scaled sums of squares, the hypotenuse and
// the plane rotation.
#include "numeric/dense_auxiliaries.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelox::numeric {
namespace {

double& at(double* a, int ld, int i, int j) { return a[static_cast<long>(i) * ld + j]; }
double at(const double* a, int ld, int i, int j) { return a[static_cast<long>(i) * ld + j]; }

// Columns [first, last) of row i that a copy or setting of part uplo covers.
void part_columns(int uplo, int i, int n, int* first, int* last) {
    *first = uplo == kPartUpper ? i : 0;
    *last = uplo == kPartLower ? std::min(i + 1, n) : n;
}

// The larger of two magnitudes, NaN as soon as either is NaN (an ordered
// comparison with NaN would trap).
double larger(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return a + b;
    return a < b ? b : a;
}

// Columns [first, last) of row i of the m×n matrix that scaling form `form`
// covers.
void scaled_columns(int form, int i, int n, int kl, int ku, int* first, int* last) {
    int lo = 0, hi = n;
    switch (form) {
        case kScaleLower:
            hi = i + 1;
            break;
        case kScaleUpper:
            lo = i;
            break;
        case kScaleHessenberg:
            lo = i - 1;
            break;
        case kScaleBandLower:
            lo = i - kl;
            hi = i + 1;
            break;
        case kScaleBandUpper:
            lo = i;
            hi = i + ku + 1;
            break;
        case kScaleBand:
            lo = i - kl;
            hi = i + ku + 1;
            break;
        default:
            break;
    }
    *first = std::max(lo, 0);
    *last = std::min(hi, n);
}

bool known_form(int form) {
    switch (form) {
        case kScaleGeneral:
        case kScaleLower:
        case kScaleUpper:
        case kScaleHessenberg:
        case kScaleBandLower:
        case kScaleBandUpper:
        case kScaleBand:
            return true;
        default:
            return false;
    }
}

// The norm `kind` of the m×n matrix over all its entries, or (upper) over
// those on and above the diagonal; the conventions of compute_matrix_norm.
double norm_of_part(int kind, int m, int n, int lda, const double* A, double* work, bool upper) {
    if (kind < kNormOne || kind > kNormMaxAbs) return -1.0;
    if (m < 1 || n < 1) return 0.0;
    // Rows 0 .. last(j) of column j, columns first(i) .. n-1 of row i.
    auto last = [&](int j) { return upper ? std::min(j, m - 1) : m - 1; };
    auto first = [&](int i) { return upper ? i : 0; };
    double norm = 0.0;
    if (kind == kNormOne || kind == kNormFrobenius) {
        double scale = 0.0, sumsq = 1.0;
        for (int j = 0; j < n; ++j) {
            if (kind == kNormFrobenius) {
                update_scaled_sum_squares(last(j) + 1, A + j, lda, &scale, &sumsq);
                continue;
            }
            double sum = 0.0;
            for (int i = 0; i <= last(j); ++i) sum += std::fabs(at(A, lda, i, j));
            norm = larger(norm, sum);
        }
        return kind == kNormOne ? norm : scale * std::sqrt(sumsq);
    }
    if (kind == kNormInfinity && work != nullptr) std::fill(work, work + m, 0.0);
    for (int i = 0; i < m; ++i) {
        double sum = 0.0;
        for (int j = first(i); j < n; ++j) {
            const double v = std::fabs(at(A, lda, i, j));
            if (kind == kNormMaxAbs)
                norm = larger(norm, v);
            else
                sum += v;
        }
        if (kind == kNormInfinity) {
            if (work != nullptr) work[i] = sum;
            norm = larger(norm, sum);
        }
    }
    return norm;
}

int check_scaling(int form, int m, int n, int kl, int ku, double cfrom, double cto, int lda) {
    const bool symmetric_band = form == kScaleBandLower || form == kScaleBandUpper;
    if (!known_form(form)) return kSafeScaleBadForm;
    if (m < 0) return kSafeScaleBadRows;
    if (n < 0 || (symmetric_band && n != m)) return kSafeScaleBadColumns;
    if (kl < 0 || kl >= m) return kSafeScaleBadLower;
    if (ku < 0 || ku >= n || (symmetric_band && ku != kl)) return kSafeScaleBadUpper;
    if (lda < n) return kSafeScaleBadStride;
    // A zero or non-finite ratio has no factorisation into finite rounds
    // (the rounds would never end).
    if (cfrom == 0.0 || !std::isfinite(cfrom) || !std::isfinite(cto)) return kSafeScaleBadRatio;
    return kSafeScaleOk;
}

}  // namespace

const char* safe_scale_code_name(int code) {
    switch (code) {
        case kSafeScaleOk:
            return "scaled";
        case kSafeScaleBadForm:
            return "unknown form";
        case kSafeScaleBadRows:
            return "negative row count";
        case kSafeScaleBadColumns:
            return "bad column count";
        case kSafeScaleBadLower:
            return "bad lower bandwidth";
        case kSafeScaleBadUpper:
            return "bad upper bandwidth";
        case kSafeScaleBadStride:
            return "row stride below column count";
        case kSafeScaleBadRatio:
            return "zero or non-finite ratio";
        default:
            return "unknown code";
    }
}

void copy_matrix_part(int uplo, int m, int n, const double* A, int lda, double* B, int ldb) {
    const int rows = uplo == kPartUpper ? std::min(m, n) : m;
    for (int i = 0; i < rows; ++i) {
        int first = 0, last = 0;
        part_columns(uplo, i, n, &first, &last);
        if (last > first)
            std::memcpy(&at(B, ldb, i, first), A + static_cast<long>(i) * lda + first,
                        sizeof(double) * static_cast<size_t>(last - first));
    }
}

void set_matrix_part(int uplo, int m, int n, double alpha, double beta, double* A, int lda) {
    if (m < 1 || n < 1) return;
    for (int i = 0; i < m; ++i) {
        int first = 0, last = 0;
        part_columns(uplo, i, n, &first, &last);
        for (int j = first; j < last; ++j)
            if (j != i) at(A, lda, i, j) = alpha;
    }
    for (int i = 0; i < std::min(m, n); ++i) at(A, lda, i, i) = beta;
}

double compute_matrix_norm(int kind, int m, int n, int lda, const double* A, double* work) {
    return norm_of_part(kind, m, n, lda, A, work, false);
}

double compute_hessenberg_norm(int kind, int n, int lda, const double* A, double* work) {
    return norm_of_part(kind, n, n, lda, A, work, true);
}

int scale_matrix_safely(int form, int m, int n, int kl, int ku, double cfrom, double cto, double* A,
                        int lda) {
    const int code = check_scaling(form, m, n, kl, ku, cfrom, cto, lda);
    if (code != kSafeScaleOk) return code;
    double cfromc = cfrom, ctoc = cto;
    bool done = false;
    while (!done) {
        // Each round multiplies by a factor that cannot overflow; what is
        // left of the ratio waits for the next round.
        const double cfrom1 = cfromc * kDenseSafeMin;
        const double cto1 = ctoc / kDenseRescaleBound;
        double factor;
        if (std::fabs(cfrom1) > std::fabs(ctoc) && ctoc != 0.0) {
            factor = kDenseSafeMin;
            cfromc = cfrom1;
        } else if (std::fabs(cto1) > std::fabs(cfromc)) {
            factor = kDenseRescaleBound;
            ctoc = cto1;
        } else {
            factor = ctoc / cfromc;
            done = true;
        }
        for (int i = 0; i < m; ++i) {
            int first = 0, last = 0;
            scaled_columns(form, i, n, kl, ku, &first, &last);
            for (int j = first; j < last; ++j) at(A, lda, i, j) *= factor;
        }
    }
    return kSafeScaleOk;
}

void update_scaled_sum_squares(int n, const double* x, int incx, double* scale, double* sumsq) {
    for (int k = 0; k < n; ++k) {
        const double v = x[static_cast<long>(k) * incx];
        if (v == 0.0) continue;
        const double a = std::fabs(v);
        // A quiet comparison: a NaN element falls through and makes the
        // sum NaN.
        if (std::isless(*scale, a)) {
            const double r = *scale / a;
            *sumsq = (*sumsq * r) * r + 1.0;
            *scale = a;
        } else {
            const double r = a / *scale;
            *sumsq += r * r;
        }
    }
}

double compute_hypot(double a, double b) {
    const double x = std::fabs(a), y = std::fabs(b);
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const double w = x < y ? y : x;
    const double z = x < y ? x : y;
    // z = 0, or an infinite w (whose ratio inf/inf would be invalid).
    if (z == 0.0 || std::isinf(w)) return w;
    const double t = z / w;
    return w * std::sqrt(1.0 + t * t);
}

void generate_plane_rotation(double f, double g, double* cs, double* sn, double* r) {
    if (g == 0.0) {
        *cs = 1.0;
        *sn = 0.0;
        *r = f;
    } else if (f == 0.0) {
        *cs = 0.0;
        *sn = 1.0;
        *r = g;
    } else if (std::isgreater(std::fabs(f), std::fabs(g))) {
        const double t = g / f;
        const double u = std::sqrt(1.0 + t * t);
        *cs = 1.0 / u;
        *sn = t * *cs;
        *r = f * u;
    } else {
        const double t = f / g;
        const double u = std::sqrt(1.0 + t * t);
        *sn = 1.0 / u;
        *cs = t * *sn;
        *r = g * u;
    }
}

}  // namespace pelox::numeric
