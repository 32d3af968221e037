// First derivatives of a RAM form's observed moments with respect to every
// parameter entry, as rank-1 and rank-2 updates with columns of T and
// T Gamma (dT/dB[r][c] = t_r (row c of T)).
#include <algorithm>
#include <cstddef>

#include "evaluate/derivative_layout.h"
#include "evaluate/model_forms_eval.h"
#include "evaluate/ram_access.h"
#include "evaluate/symmetric_update.h"
#include "packed_index.h"
#include "pelox_codes.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_index;
using pelox::packed_size;

struct RamDerivContext {
    int u, m, L, p;
    const double* t;
    const double* g;
    const double* endo;   // implied Cov(eta), packed
    const double* cross;  // implied Cov(xi, eta), m x u
    const double* exo;    // Phi, packed
    const double* mu;     // means or null
    const double* tcol(int r) const { return t + static_cast<size_t>(r) * u; }
    const double* gcol(int k) const { return g + static_cast<size_t>(k) * u; }
    double s_endo(int i, int j) const { return endo[packed_index(i, j)]; }
    double phi(int i, int j) const { return exo[packed_index(i, j)]; }
};

// A row of the first block and what covers its nonzeros so far.
struct EndoRow {
    double* d = nullptr;
    std::vector<int32_t>* cover = nullptr;
    uint8_t* known = nullptr;
};

// The cover of an update joins the row's; an update of every element
// leaves the row's cover unknown.
void join_cover(const EndoRow& row, bool sparse, const std::vector<int32_t>& support) {
    if (!sparse) {
        *row.known = 0;
        return;
    }
    if (!*row.known) return;
    std::vector<int32_t>& c = *row.cover;
    const size_t before = c.size();
    c.insert(c.end(), support.begin(), support.end());
    std::inplace_merge(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(before), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
}

// a b' + b a' into a packed row of order L (the diagonal gains 2 a_i b_i).
void add_rank2(const EndoRow& row, const double* a, const double* b, double s, int L,
               std::vector<int32_t>& support) {
    if (row.d != nullptr) join_cover(row, add_symmetric_rank2(row.d, a, b, s, L, support), support);
}
void add_rank1(const EndoRow& row, const double* a, double s, int L,
               std::vector<int32_t>& support) {
    if (row.d != nullptr) join_cover(row, add_symmetric_rank1(row.d, a, s, L, support), support);
}
// s v into the cross row of exogenous k (only observed k).
void add_cross(double* d, int k, const double* v, double s, const RamDerivContext& c) {
    if (d == nullptr || k >= c.p) return;
    for (int i = 0; i < c.L; ++i) d[k * c.L + i] += s * v[i];
}
void add_vec(double* d, const double* v, double s, int L) {
    if (d == nullptr) return;
    for (int i = 0; i < L; ++i) d[i] += s * v[i];
}

// Clears the rows of the first block that an earlier evaluation left: the
// rows and columns of each row's cover, or the whole row where its cover
// is not known.
void clear_covered_rows(double* block, int64_t length, const RamWork& w) {
    for (size_t r = 0; r < w.cover.size(); ++r) {
        double* row = block + static_cast<int64_t>(r) * length;
        if (!w.cover_known[r]) {
            std::fill(row, row + length, 0.0);
            continue;
        }
        for (const int32_t i : w.cover[r]) {
            // Row i up to the diagonal, then column i below it.
            std::fill(row + packed_index(i, 0), row + packed_index(i, i) + 1, 0.0);
            for (int64_t j = i + 1; packed_index(j, i) < length; ++j) row[packed_index(j, i)] = 0.0;
        }
    }
}

}  // namespace

