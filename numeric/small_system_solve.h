// Scaled solution of the 1 x 1 and 2 x 2 real or complex shifted systems
// that back-substitution with a quasi-triangular matrix meets.
#pragma once

namespace pelox::numeric {

// Solves (ca·A − w·D)·X = scale·B, or with Aᵀ when ltrans ≠ 0, for the
// na × na block A (na = 1 or 2, row stride lda), D = diag(d1, d2) and the
// real shift w = wr (nw = 1) or the complex shift w = wr + i·wi (nw = 2),
// by Gaussian elimination with complete pivoting (LAPACK DLALN2).
// B holds the real parts of the right-hand side at B[0 .. na−1] and, for
// nw = 2, the imaginary parts at B[ldb .. ldb + na − 1].  X is row-stored
// (row stride ldx): row k holds component k, its real part in column 0 and
// its imaginary part in column 1.  A pivot below smini = max(smin, safe
// minimum) is replaced by smini; scale ≤ 1 is chosen so that X cannot
// overflow, and xnorm is the ∞-norm of X (|re| + |im| per component).
// Returns 1 when a pivot was perturbed, else 0.  Arguments are not checked.
int solve_small_system(int ltrans, int na, int nw, double smin, double ca, const double* A, int lda,
                       double d1, double d2, const double* B, int ldb, double wr, double wi,
                       double* X, int ldx, double* scale, double* xnorm);

// (a + i·b) / (c + i·d) by Smith's scaled formula, without spurious
// overflow: p + i·q.
void divide_complex(double a, double b, double c, double d, double* p, double* q);

}  // namespace pelox::numeric
