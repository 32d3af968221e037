// Compiled kernels of the matrix products, chosen by the storage types of
// the result and the operands.  They work on the stored arrays directly,
// neither allocate nor fail, and form only the elements the result stores.
#pragma once

namespace pelox::zma {

// c = a·b with a m×k and b k×n.
using ProductKernel = void (*)(double* c, const double* a, const double* b, int m, int k, int n);
// c = r·s·r' with r m×k and s k×k symmetric (or diagonal).
using TripleKernel = void (*)(double* c, const double* r, const double* s, const double* r2, int m,
                              int k);

// The kernel for (result, left, right) types, or null when there is none.
ProductKernel find_product_kernel(char result, char left, char right);
// The kernel for (result, r, s) types of a triple product, or null.
TripleKernel find_triple_kernel(char result, char r, char s);

}  // namespace pelox::zma