void compute_ram_derivatives(const RAMFORM& f, const MODELREC& model, MOMENTDERIV& out,
                             RamWork& w) {
    FORMSIZES sizes{};
    form_sizes(FORM_RAM, &f, &sizes);
    const bool means = out.has_means != 0;
    const DerivBlockShape shape = derivative_block_shape(model, sizes, means);
    const int64_t endo_rows = shape.length[DB_ENDO_COV] > 0 ? shape.rows[DB_ENDO_COV] : 0;
    const bool as_left = w.rows_as_left && static_cast<int64_t>(w.cover.size()) == endo_rows &&
                         static_cast<int64_t>(w.cover_known.size()) == endo_rows;
    lay_out_derivative_blocks(out, shape, !as_left && !w.rows_zero);
    if (as_left && !w.rows_zero) clear_covered_rows(out.d_endo_cov, shape.length[DB_ENDO_COV], w);
    RamDerivContext c{};
    c.u = f.n_endo;
    c.m = f.n_exo;
    c.L = observed_endo_count(sizes);
    c.p = f.n_exo_obs;
    c.t = w.t.data();
    c.g = w.t_gamma.data();
    c.endo = out.moments;
    c.cross = c.endo + packed_size(c.u);
    c.exo = c.cross + static_cast<size_t>(c.m) * c.u;
    c.mu = out.means;
    // The row of parameter `parm` in a block, or null.
    auto row = [&](int32_t block, int32_t parm) -> double* {
        const int32_t r = block_row(model, block, parm);
        if (r < 0 || r >= shape.rows[block] || shape.length[block] == 0) return nullptr;
        return block_field(out, block) + static_cast<int64_t>(r) * shape.length[block];
    };
    // Every row of the first block starts zero: covered by no variable.
    w.cover.resize(static_cast<size_t>(endo_rows));
    for (std::vector<int32_t>& cv : w.cover) cv.clear();
    w.cover_known.assign(static_cast<size_t>(endo_rows), 1);
    auto endo_row = [&](int32_t parm) {
        EndoRow er;
        er.d = row(DB_ENDO_COV, parm);
        if (er.d == nullptr) return er;
        const int32_t r = block_row(model, DB_ENDO_COV, parm);
        er.cover = &w.cover[r];
        er.known = &w.cover_known[r];
        return er;
    };
    std::vector<double>& v = w.column;
    v.assign(static_cast<size_t>(c.u > 0 ? c.u : 1), 0.0);
    const int L = c.L;
    std::vector<int32_t>& support = w.support;

    for_each_parm_entry(f, RAM_GAMMA, [&](int32_t th, int32_t r, int32_t k, double s) {
        for (int i = 0; i < c.u; ++i) v[i] = c.cross[static_cast<size_t>(k) * c.u + i];
        add_rank2(endo_row(th), c.tcol(r), v.data(), s, L, support);
        if (double* d2 = row(DB_CROSS_COV, th))
            for (int kk = 0; kk < c.p; ++kk) add_cross(d2, kk, c.tcol(r), s * c.phi(kk, k), c);
        if (means) add_vec(row(DB_ENDO_MEAN, th), c.tcol(r), s * c.mu[c.u + k], L);
    });
    for_each_parm_entry(f, RAM_B, [&](int32_t th, int32_t r, int32_t col, double s) {
        for (int i = 0; i < c.u; ++i) v[i] = c.s_endo(col, i);
        add_rank2(endo_row(th), c.tcol(r), v.data(), s, L, support);
        if (double* d2 = row(DB_CROSS_COV, th))
            for (int kk = 0; kk < c.p; ++kk)
                add_cross(d2, kk, c.tcol(r), s * c.cross[static_cast<size_t>(kk) * c.u + col], c);
        if (means) add_vec(row(DB_ENDO_MEAN, th), c.tcol(r), s * c.mu[col], L);
    });
    for_each_parm_entry(f, RAM_PDD, [&](int32_t th, int32_t r, int32_t col, double) {
        if (r == col)
            add_rank1(endo_row(th), c.tcol(r), 1.0, L, support);
        else
            add_rank2(endo_row(th), c.tcol(r), c.tcol(col), 1.0, L, support);
    });
    for_each_parm_entry(f, RAM_PID, [&](int32_t th, int32_t k, int32_t j, double) {
        add_rank2(endo_row(th), c.tcol(j), c.gcol(k), 1.0, L, support);
        add_cross(row(DB_CROSS_COV, th), k, c.tcol(j), 1.0, c);
    });
    for_each_parm_entry(f, RAM_PII, [&](int32_t th, int32_t k, int32_t j, double) {
        if (k == j)
            add_rank1(endo_row(th), c.gcol(k), 1.0, L, support);
        else
            add_rank2(endo_row(th), c.gcol(k), c.gcol(j), 1.0, L, support);
        if (double* d2 = row(DB_CROSS_COV, th)) {
            add_cross(d2, k, c.gcol(j), 1.0, c);
            if (j != k) add_cross(d2, j, c.gcol(k), 1.0, c);
        }
        const int hi = k > j ? k : j, lo = k > j ? j : k;
        if (double* d3 = row(DB_EXO_COV, th); d3 != nullptr && hi < c.p)
            d3[packed_index(hi, lo)] += 1.0;
    });
    if (!means) return;
    for_each_parm_entry(f, RAM_WD, [&](int32_t th, int32_t r, int32_t, double s) {
        add_vec(row(DB_ENDO_MEAN, th), c.tcol(r), s, L);
    });
    for_each_parm_entry(f, RAM_WI, [&](int32_t th, int32_t k, int32_t, double) {
        add_vec(row(DB_ENDO_MEAN, th), c.gcol(k), 1.0, L);
        if (double* d5 = row(DB_EXO_MEAN, th); d5 != nullptr && k < c.p) d5[k] += 1.0;
    });
}

}  // namespace pelox::evaluate
