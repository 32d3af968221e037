// The multishift QR sweep for large unreduced Hessenberg blocks.
#pragma once

namespace pelox::numeric {

// Shifts per multishift sweep, the largest block left to the double-shift
// iteration, and the order of the shift window's scratch matrix.
inline constexpr int kMultishiftShifts = 6;
inline constexpr int kMultishiftMaxBlock = 50;
inline constexpr int kMultishiftWindow = 15;

// The first column of (G - w1)(G - w2)…(G - w_ns), G the Hessenberg block
// of h starting at (l, l), up to a positive factor, into v[0 .. ns]: the
// start of a multishift sweep.  The shifts are wr[j] + i·wi[j], a complex
// pair with its positive-imaginary member first; v is scaled to a largest
// element of 1 after each shift (a zero vector restarts as the first unit
// vector), with smlnum as the floor of the divisor.  vv: ns + 1 doubles.
void form_shift_column(const double* h, int ldh, int l, int ns, const double* wr, const double* wi,
                       double smlnum, double* v, double* vv);

// Real Schur form of rows and columns [ilo, ihi) of the Hessenberg matrix h
// (row stride ldh) by multishift QR sweeps with kMultishiftShifts shifts
// (the eigenvalues of the trailing window), handing every block of at most
// kMultishiftMaxBlock rows that splits off at the bottom to the double-shift
// iteration (Bai and Demmel 1989; LAPACK 3.0 DHSEQR).  wantt: transform all
// of h; wantz: accumulate into rows [ilo, ihi) of z.  The iteration budget,
// 30 per row of the block, is shared by the whole block.  Returns 0, or
// i + 1 when the block ending at row i did not converge.  No allocation.
int sweep_multishift_qr(int wantt, int wantz, int n, int ilo, int ihi, double* h, int ldh,
                        double* wr, double* wi, double* z, int ldz);

}  // namespace pelox::numeric
