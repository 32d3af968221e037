// Householder QR with optional column pivoting, X P = Q R, applying the same
// reflections to a second matrix Y (so Q'Y is formed without Q), and the
// triangular solves and products with R and the permutation.
#pragma once

namespace pelox::numeric {

// Factors the row-major n×p matrix X (element (i,k) at X[i·ldx + k]) in
// place, after Businger and Golub (1965) in the form of LINPACK DQRDC
// (Dongarra et al. 1979), with these conventions:
// - R(k,j), j > k, in X[k·ldx + j]; R(k,k) in rdiag[k]; the Householder
//   vector u of step k in column k from row k down, u(k) ∈ [1, 2], the
//   reflection being I − u u'/u(k).
// - A step whose remaining column norm is at or below max(tol, 0) (or NaN)
//   is deficient: rdiag[k] = 0, X(k,k) = 0, no reflection.
// - pv (optional, p ints): on input 0 for a free column, m > 0 for a column
//   that must take position m − 1 before pivoting, −m for a final column
//   that must take position m − 1 and is excluded from pivoting; on output
//   pv[k] is the input index of the column in position k.  Free columns are
//   pivoted by largest remaining norm (the last of equal norms wins) and a
//   deficient free column is rotated to the end.  Without pv no column moves.
// - Y (n×ny, row-major with ldy; null or ny = 0 for none) becomes Q'Y.
// - work: p doubles of scratch, used only with pv.
// Returns the number of deficient steps (0 for full rank), or −m when the
// pivot codes do not name position m (1-based).
int factor_qr_pivoted(int n, int p, int ny, int ldx, int ldy, int* pv, double tol, double* X,
                      double* Y, double* rdiag, double* work);

// Kinds of solve_qr_pivoted.  The units digit picks the operation and
// layouts; adding 10 turns a solve into the matching product.
enum QrSolveKind : int {
    kQrSolveColumns = 1,             // x = P R⁻¹ b, R in factor layout, b in columns of B
    kQrSolveTransColumns = 2,        // x = R'⁻¹ P' b
    kQrSolveRows = 3,                // x = P R⁻¹ b, b in rows of B
    kQrSolveTransRows = 4,           // x = R'⁻¹ P' b
    kQrSolvePackedColumns = 5,       // as 1 with R packed by columns
    kQrSolvePackedTransColumns = 6,  // as 2, R packed
    kQrSolvePackedRows = 7,          // as 3, R packed
    kQrSolvePackedTransRows = 8,     // as 4, R packed
    kQrProductOffset = 10,           // 11..18: x = P R b or x = R' P' b
};
const char* qr_solve_kind_name(int kind);

// For each right-hand side j < nrhs computes p values into
// Xout[j·ldxout + k].  R is p×p upper triangular: factor layout R(i,j) at
// R[i·ldr + j], or packed by columns, R(i,j) at j(j+1)/2 + i; its diagonal
// comes from rdiag when given.  Column layout: element k of vector j at
// B[k·ldb + j]; row layout: at B[j·ldb + k].  P is the permutation of pv
// (identity when pv is null; work, p doubles, is then unused).  A zero
// diagonal element gives a zero component in a solve.  Returns, for kinds
// 1–8, the number of zero diagonal elements met per right-hand side; 0 for
// kinds 11–18 and for nrhs < 1; −1 for any other kind.
int solve_qr_pivoted(int kind, int p, int nrhs, int ldr, int ldb, int ldxout, const int* pv,
                     const double* R, const double* B, double* Xout, const double* rdiag,
                     double* work);

}  // namespace pelox::numeric
