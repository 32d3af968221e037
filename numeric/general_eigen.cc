// The general eigen driver: safe-range scaling, balancing, Hessenberg
// reduction, Schur form and ordering of the eigenvalues; with eigenvectors
// also the Schur vectors accumulated through the reduction,
// quasi-triangular solves, back-transformation, normalisation and ordering
// of the columns with their eigenvalues.
#include "numeric/general_eigen.h"

#include <cmath>

#include "numeric/dense_auxiliaries.h"
#include "numeric/general_balance.h"
#include "numeric/general_eigen_constants.h"
#include "numeric/general_eigen_sort.h"
#include "numeric/hessenberg_q.h"
#include "numeric/hessenberg_reduction.h"
#include "numeric/norm_rotation.h"
#include "numeric/quasi_triangular_eigenvectors.h"
#include "numeric/schur_double_shift.h"
#include "numeric/vector_kernels.h"

namespace pelox::numeric {
namespace {

// A matrix whose largest |a(i, j)| (anrm) lies outside [kGeScaleLow,
// kGeScaleHigh] is multiplied by cscale / anrm so that the QR iterations can
// neither overflow nor lose the small elements; eigenvalues are multiplied by
// anrm / cscale afterwards.  cscale is 0 when the matrix was left alone.
struct GeSafeRangeScale {
    double anrm = 0.0;
    double cscale = 0.0;
};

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

// Scales the n x n matrix a (row stride lda) into the safe range; false,
// with a untouched, when an element is not finite.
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

// Multiplies the eigenvalues the Schur step produced (info its result, ilo
// the balancing's first row) by anrm / cscale.
void undo_safe_range_scale(const GeSafeRangeScale& s, int n, int ilo, int info, double* wr,
                           double* wi) {
    if (s.cscale == 0.0) return;
    // After a failed iteration only the eigenvalues found (from info on, and
    // those isolated by balancing before ilo) are set.
    rescale_eigenvalues(s, info > 0 ? info : 0, n, wr, wi);
    if (info > 0) rescale_eigenvalues(s, 0, ilo, wr, wi);
}

// Unit Euclidean length for every vector; a pair is turned so that its
// component of largest modulus is real (its imaginary part exactly 0).
void normalise_columns(int n, const double* wi, double* v, int ld, double* q) {
    for (int i = 0; i < n; ++i) {
        if (wi[i] == 0.0) {
            scale_vector(n, 1.0 / compute_norm2(n, ld, v + i), v + i, ld);
        } else if (wi[i] > 0.0) {
            const double s =
                1.0 / compute_hypot(compute_norm2(n, ld, v + i), compute_norm2(n, ld, v + i + 1));
            scale_vector(n, s, v + i, ld);
            scale_vector(n, s, v + i + 1, ld);
            for (int k = 0; k < n; ++k)
                q[k] = v[k * ld + i] * v[k * ld + i] + v[k * ld + i + 1] * v[k * ld + i + 1];
            const int k = find_max_index(q, n);
            // The rotation that takes that component to (r, 0).
            double cs, sn, r;
            generate_plane_rotation(v[k * ld + i], v[k * ld + i + 1], &cs, &sn, &r);
            rotate_vectors(n, ld, ld, cs, sn, v + i, v + i + 1);
            v[k * ld + i + 1] = 0.0;
        }
    }
}

// Column k of v becomes the column that stood at |tags[k]| − 1 before the
// eigenvalues were ordered; row by row through the buffer row (n doubles).
void permute_columns(int n, const int* tags, double* v, int ld, double* row) {
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k) row[k] = v[i * ld + k];
        for (int k = 0; k < n; ++k) v[i * ld + k] = row[std::abs(tags[k]) - 1];
    }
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

int compute_general_eigen(int jobvl, int jobvr, int n, double* a, int lda, double* wr, double* wi,
                          double* vl, int ldvl, double* vr, int ldvr, double* work) {
    if (jobvl != 0 && jobvl != 1) return kGeneralEigenBadJobLeft;
    if (jobvr != 0 && jobvr != 1) return kGeneralEigenBadJobRight;
    if (n < 0) return kGeneralEigenBadOrder;
    if (lda < n) return kGeneralEigenBadStride;
    if (jobvl == 1 && ldvl < n) return kGeneralEigenBadLeftStride;
    if (jobvr == 1 && ldvr < n) return kGeneralEigenBadRightStride;
    if (n == 0) return kGeneralEigenOk;
    // Undone on the eigenvalues (the vectors are normalised anyway).
    GeSafeRangeScale range;
    if (!scale_into_safe_range(n, a, lda, &range)) return kGeneralEigenNonFinite;

    int ilo = 0;
    int ihi = 0;
    double* scale = work;
    balance_general_matrix(3, n, lda, &ilo, &ihi, scale, a);
    reduce_to_hessenberg(n, ilo, ihi, lda, a, work + n, work + 2 * n);
    const bool vectors = jobvl == 1 || jobvr == 1;
    // The Schur vectors go to the left matrix when it is wanted, else to the
    // right one; a copy serves the other side.
    double* z = jobvl == 1 ? vl : vr;
    const int ldz = jobvl == 1 ? ldvl : ldvr;
    int info;
    if (vectors) {
        // The lower triangle holds the reflectors; the rest of z is set
        // by the generation of Q.
        copy_matrix_part(kPartLower, n, n, a, lda, z, ldz);
        generate_hessenberg_q(n, ilo, ihi, ldz, work + n, z, work + 2 * n);
        info = compute_schur_form(1, 2, n, ilo, ihi, a, lda, wr, wi, z, ldz);
    } else {
        info = compute_schur_form(0, 0, n, ilo, ihi, a, lda, wr, wi, nullptr, n);
    }
    if (info == 0 && vectors) {
        if (jobvl == 1 && jobvr == 1) copy_matrix_part(kPartFull, n, n, vl, ldvl, vr, ldvr);
        const int side = jobvl == 1 ? (jobvr == 1 ? 'b' : 'l') : 'r';
        int m = 0;
        compute_quasi_triangular_eigenvectors(side, 'o', nullptr, n, a, lda, vl, ldvl, vr, ldvr, n,
                                              &m, work + n);
        if (jobvl == 1) {
            back_transform_balancing(3, 'l', n, n, ilo, ihi, ldvl, scale, vl);
            normalise_columns(n, wi, vl, ldvl, work + n);
        }
        if (jobvr == 1) {
            back_transform_balancing(3, 'r', n, n, ilo, ihi, ldvr, scale, vr);
            normalise_columns(n, wi, vr, ldvr, work + n);
        }
    }
    undo_safe_range_scale(range, n, ilo, info, wr, wi);
    if (info != 0) return info;
    // The ordering's tags reuse the balancing's part of the work array.
    int* tags = reinterpret_cast<int*>(work);
    const int code = sort_general_eigenvalues(n, wr, wi, tags);
    // The vectors follow their eigenvalues also after an odd tied run: the
    // sort has moved the eigenvalues all the same, and a vector left where
    // it stood would sit beside another eigenvalue.
    if (jobvl == 1) permute_columns(n, tags, vl, ldvl, work + n);
    if (jobvr == 1) permute_columns(n, tags, vr, ldvr, work + n);
    return code;
}

int compute_general_eigenvalues(int n, double* a, int lda, double* wr, double* wi, double* work) {
    return compute_general_eigen(0, 0, n, a, lda, wr, wi, nullptr, n, nullptr, n, work);
}

}  // namespace pelox::numeric
