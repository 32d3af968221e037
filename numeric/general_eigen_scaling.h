// The safe-range scaling both general eigen drivers apply before balancing.
#pragma once

namespace pelox {

// A matrix whose largest |a(i, j)| (anrm) lies outside [kGeScaleLow,
// kGeScaleHigh] is multiplied by cscale / anrm so that the QR iterations can
// neither overflow nor lose the small elements; eigenvalues are multiplied by
// anrm / cscale afterwards.  cscale is 0 when the matrix was left alone.
struct GeSafeRangeScale {
    double anrm = 0.0;
    double cscale = 0.0;
};

// Scales the n x n matrix a (row stride lda) in place; false, with a
// untouched, when an element is not finite.
bool scale_into_safe_range(int n, double* a, int lda, GeSafeRangeScale* s);

// Multiplies the eigenvalues the Schur step produced (info its result, ilo
// the balancing's first row) by anrm / cscale.
void undo_safe_range_scale(const GeSafeRangeScale& s, int n, int ilo, int info, double* wr,
                           double* wi);

}  // namespace pelox
