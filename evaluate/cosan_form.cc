// The COSAN form evaluated: each term's chain of built factors, its
// covariance and mean contributions, and the derivatives of every element.
#include "evaluate/cosan_form.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "evaluate/cosan_matrices.h"
#include "evaluate/derivative_layout.h"
#include "evaluate/kernel_memory.h"
#include "evaluate/model_forms_eval.h"
#include "host/message_numbers.h"
#include "languages/matrix_statement.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "procstate.h"

using pelox::core::g_hostctx;
using pelox::core::host_emit_message;
using pelox::core::host_stop_step;
using pelox::languages::COSAN_DIA;
using pelox::languages::COSAN_SYM;
using pelox::languages::COSAN_ZDI;

namespace pelox::evaluate {

using namespace cosan_eval;

namespace {

// The built chain of one term.  Positions 0 .. k-1 are its factors; with a
// central matrix the last is the central P, else the central is the
// identity.  The covariance chain A = F_0 ... F_(na-1) and the mean chain
// F_0 ... F_(k-2) (every factor but the last).
struct TermChain {
    int k = 0;
    int na = 0;
    int nm = 0;
    bool central = false;
    std::vector<Factor> pos;
    Dense c;               // the central matrix (q x q)
    std::vector<Dense> l;  // l[s] = F_0 ... F_(s-1), l[0] = I_n
    std::vector<Dense> r;  // r[s] = F_(s+1) ... F_(na-1) (columns of F_s x q)
    Dense h;               // A C
    bool has_mean = false;
    Dense mean;                // the mean vector m
    std::vector<Dense> rmean;  // rmean[s] = F_(s+1) ... F_(nm-1) m
};

// Inside a step, a term whose dense work cannot fit in memory stops the
// step (message 2020, RC_MEMORY) before anything is allocated: the built
// positions, and the chain products of the derivatives (each at most
// n x the widest order, a few per position).
void require_term_memory(const COSANSPEC& f, const COSANTERM& term) {
    // Outside a step (no host bound) there is no limit to check against.
    const PROCSTATE* ps = g_hostctx != nullptr ? current_procstate() : nullptr;
    if (ps == nullptr || ps->zma.table == nullptr) return;
    double widest = f.nvar, elements = 0.0;
    for (int s = 0; s < term.nfactor; ++s) {
        const COSANMATRIX& x = f.matrices[term.factors[s]];
        widest = std::max(widest, static_cast<double>(std::max(x.nrows, x.ncols)));
        elements += static_cast<double>(x.nrows) * x.ncols;
    }
    const double chains = 3.0 * (term.nfactor + 2) * widest * widest;
    require_kernel_memory(8.0 * (elements + chains));
}

// Builds the positions of a term; -1 on success, else the matrix index of
// the factor whose inverse does not exist.
int build_positions(const COSANSPEC& f, const COSANTERM& term, const double* values,
                    TermChain* ch) {
    ch->k = term.nfactor;
    ch->central = term.no_central == 0 && term.nfactor > 0;
    ch->na = ch->central ? ch->k - 1 : ch->k;
    ch->nm = ch->k > 0 ? ch->k - 1 : 0;
    require_term_memory(f, term);
    ch->pos.resize(static_cast<size_t>(ch->k));
    for (int s = 0; s < ch->k; ++s) {
        const int x = term.factors[s];
        if (!build_cosan_matrix(f.matrices[x], term.transforms[s], values, &ch->pos[s])) return x;
    }
    return -1;
}

// The chain products of a term that the derivatives need: the products of
// the positions before and after each factor, A C, and the mean chain.
void build_cosan_chain(const COSANSPEC& f, const COSANTERM& term, const double* values, bool means,
                       TermChain* ch) {
    const int n = f.nvar;
    ch->l.assign(static_cast<size_t>(ch->na) + 1, Dense());
    ch->l[0] = identity(n);
    for (int s = 0; s < ch->na; ++s) ch->l[s + 1] = multiply(ch->l[s], ch->pos[s].m);
    const int q = ch->na > 0 ? ch->pos[ch->na - 1].m.cols : n;
    ch->c = ch->central ? ch->pos[ch->k - 1].m : identity(q);
    ch->r.assign(static_cast<size_t>(ch->na), Dense());
    Dense right = identity(q);
    for (int s = ch->na - 1; s >= 0; --s) {
        ch->r[s] = right;
        right = left_multiply(ch->pos[s], right);
    }
    ch->h = multiply(ch->l[ch->na], ch->c);
    ch->has_mean = means && term.mean_matrix >= 0;
    if (!ch->has_mean) return;
    Factor m;
    build_cosan_matrix(f.matrices[term.mean_matrix], COSAN_PLAIN, values, &m);
    ch->mean = m.m;
    ch->rmean.assign(static_cast<size_t>(ch->nm), Dense());
    Dense v = ch->mean;
    for (int s = ch->nm - 1; s >= 0; --s) {
        ch->rmean[s] = v;
        v = left_multiply(ch->pos[s], v);
    }
}

[[noreturn]] void stop_singular(const COSANSPEC& f, const COSANMATRIX& x) {
    const MODELREC* m = f.model;
    host_emit_message(msg::kCatalogue, msg::kSingularFactor,
                      m != nullptr ? m->display_name_length : 0,
                      m != nullptr ? m->display_name : "", x.name_length, x.name);
    PROCSTATE* ps = current_procstate();
    if (ps != nullptr) raise_rc(ps, RC_OTHER);
    host_stop_step(RC_OTHER, 0);
    __builtin_unreachable();
}

// Where one element's derivative goes.
struct Target {
    double* cov;   // packed row of block 3, or null
    double* mean;  // row of block 5, or null
};

// cov += a c' + c a' (packed lower triangle).
void add_rank_two(double* cov, const std::vector<double>& a, const std::vector<double>& c) {
    const int n = static_cast<int>(a.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) cov[pelox::packed_index(i, j)] += a[i] * c[j] + c[i] * a[j];
}

std::vector<double> column(const Dense& x, int j) {
    std::vector<double> v(static_cast<size_t>(x.rows));
    for (int i = 0; i < x.rows; ++i) v[i] = x.at(i, j);
    return v;
}

// The element pairs an entry (i, j) stands for.
int element_pairs(const COSANMATRIX& x, int i, int j, int pairs[2][2]) {
    pairs[0][0] = i;
    pairs[0][1] = j;
    const bool mirrored =
        x.type == COSAN_SYM || ((x.type == COSAN_DIA || x.type == COSAN_ZDI) && x.nrows == x.ncols);
    if (!mirrored || i == j) return 1;
    pairs[1][0] = j;
    pairs[1][1] = i;
    return 2;
}

// Derivative with respect to element (i, j) of the factor at position s of
// the covariance chain.
void factor_element(const TermChain& ch, const COSANMATRIX& x, int32_t transform, int s, int i,
                    int j, const Target& t) {
    const Dense& fs = ch.pos[s].m;
    const bool plain = transform == COSAN_PLAIN;
    const double sign = transform == COSAN_INV ? -1.0 : 1.0;
    // L D R = sign (left column) (right row)': plain L e_i e_j' R, an
    // inverse -L F E F R, (I - X)^-1 gives L F E F R.
    const Dense& left = plain ? ch.l[s] : ch.l[s + 1];
    const Dense fr = plain ? Dense() : multiply(fs, ch.r[s]);
    const Dense& right = plain ? ch.r[s] : fr;
    const bool mean = t.mean != nullptr && ch.has_mean && s < ch.nm;
    Dense frm;
    if (mean && !plain) frm = multiply(fs, ch.rmean[s]);
    int pairs[2][2];
    const int np = element_pairs(x, i, j, pairs);
    for (int e = 0; e < np; ++e) {
        const int a_idx = pairs[e][0], b_idx = pairs[e][1];
        std::vector<double> a = column(left, a_idx);
        for (double& v : a) v *= sign;
        if (t.cov != nullptr) {
            // c = H b with b the row b_idx of the right product.
            std::vector<double> c(a.size(), 0.0);
            for (int r = 0; r < ch.h.rows; ++r)
                for (int q = 0; q < ch.h.cols; ++q) c[r] += ch.h.at(r, q) * right.at(b_idx, q);
            add_rank_two(t.cov, a, c);
        }
        if (mean) {
            const double w = plain ? ch.rmean[s].at(b_idx, 0) : frm.at(b_idx, 0);
            for (size_t r = 0; r < a.size(); ++r) t.mean[r] += a[r] * w;
        }
    }
}

// Derivative with respect to element (i, j) of the central matrix.
void central_element(const TermChain& ch, int32_t transform, int i, int j, const Target& t) {
    if (t.cov == nullptr) return;
    const Dense& a = ch.l[ch.na];
    // A dP A' with dP = E_ij + E_ji (E_ii on the diagonal), or for S = X^-1
    // and S = (I - X)^-1 the matching -S E S and S E S.
    const Dense as = transform == COSAN_PLAIN ? Dense() : multiply(a, ch.c);
    const Dense& u = transform == COSAN_PLAIN ? a : as;
    const double sign = transform == COSAN_INV ? -1.0 : 1.0;
    std::vector<double> ui = column(u, i), uj = column(u, j);
    for (double& v : ui) v *= sign;
    if (i == j) {
        for (size_t r = 0; r < uj.size(); ++r) uj[r] *= 0.5;
    }
    add_rank_two(t.cov, ui, uj);
}

// Derivative with respect to element i of the mean vector.
void mean_element(const TermChain& ch, int i, const Target& t) {
    if (t.mean == nullptr || !ch.has_mean) return;
    const Dense& l = ch.l[ch.nm];
    for (int r = 0; r < l.rows; ++r) t.mean[r] += l.at(r, i);
}

// One element at `position` (-1: the mean vector) of a built term.
void element(const COSANSPEC& f, const COSANTERM& term, const TermChain& ch, int position, int i,
             int j, const Target& t) {
    if (position < 0) {
        mean_element(ch, i, t);
        return;
    }
    const COSANMATRIX& x = f.matrices[term.factors[position]];
    if (ch.central && position == ch.k - 1) {
        central_element(ch, term.transforms[position], i, j, t);
    } else {
        factor_element(ch, x, term.transforms[position], position, i, j, t);
    }
}

bool element_inside(const COSANSPEC& f, const COSANTERM& term, int position, int i, int j) {
    if (position >= term.nfactor) return false;
    if (position < 0) {
        if (term.mean_matrix < 0) return false;
        const COSANMATRIX& m = f.matrices[term.mean_matrix];
        return i >= 0 && i < m.nrows && j == 0;
    }
    const COSANMATRIX& x = f.matrices[term.factors[position]];
    return i >= 0 && j >= 0 && i < x.nrows && j < x.ncols;
}

void all_parameters(COSANSPEC& f, MOMENTDERIV& out, const double* values) {
    const MODELREC& model = *f.model;
    const int n = f.nvar;
    const FORMSIZES sizes{0, n, 0, n, 0};
    const DerivBlockShape shape = derivative_block_shape(model, sizes, out.has_means != 0);
    lay_out_derivative_blocks(out, shape);
    const int64_t ncov = pelox::packed_size(n);
    for (int ti = 0; ti < f.nterm; ++ti) {
        const COSANTERM& term = f.terms[ti];
        TermChain ch;
        const int bad = build_positions(f, term, values, &ch);
        if (bad >= 0) stop_singular(f, f.matrices[bad]);
        build_cosan_chain(f, term, values, out.has_means != 0, &ch);
        auto target = [&](int32_t parm) {
            const int32_t rc = block_row(model, DB_EXO_COV, parm);
            const int32_t rm = out.has_means ? block_row(model, DB_EXO_MEAN, parm) : -1;
            return Target{
                rc >= 0 && rc < shape.rows[DB_EXO_COV] ? out.d_exo_cov + rc * ncov : nullptr,
                rm >= 0 && rm < shape.rows[DB_EXO_MEAN] ? out.d_exo_mean + rm * n : nullptr};
        };
        for (int s = 0; s < term.nfactor; ++s) {
            const COSANMATRIX& x = f.matrices[term.factors[s]];
            for (int32_t e = 0; e < x.entries.parm_count; ++e) {
                const PARMENTRY& p = x.entries.parm_entries[e];
                element(f, term, ch, s, p.row, p.column, target(p.parm));
            }
        }
        if (ch.has_mean) {
            const COSANMATRIX& m = f.matrices[term.mean_matrix];
            for (int32_t e = 0; e < m.entries.parm_count; ++e) {
                const PARMENTRY& p = m.entries.parm_entries[e];
                element(f, term, ch, -1, p.row, 0, target(p.parm));
            }
        }
    }
}

}  // namespace

int32_t compute_cosan_derivatives(COSANSPEC& f, int32_t mode, int32_t term, int32_t position,
                                  int32_t row, int32_t column, int32_t target_row,
                                  const double* values) {
    if (f.output == nullptr) return EVAL_BAD_ELEMENT;
    MOMENTDERIV& out = *static_cast<MOMENTDERIV*>(f.output);
    if (mode == COSAN_ALL_PARAMETERS) {
        all_parameters(f, out, values);
        return EVAL_OK;
    }
    if (term < 0 || term >= f.nterm || target_row < 0) return EVAL_BAD_ELEMENT;
    const COSANTERM& t = f.terms[term];
    if (!element_inside(f, t, position, row, column)) return EVAL_BAD_ELEMENT;
    TermChain ch;
    if (build_positions(f, t, values, &ch) >= 0) return EVAL_NOT_EVALUABLE;
    build_cosan_chain(f, t, values, out.has_means != 0, &ch);
    const int64_t ncov = pelox::packed_size(f.nvar);
    const Target target{out.d_exo_cov != nullptr ? out.d_exo_cov + target_row * ncov : nullptr,
                        out.has_means && out.d_exo_mean != nullptr
                            ? out.d_exo_mean + static_cast<int64_t>(target_row) * f.nvar
                            : nullptr};
    element(f, t, ch, position, row, column, target);
    return EVAL_OK;
}

int32_t compute_cosan_moments(COSANSPEC& f, bool derivatives, MOMENTDERIV& out) {
    const int n = f.nvar;
    const int64_t ncov = pelox::packed_size(n);
    const bool means = out.has_means != 0;
    std::memset(out.moments, 0, sizeof(double) * moments_buffer_size(n, means));
    out.means = means ? out.moments + ncov : nullptr;
    const double* values = out.parameter_vector;
    for (int ti = 0; ti < f.nterm; ++ti) {
        const COSANTERM& term = f.terms[ti];
        TermChain ch;
        const int bad = build_positions(f, term, values, &ch);
        if (bad >= 0) stop_singular(f, f.matrices[bad]);
        const bool mean = means && term.mean_matrix >= 0;
        Dense v;
        if (mean) {
            Factor m;
            build_cosan_matrix(f.matrices[term.mean_matrix], COSAN_PLAIN, values, &m);
            v = m.m;
        }
        if (ch.k > 0) {
            const int q = ch.na > 0 ? ch.pos[ch.na - 1].m.cols : n;
            Dense c = ch.central ? ch.pos[ch.k - 1].m : identity(q);
            // Each factor from the innermost out; without a central matrix
            // the innermost factor does not carry the mean.
            for (int s = ch.na - 1; s >= 0; --s)
                propagate_cosan_factor(ch.pos[s], &c, &v, mean && s < ch.nm);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j) out.moments[pelox::packed_index(i, j)] += c.at(i, j);
        }
        if (mean)
            for (int i = 0; i < n && i < v.rows; ++i) out.means[i] += v.at(i, 0);
    }
    f.output = &out;
    if (derivatives && f.model != nullptr)
        compute_cosan_derivatives(f, COSAN_ALL_PARAMETERS, 0, 0, 0, 0, 0, values);
    return 0;
}

}  // namespace pelox::evaluate
