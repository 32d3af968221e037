// Real Schur form of an upper Hessenberg matrix by the Francis double-shift
// QR iteration.
#pragma once

namespace pelox::numeric {

// Standardizes the 2 x 2 block [[a, b], [c, d]] by a rotation (cs, sn)
// (LAPACK DLANV2): real eigenvalues leave c = 0; a complex pair leaves
// a = d and b·c < 0.  The eigenvalues are (rt1r, rt1i) and (rt2r, rt2i),
// a pair with the positive imaginary part first.
void standardize_schur_block(double* a, double* b, double* c, double* d, double* rt1r, double* rt1i,
                             double* rt2r, double* rt2i, double* cs, double* sn);

// The row k in (l, i] nearest i whose subdiagonal element h(k, k - 1) is
// negligible against its diagonal neighbours (or smlnum), where the active
// block splits; l when there is none.
int find_negligible_subdiagonal(const double* h, int ldh, int l, int i, double smlnum);

// The double-shift QR iteration (LAPACK DLAHQR) on rows and columns
// [ilo, ihi) of the Hessenberg matrix h (row stride ldh), whose element
// h(ilo, ilo - 1) is already zero.  wantt: transform all of h into the
// Schur form; else only the active block.  wantz: accumulate into rows
// [iloz, ihiz) of z.  The eigenvalues of the block go to wr, wi in the order
// of the diagonal.  Returns 0, or i + 1 when the block ending at row i did
// not converge within 30 iterations per row of the block.
int iterate_double_shift_qr(int wantt, int wantz, int n, int ilo, int ihi, double* h, int ldh,
                            double* wr, double* wi, int iloz, int ihiz, double* z, int ldz);

// Eigenvalues of the Hessenberg block [ilo, ihi) of h and of the isolated
// diagonal outside it (job 0: eigenvalues only; job 1: also the Schur form
// in h; compz 0: no vectors, 1: z from the identity, 2: update the given z).
// Blocks of more than kMultishiftMaxBlock rows go through multishift sweeps
// first, smaller ones straight to the double-shift iteration.
// Returns 0; a negative argument code (-1 job, -2 compz, -3 n, -4 ilo,
// -5 ihi, -7 ldh, -11 ldz); or k >= 1 when the iterations failed at row
// k - 1, the eigenvalues from k on and outside the block being valid.
// Its shift window and vectors are its own locals (no caller's block),
// kept off the caller's argument list for the reason compute_general_eigen
// gives.
int compute_schur_form(int job, int compz, int n, int ilo, int ihi, double* h, int ldh, double* wr,
                       double* wi, double* z, int ldz);

}  // namespace pelox::numeric
