// The product kernels: one template over storage-type accessors, instantiated
// for the type combinations that have a compiled kernel.  Triangular,
// diagonal and Toeplitz structure is never expanded: each sum runs over the
// intersection of the nonzero ranges of the two factors.
#include "zma/product_kernels.h"

#include <cstdint>

#include "packed_index.h"

namespace pelox::zma {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// Element (i, j) of a stored matrix of `rows` × `cols` and the nonzero
// ranges of its rows and columns.  Only positions inside the ranges are read.
template <char T>
struct Stored {
    const double* p;
    int rows;
    int cols;

    double at(int i, int j) const {
        if constexpr (T == 'r') return p[static_cast<int64_t>(i) * cols + j];
        if constexpr (T == 'c') return p[static_cast<int64_t>(j) * rows + i];
        if constexpr (T == 'd') return p[i];
        if constexpr (T == 'b') return p[i > j ? i - j : j - i];
        if constexpr (T == 'l') return p[packed_index(i, j)];
        if constexpr (T == 'u') return p[packed_index(j, i)];
        if constexpr (T == 's') {
            return p[packed_index(i, j)];
        }
        return 0.0;
    }
    // Nonzero columns of row i.
    void row_range(int i, int* lo, int* hi) const {
        *lo = 0;
        *hi = cols - 1;
        if constexpr (T == 'd') *lo = *hi = i;
        if constexpr (T == 'l') *hi = i < cols - 1 ? i : cols - 1;
        if constexpr (T == 'u') *lo = i;
    }
    // Nonzero rows of column j.
    void col_range(int j, int* lo, int* hi) const {
        *lo = 0;
        *hi = rows - 1;
        if constexpr (T == 'd') *lo = *hi = j;
        if constexpr (T == 'l') *lo = j;
        if constexpr (T == 'u') *hi = j < rows - 1 ? j : rows - 1;
    }
};

// Where the result stores (i, j), and which columns of row i it keeps.
template <char RT>
struct Result {
    double* p;
    int rows;
    int cols;

    double& at(int i, int j) {
        if constexpr (RT == 'r') return p[static_cast<int64_t>(i) * cols + j];
        if constexpr (RT == 'c') return p[static_cast<int64_t>(j) * rows + i];
        if constexpr (RT == 'd') return p[i];
        return p[packed_index(i, j)];  // s: j <= i
    }
    void columns(int i, int* first, int* last) const {
        *first = 0;
        *last = cols - 1;
        if constexpr (RT == 's') *last = i;
        if constexpr (RT == 'd') *first = *last = i;
    }
};

template <char RT, char LT, char BT>
void product(double* c, const double* a, const double* b, int m, int k, int n) {
    Result<RT> out{c, m, n};
    const Stored<LT> left{a, m, k};
    const Stored<BT> right{b, k, n};
    for (int i = 0; i < m; ++i) {
        int alo = 0, ahi = 0;
        left.row_range(i, &alo, &ahi);
        int first = 0, last = 0;
        out.columns(i, &first, &last);
        for (int j = first; j <= last; ++j) {
            int blo = 0, bhi = 0;
            right.col_range(j, &blo, &bhi);
            const int lo = alo > blo ? alo : blo;
            const int hi = ahi < bhi ? ahi : bhi;
            double sum = 0.0;
            for (int t = lo; t <= hi; ++t) sum += left.at(i, t) * right.at(t, j);
            out.at(i, j) = sum;
        }
    }
}

// c = r·s·r': for each row i and column t of r, x = (r·s)(i, t), then every
// kept c(i, j) gains r(j, t)·x.
template <char RT, char R, char S>
void triple(double* c, const double* r, const double* s, const double*, int m, int k) {
    Result<RT> out{c, m, m};
    const Stored<R> rr{r, m, k};
    const Stored<S> ss{s, k, k};
    const int64_t stored = RT == 'd' ? m : packed_size(m);
    for (int64_t q = 0; q < stored; ++q) c[q] = 0.0;
    for (int i = 0; i < m; ++i) {
        int rlo = 0, rhi = 0;
        rr.row_range(i, &rlo, &rhi);
        int first = 0, last = 0;
        out.columns(i, &first, &last);
        for (int t = 0; t < k; ++t) {
            int slo = 0, shi = 0;
            ss.col_range(t, &slo, &shi);
            const int lo = rlo > slo ? rlo : slo;
            const int hi = rhi < shi ? rhi : shi;
            double x = 0.0;
            for (int l = lo; l <= hi; ++l) x += rr.at(i, l) * ss.at(l, t);
            for (int j = first; j <= last; ++j) {
                int jlo = 0, jhi = 0;
                rr.row_range(j, &jlo, &jhi);
                if (t >= jlo && t <= jhi) out.at(i, j) += rr.at(j, t) * x;
            }
        }
    }
}

struct ProductEntry {
    char result, left, right;
    ProductKernel fn;
};

template <char R, char L, char B>
constexpr ProductEntry entry() {
    return ProductEntry{R, L, B, &product<R, L, B>};
}

constexpr ProductEntry kProducts[] = {
    entry<'c', 'c', 'd'>(), entry<'c', 'd', 'c'>(), entry<'c', 'l', 'c'>(), entry<'c', 'r', 'r'>(),
    entry<'c', 's', 'c'>(), entry<'d', 'd', 'd'>(), entry<'r', 'b', 'r'>(), entry<'r', 'b', 's'>(),
    entry<'r', 'c', 'c'>(), entry<'r', 'c', 'd'>(), entry<'r', 'c', 'r'>(), entry<'r', 'c', 's'>(),
    entry<'r', 'd', 'c'>(), entry<'r', 'd', 'r'>(), entry<'r', 'd', 's'>(), entry<'r', 'r', 'b'>(),
    entry<'r', 'r', 'c'>(), entry<'r', 'r', 'd'>(), entry<'r', 'r', 'r'>(), entry<'r', 'r', 's'>(),
    entry<'r', 's', 'b'>(), entry<'r', 's', 'c'>(), entry<'r', 's', 'd'>(), entry<'r', 's', 'r'>(),
    entry<'r', 's', 's'>(), entry<'s', 'c', 'r'>(), entry<'s', 'r', 'c'>(), entry<'s', 's', 's'>(),
    entry<'s', 'u', 'l'>(),
};

struct TripleEntry {
    char result, r, s;
    TripleKernel fn;
};

constexpr TripleEntry kTriples[] = {
    {'d', 'c', 's', &triple<'d', 'c', 's'>}, {'d', 'r', 's', &triple<'d', 'r', 's'>},
    {'s', 'c', 'd', &triple<'s', 'c', 'd'>}, {'s', 'c', 's', &triple<'s', 'c', 's'>},
    {'s', 'd', 's', &triple<'s', 'd', 's'>}, {'s', 'r', 'd', &triple<'s', 'r', 'd'>},
    {'s', 'r', 's', &triple<'s', 'r', 's'>}, {'s', 's', 's', &triple<'s', 's', 's'>},
};

}  // namespace

ProductKernel find_product_kernel(char result, char left, char right) {
    for (const ProductEntry& e : kProducts) {
        if (e.result == result && e.left == left && e.right == right) return e.fn;
    }
    return nullptr;
}

TripleKernel find_triple_kernel(char result, char r, char s) {
    for (const TripleEntry& e : kTriples) {
        if (e.result == result && e.r == r && e.s == s) return e.fn;
    }
    return nullptr;
}

}  // namespace pelox::zma
