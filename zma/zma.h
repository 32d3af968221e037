// The matrix library's public interface: numbered matrices with storage
// types, keys and locks, swapping to a utility file, and whole-matrix
// operations.  Matrices are named by number (1 .. matmax for procedure code).
//
// Conventions of every routine below:
// - Storage types (zma_codes.h): b symmetric Toeplitz (n values, a(i,j) =
//   t[|i-j|]), c full column-major, d diagonal (n), l lower triangle packed
//   row by row, r full row-major, s symmetric as its packed lower triangle,
//   u upper triangle packed column by column; l, s, u hold n(n+1)/2 doubles.
// - The library owns all matrix memory.  A pointer from zmaread / zmawrit is
//   valid only while the matrix stays locked or bolted.
// - A result whose output number is also an input is built in TEMP-0 (matrix
//   0) and moved into the output by zmaclea on return to procedure code.
// - Faults go through zmaerr: invalid use (i), memory (m), disk (d) and a
//   too-large matrix (b) stop the step at the default abort limit, so the
//   documented failure results are seen only when that limit is raised.
#pragma once

#include <initializer_list>

#include "zma/zma_codes.h"
#include "zma_state.h"

namespace pelox::zma {

// --- state, table and attributes -----------------------------------------------
// Starts the library for one step: a table of mat numbers, a main pool of
// min..max doubles (over: its extension size), a limit of percent% of memory.
// 0 when ready, 1 when the utility file, the pools or the table failed.
int zmainit(int mat, int min, int max, int over, int percent);
// Stored doubles of a matrix of that shape and type: nrows*ncols for c, r;
// ncols for b, d; ncols(ncols+1)/2 for l, s, u; 0 for '.' (error b past 2^31 bytes).
int zmanele(int nrows, int ncols, char type);
// A free matrix number at or above minnum (kWorkStruct: a work matrix of the
// caller); grows the table when none is free; -3 when it cannot grow.
int zmanum(int minnum);
// One zmanum per pointer; returns how many numbers were obtained.
int zmanuml(int minnum, std::initializer_list<int*> numbers);
// Sets m's name (at most 8 characters) and the numbers of its row/column
// name and label matrices (0 = none), used by the debug printer.
void zmaname(int m, const char* name, int rownames, int colnames, int rowlabels, int collabels);
// Sets m's shape and type without touching the stored doubles; nrows = ncols
// = 0 reshapes over the k stored doubles: r 1 x k, c k x 1, else k x k.
void zmashap(int m, int nrows, int ncols, char type);
// Stores m's rows and columns through the pointers and returns its type
// letter ('.' unallocated; 0 x 0 and '.' for a number outside the table).
char zmagord(int m, int* nrows, int* ncols);
// One attribute of m by which: r rows, c columns, t type, l lock, m 'm'/'d'/'.'
// (in memory, on disk, unallocated), i/j rows/columns contiguous (0/1),
// v vector length (0 when not a vector); -1 for an unknown letter.
int zmatabl(int m, char which);

// --- keys, locks and allocation -------------------------------------------------
// Applies one key of "ablfmurp" (allocate, bolt, lock, fasten, mark, unlock,
// release, put away); brings m into memory when the key needs it. 0 done,
// 1 not done (no room: error m, except key f, which leaves m fastened).
int zmakey(int m, char key);
// zmakey on each listed number (-3 skipped; b, f, l mark them all first);
// returns the sum of the results.
int zmakeyl(char key, std::initializer_list<int> numbers);
// Pointer to m's stored doubles for reading (zmawrit: for writing, which
// marks the disk copy stale); m must be locked or bolted. Null when not in memory.
double* zmaread(int m);
double* zmawrit(int m);
// Allocates m as nrows x ncols of type in memory, locked (contents undefined;
// a block already large enough is kept with its data). 0 done, 1 no room.
int zmaallo(int m, int nrows, int ncols, char type);
// Places m as nrows x ncols of type on disk only, unlocked (contents are
// whatever its disk extent holds). 0 done, 1 the utility file failed.
int zmaalld(int m, int nrows, int ncols, char type);
// Frees m's memory block (its disk copy stays); library-internal.
void zmafree(int m);
// Matrix m over the caller's array of zmanele doubles: mode 'c' copies it into
// library memory; any other mode adopts it in place (the caller keeps it alive
// and owns it; never swapped). 0 done, 1 allocation or argument failure.
int zmamake(int m, double* data, int nrows, int ncols, char type, char mode);

// --- errors, checks and end -------------------------------------------------------
// Records a fault by code (zma_codes.h: i, a, b, m, d, r, z) and stops the
// step once the count passes the abort limit; returns the error count.
int zmaerr(char code);
// Consistency check of m and the library state; repairs what it can
// (static zero, default type, base) and reports the rest as error i.
void zmachek(int m);
// Tears the library down after a fatal error: pools destroyed, utility file
// closed and deleted, table gone.
void zmaend();

// --- results, work matrices, suballocation and reset ----------------------------
// Ends a computational routine: releases the work matrices of its depth and,
// on return to procedure code, puts locked matrices away and moves a TEMP-0
// result into out (out 0: none may be pending).
void zmaclea(int out);
// Makes m an nrows x ncols view of type into parent's storage, starting at
// stored double offset (lock s, no storage of its own); parent -3 undoes it.
void zmasuba(int m, int nrows, int ncols, char type, int parent, int offset);
// Returns the library to its empty state between BY groups; release != 0 also
// frees every matrix but bolted ones and forgets all disk copies.
void zmarset(int release);

// --- element access ------------------------------------------------------------------
// Single elements, rows and columns from 0 whatever ZMAPROC.base; no checks
// and no trace.  Elements outside the stored pattern (d, l, u) read as 0.
// a(i, j) of m, in memory or on disk.
double zma_get_element(ZMAPROC* state, int m, int i, int j);
// Address of a(i, j) of an in-memory m; the shared static zero outside the
// stored pattern (never write a nonzero there); null for an invalid type.
double* zma_get_element_address(int m, int i, int j);
// a(i, j) = value; dropped outside the stored pattern; returns 0.
int zma_set_element(int m, int i, int j, double value);
// a(i, j) = a(i, j) + value, a(i, j) * value, value - a(i, j) or
// value / a(i, j) for op '+', '*', '-', '/' (others leave it); returns 0.
int zma_update_element(int m, int i, int j, char op, double value);
// Stored double number k (0 <= k < zmanele) of m, in storage order.
double zma_get_stored_element(int m, int k);
int zma_set_stored_element(int m, int k, double value);
// [*first, *last]: the columns of row index (rc 'r') or rows of column index
// (rc 'c') that may be nonzero; with rw 'w' the part a writer must cover so
// that writing every line sets each stored double (s: 0..index, b: 0..0).
void zmanonz(int m, char rc, int index, int* first, int* last, char rw);
// Shape of a row vector holding bytes bytes: 1 x ceil(bytes / 8).
void zmanrc(int bytes, int* nrows, int* ncols);
// Piece first..last of row (rc 'r') or column (rc 'c') index of m. action 'r'
// returns a pointer into m's memory when the piece is contiguous, else fills
// work; 'c' always fills work; 'w' stores work into the piece. work (the
// caller's, last-first+1 doubles) may be null only for a contiguous piece in
// memory. Null when last < first.
double* zmavec(int m, char rc, int index, int first, int last, double* work, char action);

// --- operations -------------------------------------------------------------------------
// type ' ' keeps or chooses the output type as each routine says.
// out = in converted to type (' ': in's type). 0 done, 1 no work line.
int zmacopy(int out, char type, int in);
// Changes m's type in place, the stored doubles unmoved: 't' transposes
// (c <-> r, l <-> u, labels swapped); l <-> s <-> u reread the same triangle;
// b, d <-> c, r reread the n values as a vector or a vector as n x n.
void zmatype(int m, char type);
// out = in(r1..r2, c1..c2), numbers from ZMAPROC.base; r2 or c2 below base
// mean the last row or column. 0 done, 1 block out of range or no work line.
int zmaextr(int out, char type, int in, int r1, int r2, int c1, int c2);
// out(i, j) = in(row[i], col[j]) with row, col the vectors rowidx, colidx
// (numbers from base, truncated; -3 selects all in order). 0 done, 2 failed.
int zmaindx(int out, char type, int in, int rowidx, int colidx);
// a(row + i, col + j) = b(i, j) in place (numbers from base; only a's stored
// pattern is written). 0 done, 1 b does not fit or no work line.
int zmarep(int a, int row, int col, int b);
// Allocates m as nrows x ncols of type (in memory) and fills it by operate:
// c every stored double = value; d value*I; e value off, 1 on the diagonal;
// n / u normal / uniform(0,1) deviates seeded by value. 0 done, 1 no memory.
int zmaj(int m, int nrows, int ncols, char type, char operate, double value);
// m(r1..r2, c1..c2) = value (numbers as zmaextr; type ' '), or, with a type,
// m allocated r2 x c2 of that type and set whole to value. Returns 0.
int zmareps(int m, double value, int r1, int r2, int c1, int c2, char type);
// c(i, j) = a(i', j') op b(i'', j''), a single row, column or element repeated
// to conform; op one of "+-*/p<>=gnlbsruxz" (e.g. b max, s min, r b's missing
// over a) or 'i', the inner product sum a.*b into 1 x 1. Returns 0.
int zmaelop(int c, char type, int a, char op, int b);
// out = h op in on every stored double (the shape and type of in): e.g. '+'
// h + x, '-' h - x, '/' h / x (0 for |x| <= tol), 'c' h, 'i' h + k. Returns 0.
int zmascop(int out, double h, char op, int in);
// out = stat over each column (how 'r', 1 x ncols), each row ('c', nrows x 1)
// or all elements ('s', 1 x 1) of in, type r; stat one of "+.*sxnm<>()bl"
// (sum, mean, product, sum of squares, ..., position of max / min). Returns 0.
int zmaredu(int out, int in, char stat, char how);

// --- products and algebra ---------------------------------------------------------------
// c = a b (a m x k, b k x n), stored as type (' ': ZMAPROC.type); only the
// elements type keeps are formed (s: lower triangle). Returns 0.
int zmamult(int c, char type, int a, int b);
// c = r s r' (the right-hand r transposed; r m x k, s k x k of type b, d or s),
// c m x m of type d or s (' ': d when r and s are both diagonal, else s);
// acc != 0: c += r s r'. Returns 0.
int zmatrip(int c, char type, int r, int s, int acc);
// out = x' x (x m x k, the left factor transposed), out k x k of type s;
// acc != 0: out += x' x (out must already be k x k of type s).
// 0 done, 1 when accumulating into x itself cannot copy it.
int zmaxpx(int out, int x, int acc);
// out = in^-1: d reciprocals (0 for |x| <= tol), l/u triangular inverse,
// s/b through LDL', r/c (m x n) the generalised inverse n x m by pivoted QR.
// 0 done, 1 copy/lock/allocation failed, < 0 singular (-pivot or -rank deficit).
int zmainv(int out, int in);
// *logdet = ln det m for m of type s, b (Cholesky pivots), d, l or u (diagonal).
// 0 done (0 and *logdet = 0 for other types), 1 a pivot <= tol (*logdet = -1),
// 2 the work copy failed.
int zmaldet(int m, double* logdet);
// a, the packed lower triangle (row by row) of order n, replaced by its
// inverse; work holds n doubles (caller's). 0 done, 1 singular (|d_j| < tol ||a||).
int zma_invert_triangular(double* a, int n, double* work, double tol);
// Eigenvalues of the symmetric in (b, d or s, n x n) into val (n x 1, type r,
// decreasing) and the eigenvectors of the nvec largest into vec (n x nvec,
// type c; nvec < 0: all, 0: none); opt letters "suz.frn". 0 done, 1 failed.
int zmaeig(int val, int vec, int in, int nvec, const char* opt);
// Issues the accuracy notes of an eigen note code (< 0; stops the step for
// the worst class) to the log and, when target is set, to the output.
// Returns the host text of the last note (host-owned), null for code >= 0.
HOSTTEXT* zma_eigen_note(int code, void* target);

// --- debugging ----------------------------------------------------------------------------
// Prints m, headed by "Matrix number m(type): title", on the print output
// through the listing printer, rows and columns labelled by its names
// matrices or "Row"/"Col" from ZMAPROC.base; a diagonal matrix prints as a
// row. Under the debug word zmahex the elements follow as hexadecimal dumps.
// 0 printed (or nothing to print), kZmapmatLabelsLocked when a names matrix
// cannot be locked, kZmapmatNoMemory when the generated labels or the
// listing's format codes cannot be had; nothing is printed then.
int zmapmat(int m, const char* title);
inline constexpr int kZmapmatLabelsLocked = 1;
inline constexpr int kZmapmatNoMemory = 4;
struct MATLISTING;
// zmapmat's element getter: element (i, j) of matrix desc->user, values
// below 1e-12 in magnitude as 0.
double zma_get_print_element(MATLISTING* desc, int i, int j);
// Writes m's matrix structure field by field to the log.
void zma_dump_matrix_struct(int m);

}  // namespace pelox::zma
