// The central matrices of a COSAN model at the estimates.
#include "estimate/cosan_admissibility.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "estimate/eigenvalue_checks.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/cosan_language.h"
#include "packed_index.h"

using pelox::core::host_emit_message;
using pelox::languages::cosan_identity_type;

namespace pelox::estimate {

namespace {

constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr int kCountTextBytes = 512;

// The name of row r: its row name, else "variable" and r + 1.
std::string row_name(const COSANMATRIX& x, int32_t r) {
    if (x.row_names != nullptr && r < x.nrow_names && x.row_names[r].length >= 1) {
        const NAMEREF& n = x.row_names[r];
        std::string s(n.name, static_cast<size_t>(std::min(n.length, 32)));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    return "variable " + std::to_string(r + 1);
}

// The correlation form leaves a matrix unscaled whose elements would pass
// 2^this.
constexpr int kMaxScaledExponent = 1000;

// The matrix (packed, order n) with each row and column divided by the root
// of its diagonal element's size (left as they are where it is zero or not
// a normal number): its zero and negative eigenvalues are as many as the
// matrix's own, and SINGULAR= judges them without regard to the units the
// central matrix carries.  A matrix whose scaled elements would pass 2^1000
// (far from positive definite) is left as it is.
void in_correlation_form(int32_t n, double* a) {
    std::vector<double> scale(static_cast<size_t>(n), 1.0);
    for (int32_t i = 0; i < n; ++i) {
        const double d = std::fabs(a[pelox::packed_index(i, i)]);
        if (std::isgreaterequal(d, kSmallestNormal) && std::isfinite(d))
            scale[i] = 1.0 / std::sqrt(d);
    }
    auto exponent = [](double x) {
        int e = 0;
        std::frexp(x, &e);
        return e;
    };
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j) {
            const double x = a[pelox::packed_index(i, j)];
            if (std::isfinite(x) && x != 0.0 &&
                exponent(x) + exponent(scale[i]) + exponent(scale[j]) > kMaxScaledExponent)
                return;
        }
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j) a[pelox::packed_index(i, j)] *= scale[i] * scale[j];
}

void check_term(const MODELREC& m, const COSANMATRIX& x, int term, const double* values,
                int32_t parm_count, double tolerance) {
    const int32_t n = x.nrows;
    const int title_length = display_title_length(&m);
    const char* title_text = display_title_text(&m);
    const std::string_view matrix(x.name, static_cast<size_t>(x.name_length));
    const int64_t packed = pelox::packed_size(n);
    PackedEigenvalues eigen(n);
    double* copy = eigen.matrix();
    bool diagonal_finding = false;
    auto store = [&](int32_t r, int32_t c, double v) {
        if (copy == nullptr || r < 0 || c < 0 || r >= n || c >= n) return;
        copy[r >= c ? pelox::packed_index(r, c) : pelox::packed_index(c, r)] = v;
    };
    for (int32_t e = 0; e < x.entries.parm_count; ++e) {
        const PARMENTRY& p = x.entries.parm_entries[e];
        if (p.parm < 0 || p.parm >= parm_count) continue;
        const double v = values[p.parm];
        store(p.row, p.column, v);
        if (p.row != p.column || is_missing(v) || !std::isless(v, kSmallestNormal)) continue;
        const std::string name = row_name(x, p.row);
        if (std::fabs(v) < kSmallestNormal) {
            host_emit_message(msg::kCatalogue, msg::kFreeZero, title_length, title_text,
                              std::string_view(name), matrix, term);
        } else {
            host_emit_message(msg::kCatalogue, msg::kCentralVarianceNegative, title_length,
                              title_text, std::string_view(name), v, matrix, term);
        }
        diagonal_finding = true;
    }
    for (int32_t e = 0; e < x.entries.fixed_count; ++e) {
        const FIXEDENTRY& f = x.entries.fixed_entries[e];
        store(f.row, f.column, f.value);
        if (f.row != f.column || is_missing(f.value) || std::isgreater(f.value, 0.0)) continue;
        const std::string name = row_name(x, f.row);
        if (f.value == 0.0) {
            host_emit_message(msg::kCatalogue, msg::kCentralFixedZero, title_length, title_text,
                              std::string_view(name), matrix, term);
        } else {
            host_emit_message(msg::kCatalogue, msg::kCentralFixedNegative, title_length, title_text,
                              std::string_view(name), f.value, matrix, term);
        }
        diagonal_finding = true;
    }
    if (copy == nullptr) {
        host_emit_message(msg::kCatalogue, msg::kCentralCheckNoWork, title_length, title_text,
                          matrix, term);
        return;
    }
    // A missing estimate leaves the eigenvalues undefined: not reported.
    bool complete = true;
    for (int64_t k = 0; k < packed; ++k) complete = complete && !is_missing(copy[k]);
    if (!complete) return;
    in_correlation_form(n, copy);
    EigenCounts c;
    if (!eigen.count(tolerance, &c)) {
        host_emit_message(msg::kCatalogue, msg::kCentralEigenNotComputed, title_length, title_text,
                          matrix, term);
    } else if (c.zero > 0 || c.negative > 0) {
        char text[kCountTextBytes];
        const int len = eigen_count_text(c, tolerance, text, kCountTextBytes);
        host_emit_message(msg::kCatalogue,
                          diagonal_finding ? msg::kNotPositiveDefiniteWithDiagonal
                                           : msg::kCentralNotPositiveDefinite,
                          title_length, title_text, matrix, term, len,
                          static_cast<const char*>(text));
    }
}

}  // namespace

void check_cosan_central_matrices(const MODELREC& m, const double* values, int32_t parm_count,
                                  double tolerance) {
    const auto* s = static_cast<const COSANSPEC*>(m.form_record);
    if (s == nullptr || m.internal_form != FORM_COSAN) return;
    for (int t = 0; t < s->nterm; ++t) {
        const COSANTERM& term = s->terms[t];
        if (term.nfactor == 0 || term.no_central) continue;
        const COSANMATRIX& x = s->matrices[term.factors[term.nfactor - 1]];
        if (cosan_identity_type(x.type)) continue;
        check_term(m, x, t + 1, values, parm_count, tolerance);
    }
}

}  // namespace pelox::estimate
