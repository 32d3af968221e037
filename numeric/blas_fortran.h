// The Fortran interfaces of the BLAS and LAPACK routines the library calls,
// one declaration a routine, for the wrapper files of numeric/ alone: code
// elsewhere calls the wrappers, which run every routine under the
// convention of blas_calls.h.  Arguments pass by address; each character
// argument has its length (one here) appended as a hidden size_t.
#pragma once

#include <cstddef>

#include "numeric/blas_calls.h"

extern "C" {
// Level 1.
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double dasum_(const int* n, const double* x, const int* incx);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
// Levels 2 and 3.
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y,
            const int* incy, size_t);
void dspmv_(const char* uplo, const int* n, const double* alpha, const double* ap, const double* x,
            const int* incx, const double* beta, double* y, const int* incy, size_t);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, size_t, size_t);
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta,
            double* c, const int* ldc, size_t, size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc, size_t,
            size_t);
// LAPACK: the Cholesky factorization and what stands on it.
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda,
             double* b, const int* ldb, int* info, size_t);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info,
             size_t, size_t);
// The BLAS library's own control.  gotoblas_init starts the library; it
// does nothing once the library has started.
void gotoblas_init(void);
void openblas_set_num_threads(int n);
}

namespace pelox::numeric {

// The character arguments of the routines.
inline const char* blas_flag(Transpose t) { return t == Transpose::kYes ? "T" : "N"; }
inline const char* blas_flag(Triangle t) { return t == Triangle::kUpper ? "U" : "L"; }

}  // namespace pelox::numeric
