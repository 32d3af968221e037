// The matrix library's public interface: numbered matrices with storage
// types, keys and locks, swapping to a utility file, and whole-matrix
// operations.  Matrices are named by number (1 .. matmax for procedure code).
#pragma once

#include <initializer_list>

#include "zma/zma_codes.h"
#include "zma/zma_state.h"

// --- state, table and attributes -----------------------------------------------
// Starts the library for one step; 0 when ready, 1 when it could not start.
int zmainit(int mat, int min, int max, int over, int percent);
// Stored doubles of a matrix of that shape and type (error b past 2^31 bytes).
int zmanele(int nrows, int ncols, char type);
// A free matrix number at or above minnum (kWorkStruct: a work matrix of the
// caller); grows the table when none is free; -3 when it cannot grow.
int zmanum(int minnum);
// One zmanum per pointer; returns how many numbers were obtained.
int zmanuml(int minnum, std::initializer_list<int*> numbers);
void zmaname(int m, const char* name, int rownames, int colnames, int rowlabels, int collabels);
void zmashap(int m, int nrows, int ncols, char type);
char zmagord(int m, int* nrows, int* ncols);
int zmatabl(int m, char which);

// --- keys, locks and allocation -------------------------------------------------
// Applies one key of "ablfmurp"; 0 done, 1 not done.
int zmakey(int m, char key);
int zmakeyl(char key, std::initializer_list<int> numbers);
double* zmaread(int m);
double* zmawrit(int m);
int zmaallo(int m, int nrows, int ncols, char type);
int zmaalld(int m, int nrows, int ncols, char type);
void zmafree(int m);
int zmamake(int m, double* data, int nrows, int ncols, char type, char mode);

// --- errors, checks and end -------------------------------------------------------
int zmaerr(char code);
void zmachek(int m);
void zmaend();

// --- results, work matrices, suballocation and reset ----------------------------
void zmaclea(int out);
void zmasuba(int m, int nrows, int ncols, char type, int parent, int offset);
void zmarset(int release);

// --- element access ------------------------------------------------------------------
double zma_get_element(ZMAPROC* state, int m, int i, int j);
double* zma_get_element_address(int m, int i, int j);
int zma_set_element(int m, int i, int j, double value);
int zma_update_element(int m, int i, int j, char op, double value);
double zma_get_stored_element(int m, int k);
int zma_set_stored_element(int m, int k, double value);
void zmanonz(int m, char rc, int index, int* first, int* last, char rw);
void zmanrc(int bytes, int* nrows, int* ncols);
double* zmavec(int m, char rc, int index, int first, int last, double* work, char action);

// --- operations -------------------------------------------------------------------------
int zmacopy(int out, char type, int in);
void zmatype(int m, char type);
int zmaextr(int out, char type, int in, int r1, int r2, int c1, int c2);
int zmaindx(int out, char type, int in, int rowidx, int colidx);
int zmarep(int a, int row, int col, int b);
int zmaj(int m, int nrows, int ncols, char type, char operate, double value);
int zmareps(int m, double value, int r1, int r2, int c1, int c2, char type);
int zmaelop(int c, char type, int a, char op, int b);
int zmascop(int out, double h, char op, int in);
int zmaredu(int out, int in, char stat, char how);

// --- products and algebra ---------------------------------------------------------------
int zmamult(int c, char type, int a, int b);
int zmatrip(int c, char type, int r, int s, int acc);
int zmaxpx(int out, int x, int acc);
int zmainv(int out, int in);
int zmaldet(int m, double* logdet);
int zma_invert_triangular(double* a, int n, double* work, double tol);
int zmaeig(int val, int vec, int in, int nvec, const char* opt);
HOSTTEXT* zma_eigen_note(int code, void* target);

// --- debugging ----------------------------------------------------------------------------
int zmapmat(int m, const char* title);
void zma_dump_matrix_struct(int m);
