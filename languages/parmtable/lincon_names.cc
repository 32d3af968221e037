// LINCON rows by parameter index: every term's name resolved against the
// independent parameters once their final indices exist.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "constraints.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "languages/parmtable/parameter_table.h"
#include "languages/parmtable/parameter_table_phase.h"
#include "languages/parmtable/parmtable_support.h"

using pelox::core::host_emit_message;
using pelox::core::host_stop_step;
using pelox::core::trimmed_length;

namespace pelox::languages {

using namespace parmtable;

// Runs inside the parameter-table phase when any LINCON row exists; a
// repeated call finds every name again and changes nothing.  A term still
// unresolved (any negative state) that names no independent parameter is an
// error: a dependent parameter cannot be constrained linearly.
void resolve_constraint_names(PROCSTATE* ps) {
    LINCONREC* lc = ps->lincon;
    if (lc == nullptr) return;
    const int32_t rows = lc->n_equal + lc->n_less + lc->n_greater;
    for (int32_t j = 0; j < rows; ++j) {
        const int32_t r = lc->order[j];
        const int32_t first = r > 0 ? lc->term_ends[r - 1] : 0;
        for (int32_t t = first; t < lc->term_ends[r]; ++t) {
            NAMEREF& name = lc->terms[t];
            const int32_t k = find_independent_parameter(ps, name.name, name.length);
            if (k >= 0) {
                name.name = ps->parm_names[k].name;
                name.length = ps->parm_names[k].length;
                name.index = k;
            } else if (name.index < 0) {
                host_emit_message(msg::kCatalogue, msg::kNotIndependentParameter, name.length,
                                  name.name, 6, "LINCON");
                raise_rc(ps, RC_SPECIFICATION);
            }
        }
    }
    if (ps->rc > 999) host_stop_step(ps->rc, 0);
}

namespace {

std::string number_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// LINCON constraint r as a user reads it: "2 a - b = 3 (constraint 2)".
std::string constraint_text(const LINCONREC* lc, int32_t r) {
    std::string text;
    const int32_t first = r > 0 ? lc->term_ends[r - 1] : 0;
    for (int32_t t = first; t < lc->term_ends[r]; ++t) {
        const double c = lc->coefficients[t];
        const NAMEREF& name = lc->terms[t];
        if (t > first)
            text += c < 0.0 ? " - " : " + ";
        else if (c < 0.0)
            text += "-";
        const double size = std::fabs(c);
        if (size != 1.0) text += number_text(size) + " ";
        text.append(name.name, static_cast<size_t>(trimmed_length(name.name, name.length)));
    }
    if (text.empty()) text = "0";
    return text + " = " + number_text(lc->rhs[r]) + " (constraint " + std::to_string(r + 1) + ")";
}

// One equality row during the elimination: its coefficients and right side,
// what each would be without cancellation (the sums of the magnitudes that
// went into it, the scale against which a zero is judged) and the original
// constraints it is made of.
struct ReducedRow {
    std::vector<double> a, a_scale;
    double b = 0.0, b_scale = 0.0;
    std::vector<double> made_of;
};

}  // namespace

// Equality constraints that no parameter values meet together (a = 2 and
// a = 3; a + b = 1, a = 0 and b = 0) would leave the optimizer without a
// feasible point.  Gaussian elimination in statement order finds the first
// row that the earlier ones reduce to 0 = c with c not 0; the rows it was
// reduced with are named with it.  A value counts as zero when it is a
// rounding error of the magnitudes that cancelled in it, so neither the
// parameters' scales nor the constants' units matter.
void check_constraint_consistency(PROCSTATE* ps) {
    const LINCONREC* lc = ps->lincon;
    if (lc == nullptr || lc->n_equal < 2) return;
    const int32_t n = ps->indep_parm_count;
    const int32_t rows = lc->n_equal;
    constexpr double kRounding = 64.0 * std::numeric_limits<double>::epsilon();
    // Each parameter's largest coefficient: pivots are compared against it.
    std::vector<double> column_size(static_cast<size_t>(n), 0.0);
    for (int32_t j = 0; j < rows; ++j) {
        const int32_t r = lc->order[j];
        for (int32_t t = r > 0 ? lc->term_ends[r - 1] : 0; t < lc->term_ends[r]; ++t) {
            const int32_t k = lc->terms[t].index;
            if (k >= 0 && k < n)
                column_size[static_cast<size_t>(k)] =
                    std::fmax(column_size[static_cast<size_t>(k)], std::fabs(lc->coefficients[t]));
        }
    }
    std::vector<ReducedRow> basis;
    std::vector<int32_t> pivots;
    for (int32_t j = 0; j < rows; ++j) {
        const int32_t r = lc->order[j];
        ReducedRow row;
        row.a.assign(static_cast<size_t>(n), 0.0);
        row.made_of.assign(static_cast<size_t>(rows), 0.0);
        const int32_t first = r > 0 ? lc->term_ends[r - 1] : 0;
        for (int32_t t = first; t < lc->term_ends[r]; ++t) {
            const int32_t k = lc->terms[t].index;
            if (k >= 0 && k < n) row.a[static_cast<size_t>(k)] += lc->coefficients[t];
        }
        row.a_scale.resize(row.a.size());
        for (size_t k = 0; k < row.a.size(); ++k) row.a_scale[k] = std::fabs(row.a[k]);
        row.b = lc->rhs[r];
        row.b_scale = std::fabs(row.b);
        row.made_of[static_cast<size_t>(j)] = 1.0;
        for (size_t q = 0; q < basis.size(); ++q) {
            const auto k = static_cast<size_t>(pivots[q]);
            const ReducedRow& p = basis[q];
            const double f = row.a[k] / p.a[k];
            if (f == 0.0) continue;
            for (size_t i = 0; i < row.a.size(); ++i) {
                row.a[i] -= f * p.a[i];
                row.a_scale[i] += std::fabs(f) * p.a_scale[i];
            }
            row.a[k] = 0.0;
            row.b -= f * p.b;
            row.b_scale += std::fabs(f) * p.b_scale;
            for (size_t i = 0; i < row.made_of.size(); ++i) row.made_of[i] -= f * p.made_of[i];
        }
        // The pivot: of the elements that are no rounding error, the one
        // largest against its parameter's largest coefficient.
        int32_t pivot = -1;
        double best = 0.0;
        for (size_t k = 0; k < row.a.size(); ++k) {
            if (std::fabs(row.a[k]) <= kRounding * row.a_scale[k]) continue;
            const double size = std::fabs(row.a[k]) / column_size[k];
            if (size > best) {
                best = size;
                pivot = static_cast<int32_t>(k);
            }
        }
        if (pivot >= 0) {
            basis.push_back(std::move(row));
            pivots.push_back(pivot);
            continue;
        }
        if (std::fabs(row.b) <= kRounding * row.b_scale) continue;  // repeats earlier rows
        std::string named;
        std::vector<int32_t> used;
        for (int32_t i = 0; i < rows; ++i) {
            if (row.made_of[static_cast<size_t>(i)] != 0.0) used.push_back(lc->order[i]);
        }
        for (size_t u = 0; u < used.size(); ++u) {
            if (u > 0) named += u + 1 == used.size() ? " and " : ", ";
            named += constraint_text(lc, used[u]);
        }
        host_emit_message(msg::kCatalogue, msg::kLinconContradiction,
                          static_cast<int>(named.size()), named.c_str());
        raise_rc(ps, RC_SPECIFICATION);
        host_stop_step(ps->rc, 0);
        return;
    }
}

}  // namespace pelox::languages
