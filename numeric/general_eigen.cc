// The general eigenvalue driver: safe-range scaling, balancing, Hessenberg
// reduction, Schur form and ordering.
#include "numeric/general_eigen.h"

#include <cmath>

#include "numeric/dense_auxiliaries.h"
#include "numeric/general_balance.h"
#include "numeric/general_eigen_constants.h"
#include "numeric/general_eigen_sort.h"
#include "numeric/hessenberg_reduction.h"
#include "numeric/schur_double_shift.h"

namespace pelox {
namespace {

bool all_finite(int n, const double* a, int lda) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (!std::isfinite(a[i * lda + j])) return false;
    return true;
}

// Multiplies the eigenvalues k.. and, after a failed iteration, those
// isolated by balancing before ilo, by anrm / cscale.
void rescale_eigenvalues(const GeSafeRangeScale& s, int from, int to, double* wr, double* wi) {
    if (to <= from) return;
    scale_matrix_safely(kScaleGeneral, to - from, 1, 0, 0, s.cscale, s.anrm, wr + from, 1);
    scale_matrix_safely(kScaleGeneral, to - from, 1, 0, 0, s.cscale, s.anrm, wi + from, 1);
}

}  // namespace

bool scale_into_safe_range(int n, double* a, int lda, GeSafeRangeScale* s) {
    s->anrm = 0.0;
    s->cscale = 0.0;
    if (!all_finite(n, a, lda)) return false;
    s->anrm = compute_matrix_norm(kNormMaxAbs, n, n, lda, a, nullptr);
    if (s->anrm > 0.0 && s->anrm < kGeScaleLow)
        s->cscale = kGeScaleLow;
    else if (s->anrm > kGeScaleHigh)
        s->cscale = kGeScaleHigh;
    if (s->cscale != 0.0)
        scale_matrix_safely(kScaleGeneral, n, n, 0, 0, s->anrm, s->cscale, a, lda);
    return true;
}

void undo_safe_range_scale(const GeSafeRangeScale& s, int n, int ilo, int info, double* wr,
                           double* wi) {
    if (s.cscale == 0.0) return;
    // After a failed iteration only the eigenvalues found (from info on, and
    // those isolated by balancing before ilo) are set.
    rescale_eigenvalues(s, info > 0 ? info : 0, n, wr, wi);
    if (info > 0) rescale_eigenvalues(s, 0, ilo, wr, wi);
}

const char* general_eigen_code_name(int code) {
    switch (code) {
        case kGeneralEigenOk:
            return "ok";
        case kGeneralEigenOddTiedRun:
            return "odd tied complex run";
        case kGeneralEigenBadJobRight:
            return "jobvr neither 0 nor 1";
        case kGeneralEigenBadLeftStride:
            return "left vector stride below order";
        case kGeneralEigenBadRightStride:
            return "right vector stride below order";
        case kGeneralEigenBadOrder:
            return "negative order";
        case kGeneralEigenBadStride:
            return "row stride below order";
        case kGeneralEigenNonFinite:
            return "non-finite element";
        default:
            return code > 0 ? "QR iterations did not converge" : "unknown code";
    }
}

int compute_general_eigenvalues(int n, double* a, int lda, double* wr, double* wi, double* work) {
    if (n < 0) return kGeneralEigenBadOrder;
    if (lda < n) return kGeneralEigenBadStride;
    if (n == 0) return kGeneralEigenOk;
    // Undone on the eigenvalues below.
    GeSafeRangeScale range;
    if (!scale_into_safe_range(n, a, lda, &range)) return kGeneralEigenNonFinite;
    int ilo = 0;
    int ihi = 0;
    double* scale = work;
    balance_general_matrix(3, n, lda, &ilo, &ihi, scale, a);
    reduce_to_hessenberg(n, ilo, ihi, lda, a, work + n);
    const int info = compute_schur_form(0, 0, n, ilo, ihi, a, lda, wr, wi, nullptr, n);
    undo_safe_range_scale(range, n, ilo, info, wr, wi);
    if (info != 0) return info;
    // The ordering's tags reuse the balancing's part of the work array.
    return sort_general_eigenvalues(n, wr, wi, reinterpret_cast<int*>(work));
}

}  // namespace pelox
