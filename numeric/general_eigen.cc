// The general eigenvalue driver: safe-range scaling, balancing, Hessenberg
// reduction, Schur form and ordering.
#include "numeric/general_eigen.h"

#include <cmath>

#include "numeric/general_balance.h"
#include "numeric/general_eigen_constants.h"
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
    const double anrm = largest_element(n, a, lda);
    if (anrm < 0.0) return kGeneralEigenNonFinite;
    // Bring the elements into a range where the iterations can neither
    // overflow nor lose the small ones; undone on the eigenvalues.
    double cscale = 0.0;
    if (anrm > 0.0 && anrm < kGeScaleLow)
        cscale = kGeScaleLow;
    else if (anrm > kGeScaleHigh)
        cscale = kGeScaleHigh;
    if (cscale != 0.0) {
        const double f = cscale / anrm;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[i * lda + j] *= f;
    }
    int ilo = 0;
    int ihi = 0;
    double* scale = work;
    balance_general_matrix(3, n, lda, &ilo, &ihi, scale, a);
    reduce_to_hessenberg(n, ilo, ihi, lda, a, work + n);
    const int info = compute_schur_form(0, 0, n, ilo, ihi, a, lda, wr, wi, nullptr, n);
    if (cscale != 0.0) {
        const double f = anrm / cscale;
        const int from = info > 0 ? info : 0;
        for (int k = from; k < n; ++k) {
            wr[k] *= f;
            wi[k] *= f;
        }
        if (info > 0)
            for (int k = 0; k < ilo; ++k) {
                wr[k] *= f;
                wi[k] *= f;
            }
    }
    if (info != 0) return info;
    // The ordering's tags reuse the balancing's part of the work array.
    return sort_general_eigenvalues(n, wr, wi, reinterpret_cast<int*>(work));
}

}  // namespace pelox
