// Explicit orthogonal factor of the Hessenberg reduction from its reflectors.
#include "numeric/hessenberg_q.h"

namespace pelox::numeric {
namespace {

// Moves the Householder vectors one column to the right, so that vector i
// starts on the diagonal of the block, and sets the rest to the identity.
void shift_vectors(int n, int ilo, int ihi, int lda, double* a) {
    for (int j = ihi - 1; j >= ilo + 1; --j) {
        for (int i = 0; i < j; ++i) a[i * lda + j] = 0.0;
        for (int i = j + 1; i < ihi; ++i) a[i * lda + j] = a[i * lda + j - 1];
        for (int i = ihi; i < n; ++i) a[i * lda + j] = 0.0;
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i <= ilo || j <= ilo || i >= ihi || j >= ihi) a[i * lda + j] = i == j ? 1.0 : 0.0;
}

// The nh × nh block b (row stride lda) from its reflectors, the last first,
// so that each is applied only to the columns already formed.
void accumulate_block(int nh, int lda, const double* tau, double* b, double* work) {
    auto at = [&](int i, int j) -> double& { return b[i * lda + j]; };
    for (int i = nh - 1; i >= 0; --i) {
        if (i < nh - 1) {
            at(i, i) = 1.0;
            // (I − tau·v·vᵀ)·C for C = rows i.., columns i+1.. of the block.
            for (int c = i + 1; c < nh; ++c) {
                double w = 0.0;
                for (int r = i; r < nh; ++r) w += at(r, i) * at(r, c);
                work[c] = tau[i] * w;
            }
            for (int r = i; r < nh; ++r)
                for (int c = i + 1; c < nh; ++c) at(r, c) -= at(r, i) * work[c];
            for (int r = i + 1; r < nh; ++r) at(r, i) *= -tau[i];
        }
        at(i, i) = 1.0 - tau[i];
        for (int r = 0; r < i; ++r) at(r, i) = 0.0;
    }
}

}  // namespace

int generate_hessenberg_q(int n, int ilo, int ihi, int lda, const double* tau, double* a,
                          double* work) {
    if (n < 0) return -1;
    if (ilo < 0 || ihi < ilo) return -2;
    if (ihi > n) return -3;
    if (lda < n) return -4;
    if (n == 0) return 0;
    shift_vectors(n, ilo, ihi, lda, a);
    const int nh = ihi - ilo - 1;
    if (nh >= 1) accumulate_block(nh, lda, tau + ilo, a + (ilo + 1) * lda + ilo + 1, work);
    return 0;
}

}  // namespace pelox::numeric
