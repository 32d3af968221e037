// Trap-guarded (or flag-reporting) LAPACK Cholesky calls.
#include "numeric/lapack_cholesky.h"

#include "numeric/blas_library.h"

namespace pelox::numeric {

namespace {

// The routine's info under the trap guard, or masked with its fault code
// put in *flagged.
template <class Call>
int run_lapack(uint32_t* flagged, Call&& call) {
    // Without a flag pointer, info comes straight back as run_blas's return value.
    if (flagged == nullptr) return run_blas(call);
    // On this path the return value of run_blas_for_flags is the fault code, so info has to leave
    // the lambda through the capture.
    int info = 0;
    *flagged = run_blas_for_flags([&] { info = call(); });
    return info;
}

}  // namespace

int cholesky_factor(Triangle part, int n, double* a, int lda, uint32_t* flagged) {
    // Cleared ahead of the n < 1 return, so a caller that reads *flagged after an empty problem
    // finds 0 and not an old code.
    if (flagged != nullptr) *flagged = 0;
    if (n < 1) return 0;
    return run_lapack(flagged, [&] {
        int info = 0;
        // Fortran calling convention: scalars go by address, and the trailing 1 is the hidden
        // length of the character argument.
        blas_routines().dpotrf(blas_flag(part), &n, a, &lda, &info, 1);
        return info;
    });
}

int cholesky_inverse(Triangle part, int n, double* a, int lda, uint32_t* flagged) {
    if (flagged != nullptr) *flagged = 0;
    if (n < 1) return 0;
    return run_lapack(flagged, [&] {
        int info = 0;
        blas_routines().dpotri(blas_flag(part), &n, a, &lda, &info, 1);
        return info;
    });
}

int cholesky_solve(Triangle part, int n, int nrhs, const double* factor, int ldf, double* b,
                   int ldb) {
    if (n < 1 || nrhs < 1) return 0;
    return run_blas([&] {
        int info = 0;
        blas_routines().dpotrs(blas_flag(part), &n, &nrhs, factor, &ldf, b, &ldb, &info, 1);
        return info;
    });
}

int triangular_inverse(Triangle part, int n, double* a, int lda) {
    if (n < 1) return 0;
    return run_blas([&] {
        int info = 0;
        // "N" has the diagonal read from a instead of taken as ones; two character arguments need
        // two trailing lengths.
        blas_routines().dtrtri(blas_flag(part), "N", &n, a, &lda, &info, 1, 1);
        return info;
    });
}

}  // namespace pelox::numeric
