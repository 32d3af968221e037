// The inverse information under the constraints held at the solution.
#include "evaluate/constrained_information.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/data/missing.h"
#include "numeric/cholesky_packed.h"
#include "numeric/matrix_vector.h"
#include "numeric/norm_rotation.h"
#include "numeric/qr_pivoted.h"
#include "packed_index.h"

using pelox::packed_index;
using pelox::packed_size;
using pelox::numeric::compute_quadratic_form_packed;

namespace pelox::evaluate {

namespace {

// A row of the scaled constraints, brought to unit length, whose part
// outside the rows before it is below this size depends on them.
constexpr double kDependentRow = 1e-10;

// The block of the packed h on the rows and columns `keep`, packed.
std::vector<double> kept_block(const double* h, const std::vector<int32_t>& keep) {
    const auto q = static_cast<int32_t>(keep.size());
    std::vector<double> sub(static_cast<size_t>(packed_size(q)));
    for (int32_t i = 0; i < q; ++i)
        for (int32_t j = 0; j <= i; ++j)
            sub[packed_index(i, j)] = h[packed_index(keep[i], keep[j])];
    return sub;
}

// Inverts the block of h on `keep` into out (the rows and columns of the
// others stay 0).
bool invert_kept_block(const double* h, const std::vector<int32_t>& keep, double tol, double* out) {
    const auto q = static_cast<int32_t>(keep.size());
    std::vector<double> sub = kept_block(h, keep);
    double det[2];
    if (pelox::numeric::invert_packed_spd_scaled(q, tol, det, sub.data()) != 0) return false;
    for (int32_t i = 0; i < q; ++i)
        for (int32_t j = 0; j <= i; ++j)
            out[packed_index(keep[i], keep[j])] = sub[packed_index(i, j)];
    return true;
}

// An orthonormal basis of the null space of the rows `a` (count × q,
// row-major, none all zero): its d vectors as the rows of a d × q matrix
// (d in *d).
std::vector<double> null_space(const std::vector<double>& a, int32_t count, int32_t q, int32_t* d) {
    // A' = Q R: the last q − rank columns of Q span the null space of A.
    // Each row is brought to unit length first: a row's length is only its
    // units (an equality between parameters in small units is a short row
    // beside one in large units), so dependence is judged on its direction.
    std::vector<double> at(static_cast<size_t>(q) * count);
    for (int32_t r = 0; r < count; ++r) {
        const double* row = a.data() + static_cast<size_t>(r) * q;
        const double norm = pelox::numeric::compute_norm2(q, 1, row);
        for (int32_t i = 0; i < q; ++i) at[static_cast<size_t>(i) * count + r] = row[i] / norm;
    }
    std::vector<double> qt(static_cast<size_t>(q) * q, 0.0);  // becomes Q'
    for (int32_t i = 0; i < q; ++i) qt[static_cast<size_t>(i) * q + i] = 1.0;
    std::vector<int> pivots(static_cast<size_t>(count), 0);
    std::vector<double> rdiag(static_cast<size_t>(count)), work(static_cast<size_t>(count));
    pelox::numeric::factor_qr_pivoted(q, count, q, count, q, pivots.data(), kDependentRow,
                                      at.data(), qt.data(), rdiag.data(), work.data());
    int32_t rank = 0;
    for (int32_t k = 0; k < std::min(q, count); ++k) rank += rdiag[k] != 0.0 ? 1 : 0;
    *d = q - rank;
    qt.erase(qt.begin(), qt.begin() + static_cast<ptrdiff_t>(rank) * q);
    return qt;
}

}  // namespace

bool invert_constrained_information(const double* h, int32_t n, const std::vector<int32_t>& fixed,
                                    const ConstraintRows& rows, double tol, double* out) {
    std::vector<int32_t> keep;
    for (int32_t i = 0; i < n; ++i)
        if (!fixed[i]) keep.push_back(i);
    const auto q = static_cast<int32_t>(keep.size());
    std::fill(out, out + packed_size(n), 0.0);
    if (q == 0) return true;
    // The rows over the kept parameters; a row on fixed parameters alone
    // restricts nothing that is left.
    std::vector<double> a;
    int32_t count = 0;
    for (int32_t r = 0; r < rows.count; ++r) {
        const double* row = rows.a.data() + static_cast<size_t>(r) * n;
        bool any = false;
        for (int32_t i = 0; i < q; ++i) any = any || row[keep[i]] != 0.0;
        if (!any) continue;
        for (int32_t i = 0; i < q; ++i) a.push_back(row[keep[i]]);
        ++count;
    }
    if (count == 0) return invert_kept_block(h, keep, tol, out);

    // Units: H̃ = D^-1/2 H D^-1/2 and the rows A D^-1/2.
    std::vector<double> root(static_cast<size_t>(q));
    for (int32_t i = 0; i < q; ++i) {
        const double v = h[packed_index(keep[i], keep[i])];
        if (!std::isgreater(v, 0.0) || !std::isfinite(v)) return false;
        root[i] = std::sqrt(v);
    }
    std::vector<double> ht = kept_block(h, keep);
    for (int32_t i = 0; i < q; ++i)
        for (int32_t j = 0; j <= i; ++j) ht[packed_index(i, j)] /= root[i] * root[j];
    for (int32_t r = 0; r < count; ++r)
        for (int32_t i = 0; i < q; ++i) a[static_cast<size_t>(r) * q + i] /= root[i];
    int32_t d = 0;
    const std::vector<double> zt = null_space(a, count, q, &d);  // Z', d × q
    if (d == 0) return true;  // the constraints fix every kept parameter
    // M = Z' H̃ Z, the columns of Z being the rows of Z'.
    std::vector<double> m(static_cast<size_t>(packed_size(d))), work(static_cast<size_t>(q));
    compute_quadratic_form_packed(ht.data(), q, zt.data(), d, m.data(), work.data(), 0);
    double det[2];
    if (pelox::numeric::invert_packed_spd_scaled(d, tol, det, m.data()) != 0) return false;
    // C = D^-1/2 Z M^-1 Z' D^-1/2: the form of M^-1 in the rows of Z.
    std::vector<double> z(static_cast<size_t>(q) * d);
    for (int32_t i = 0; i < q; ++i)
        for (int32_t t = 0; t < d; ++t)
            z[static_cast<size_t>(i) * d + t] = zt[static_cast<size_t>(t) * q + i];
    std::vector<double> c(static_cast<size_t>(packed_size(q)));
    compute_quadratic_form_packed(m.data(), d, z.data(), q, c.data(), work.data(), 0);
    for (int32_t i = 0; i < q; ++i)
        for (int32_t j = 0; j <= i; ++j)
            out[packed_index(keep[i], keep[j])] = c[packed_index(i, j)] / (root[i] * root[j]);
    return true;
}

}  // namespace pelox::evaluate
