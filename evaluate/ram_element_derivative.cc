// Single-element derivatives of a RAM form's moments.  Every variable v of
// the form is a linear function of the innovations (the dependents' errors
// and the independent variables): v = M e with column a of M the effect
// vector D(a) = (T e_a, 0) for a dependent a and (T Gamma e_k, e_k) for an
// independent k.  Then (McArdle and McDonald 1984)
//   a path into a with source z:   dv = D(a) z, so
//                                  dCov = D(a) Cov(z, .)' + Cov(., z) D(a)',
//                                  dE = D(a) E(z);
//   a covariance of innovations a, b: dCov = D(a) D(b)' + D(b) D(a)';
//   an intercept or mean of a:     dE = D(a).
#include "evaluate/ram_element_derivative.h"

#include <cstddef>
#include <vector>

#include "packed_index.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// Positions in the moments layout of a pair of form positions.
struct MomentsLayout {
    int64_t u, m;
    int64_t at(int64_t a, int64_t b) const {
        if (a < u && b < u) return packed_index(a, b);
        if (a >= u && b >= u) return packed_size(u) + m * u + packed_index(a - u, b - u);
        const int64_t k = a >= u ? a - u : b - u, i = a >= u ? b : a;
        return packed_size(u) + k * u + i;
    }
};

// D(a) over the u + m form positions.
void effect_vector(const RamElementFrame& f, int32_t a, std::vector<double>& d) {
    d.assign(static_cast<size_t>(f.u + f.m), 0.0);
    if (a < f.u) {
        for (int32_t i = 0; i < f.u; ++i) d[i] = f.t[static_cast<size_t>(a) * f.u + i];
    } else {
        const int32_t k = a - f.u;
        for (int32_t i = 0; i < f.u; ++i) d[i] = f.t_gamma[static_cast<size_t>(k) * f.u + i];
        d[a] = 1.0;
    }
}

// x y' + y x' (x x' when same) into the packed pairs of the moments layout.
void add_outer(const MomentsLayout& lay, const std::vector<double>& x, const std::vector<double>& y,
               bool same, double scale, double* out) {
    const int64_t n = lay.u + lay.m;
    for (int64_t a = 0; a < n; ++a)
        for (int64_t b = 0; b <= a; ++b) {
            const double v = same ? x[a] * x[b] : x[a] * y[b] + y[a] * x[b];
            if (v != 0.0) out[lay.at(a, b)] += scale * v;
        }
}

}  // namespace

const char* ram_element_kind_name(int32_t kind) {
    switch (kind) {
        case RAMEL_PATH_DD:
            return "path dependent<-dependent";
        case RAMEL_PATH_DI:
            return "path dependent<-independent";
        case RAMEL_COV_ERR:
            return "error covariance";
        case RAMEL_COV_EXO:
            return "independent covariance";
        case RAMEL_COV_EXO_ERR:
            return "independent-error covariance";
        case RAMEL_INTERCEPT:
            return "intercept";
        case RAMEL_MEAN:
            return "mean";
        case RAMEL_PATH_ID:
            return "path independent<-dependent";
        case RAMEL_PATH_II:
            return "path independent<-independent";
        default:
            return "unknown";
    }
}

void add_ram_element_derivative(const RamElementFrame& f, int32_t kind, int32_t row, int32_t column,
                                double scale, double* d_moments, double* d_means) {
    const MomentsLayout lay{f.u, f.m};
    const int32_t n = f.u + f.m;
    const bool means = d_means != nullptr && f.means != nullptr;
    std::vector<double> da, db;
    // Form positions of the element's row (target or first innovation) and
    // column (source or second innovation).
    int32_t a = row, b = column;
    switch (kind) {
        case RAMEL_PATH_DI:
            b = f.u + column;
            break;
        case RAMEL_COV_EXO:
            a = f.u + row;
            b = f.u + column;
            break;
        case RAMEL_COV_EXO_ERR:
            a = f.u + row;
            break;
        case RAMEL_MEAN:
            a = f.u + row;
            break;
        case RAMEL_PATH_ID:
            a = f.u + row;
            break;
        case RAMEL_PATH_II:
            a = f.u + row;
            b = f.u + column;
            break;
        default:
            break;
    }
    effect_vector(f, a, da);
    switch (kind) {
        case RAMEL_PATH_DD:
        case RAMEL_PATH_DI:
        case RAMEL_PATH_ID:
        case RAMEL_PATH_II: {
            std::vector<double> c(static_cast<size_t>(n));
            for (int32_t v = 0; v < n; ++v) c[v] = f.moments[lay.at(v, b)];
            add_outer(lay, da, c, false, scale, d_moments);
            if (means)
                for (int32_t v = 0; v < n; ++v) d_means[v] += scale * da[v] * f.means[b];
            break;
        }
        case RAMEL_COV_ERR:
        case RAMEL_COV_EXO:
        case RAMEL_COV_EXO_ERR:
            if (a == b) {
                add_outer(lay, da, da, true, scale, d_moments);
            } else {
                effect_vector(f, b, db);
                add_outer(lay, da, db, false, scale, d_moments);
            }
            break;
        case RAMEL_INTERCEPT:
        case RAMEL_MEAN:
            if (means)
                for (int32_t v = 0; v < n; ++v) d_means[v] += scale * da[v];
            break;
        default:
            break;
    }
}

}  // namespace pelox::evaluate
