// Balancing of a general row-stored matrix before its eigenvalues are
// computed: permutations that isolate eigenvalues, then radix-10 scaling.
#pragma once

namespace pelox::numeric {

// Permutes (job 1 or 3) and scales (job 2 or 3) the n x n matrix a (row
// stride lda) in place into D^-1 P^T A P D, after LAPACK DGEBAL for the
// permutations and EISPACK BALANC with radix 10 for the scaling (Parrett
// and Reinsch 1969).  [ilo, ihi) is the unreduced block; outside it a is
// triangular.  scale[i] holds the row exchanged with i outside the block and
// the power-of-10 factor d_i inside it.  Returns 0, or -1 (job > 3),
// -2 (n < 0), -3 (lda < n) with nothing written.  The elements must be
// finite: an infinite row sum would never stop the scaling passes.
int balance_general_matrix(int job, int n, int lda, int* ilo, int* ihi, double* scale, double* a);

// Undoes the balancing on the m eigenvector columns of v (n rows, row
// stride ldv) computed for the balanced matrix: x ← P·D·x for right
// vectors (side 'r'), y ← P·D⁻¹·y for left vectors (side 'l'), with job,
// ilo, ihi and scale as the balancing returned them (LAPACK DGEBAK).
// Returns 0, or −1 (job > 3), −2 (side), −3 (n < 0), −4 (m < 0),
// −5 (ilo outside [0, n]), −6 (ihi outside [ilo, n]), −7 (ldv < n) with
// nothing changed; job 0, n = 0 or m = 0 return 0 at once.
int back_transform_balancing(int job, int side, int n, int m, int ilo, int ihi, int ldv,
                             const double* scale, double* v);

}  // namespace pelox::numeric
