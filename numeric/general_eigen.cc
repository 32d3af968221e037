// The general eigenvalue driver: safe-range scaling, balancing, Hessenberg
// reduction, Schur form and ordering.
#include "numeric/general_eigen.h"

#include <cmath>

#include "numeric/general_balance.h"
#include "numeric/general_eigen_constants.h"
#include "numeric/general_eigen_scaling.h"
#include "numeric/general_eigen_sort.h"
#include "numeric/hessenberg_reduction.h"
#include "numeric/schur_double_shift.h"

namespace pelox {
namespace {

// The largest |a(i, j)|, or -1 when an element is not finite.
double largest_element(int n, const double* a, int lda) {
    double m = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double v = a[i * lda + j];
            if (!std::isfinite(v)) return -1.0;
            if (std::fabs(v) > m) m = std::fabs(v);
        }
    return m;
}

}  // namespace

bool scale_into_safe_range(int n, double* a, int lda, GeSafeRangeScale* s) {
    s->anrm = largest_element(n, a, lda);
    s->cscale = 0.0;
    if (s->anrm < 0.0) return false;
    if (s->anrm > 0.0 && s->anrm < kGeScaleLow)
        s->cscale = kGeScaleLow;
    else if (s->anrm > kGeScaleHigh)
        s->cscale = kGeScaleHigh;
    if (s->cscale != 0.0) {
        const double f = s->cscale / s->anrm;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[i * lda + j] *= f;
    }
    return true;
}

void undo_safe_range_scale(const GeSafeRangeScale& s, int n, int ilo, int info, double* wr,
                           double* wi) {
    if (s.cscale == 0.0) return;
    const double f = s.anrm / s.cscale;
    // After a failed iteration only the eigenvalues found (from info on, and
    // those isolated by balancing before ilo) are set.
    for (int k = info > 0 ? info : 0; k < n; ++k) {
        wr[k] *= f;
        wi[k] *= f;
    }
    if (info > 0)
        for (int k = 0; k < ilo; ++k) {
            wr[k] *= f;
            wi[k] *= f;
        }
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
