// The ADF weight estimates: plain, unbiased and correlation metric.
#include "data/adf_weight.h"

#include <cmath>
#include <vector>

#include "packed_index.h"

using pelox::packed_index;
using pelox::packed_size;

namespace pelox::data {

namespace {

constexpr double kTiny = 2.2250738585072014e-308;
// A sum of weights within this relative distance of 3 is 3 up to the
// rounding of its summation (forty weights of 0.075 add up to
// 3.0000000000000018): the unbiased factors would then be noise.
constexpr double kUnbiasedMargin = 1e-8;

struct Unbiased {
    double e, f, g, u;
};

Unbiased unbiased_factors(double d0) {
    Unbiased k;
    k.e = d0 / ((d0 - 2.0) * (d0 - 3.0));
    k.f = (d0 - 1.0) * k.e;
    k.g = 2.0 * k.e / (d0 - 1.0) - k.f;
    k.u = k.f + k.e * (d0 - 3.0) / (d0 - 1.0);
    return k;
}

double metric(const AdfWeightInput& in) {
    const double r = in.d1 / in.d0;
    return r * r;
}

// Variables (i, j) of each covariance moment in packed order.
std::vector<int> moment_rows(int p) {
    std::vector<int> v(static_cast<size_t>(2 * packed_size(p)));
    for (int i = 0, k = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j, ++k) {
            v[2 * k] = i;
            v[2 * k + 1] = j;
        }
    return v;
}

}  // namespace

const char* adf_weight_kind_name(int32_t kind) {
    switch (kind) {
        case ADF_WEIGHT_DEFAULT:
            return "default";
        case ADF_WEIGHT_BIASED:
            return "biased";
        case ADF_WEIGHT_UNBIASED:
            return "unbiased";
        case ADF_WEIGHT_CORR:
            return "correlation";
        default:
            return "unknown";
    }
}

AdfEstimate adf_estimate_of(int32_t kind, bool covariance_analysis) {
    switch (kind) {
        case ADF_WEIGHT_BIASED:
            return ADF_PLAIN;
        case ADF_WEIGHT_UNBIASED:
            return ADF_UNBIASED;
        case ADF_WEIGHT_CORR:
            return ADF_CORRELATION;
        default:
            return covariance_analysis ? ADF_PLAIN : ADF_CORRELATION;
    }
}

bool unbiased_estimate_defined(double d0) {
    return std::isgreater(d0 - 3.0, 3.0 * kUnbiasedMargin);
}

void adf_weight_full(AdfEstimate est, const AdfWeightInput& in, double* m) {
    const int p = in.p;
    const int64_t n = packed_size(p);
    const double d = metric(in);
    const std::vector<int> ij = moment_rows(p);
    auto s = [&](int a, int b) { return in.s[packed_index(a, b)]; };
    if (est == ADF_PLAIN || est == ADF_UNBIASED) {
        const Unbiased k = unbiased_factors(in.d0);
        for (int64_t r = 0; r < n; ++r)
            for (int64_t c = 0; c <= r; ++c) {
                const int i = ij[2 * r], j = ij[2 * r + 1], kk = ij[2 * c], l = ij[2 * c + 1];
                double& v = m[packed_index(r, c)];
                if (est == ADF_PLAIN)
                    v -= d * s(i, j) * s(kk, l);
                else
                    v = k.f * v + d * k.g * s(i, j) * s(kk, l) -
                        d * k.e * (s(i, kk) * s(j, l) + s(i, l) * s(j, kk));
            }
        return;
    }
    // Correlation metric: standardize, then form Γ from the unchanged ρ,
    // which every later element still needs (hence a copy).
    std::vector<double> rho(static_cast<size_t>(packed_size(n)));
    for (int64_t r = 0; r < n; ++r)
        for (int64_t c = 0; c <= r; ++c) {
            const int i = ij[2 * r], j = ij[2 * r + 1], kk = ij[2 * c], l = ij[2 * c + 1];
            const double den = d * in.sd[i] * in.sd[j] * in.sd[kk] * in.sd[l];
            rho[packed_index(r, c)] = den < kTiny ? 0.0 : m[packed_index(r, c)] / den;
        }
    auto rh = [&](int a, int b, int64_t mom) { return rho[packed_index(packed_index(a, b), mom)]; };
    for (int64_t r = 0; r < n; ++r)
        for (int64_t c = 0; c <= r; ++c) {
            const int i = ij[2 * r], j = ij[2 * r + 1], kk = ij[2 * c], l = ij[2 * c + 1];
            const double rij = s(i, j), rkl = s(kk, l);
            m[packed_index(r, c)] =
                rho[packed_index(r, c)] - 0.5 * rij * (rh(i, i, c) + rh(j, j, c)) -
                0.5 * rkl * (rh(kk, kk, r) + rh(l, l, r)) +
                0.25 * rij * rkl *
                    (rho[packed_index(packed_index(i, i), packed_index(kk, kk))] +
                     rho[packed_index(packed_index(i, i), packed_index(l, l))] +
                     rho[packed_index(packed_index(j, j), packed_index(kk, kk))] +
                     rho[packed_index(packed_index(j, j), packed_index(l, l))]);
        }
}

void adf_weight_diagonal(AdfEstimate est, const AdfWeightInput& in, double* m, double* t) {
    const int p = in.p;
    const int64_t n = packed_size(p);
    const double d = metric(in);
    auto s = [&](int a, int b) { return in.s[packed_index(a, b)]; };
    if (est == ADF_PLAIN || est == ADF_UNBIASED) {
        const Unbiased k = unbiased_factors(in.d0);
        for (int i = 0, r = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j, ++r) {
                if (est == ADF_PLAIN)
                    m[r] -= d * s(i, j) * s(i, j);
                else
                    m[r] = k.f * m[r] - d * k.e * s(i, i) * s(j, j) - d * k.u * s(i, j) * s(i, j);
            }
        return;
    }
    double* ta = t;
    double* tb = t + n;
    for (int i = 0, r = 0; i < p; ++i)
        for (int k = 0; k <= i; ++k, ++r) {
            const double si = in.sd[i], sk = in.sd[k];
            const double den_o = d * si * si * sk * sk;
            m[r] = den_o < kTiny ? 0.0 : m[r] / den_o;
            const double den_a = d * si * si * si * sk;
            ta[r] = den_a <= 0.0 || std::fabs(ta[r]) * kTiny > den_a ? 0.0 : ta[r] / den_a;
            const double den_b = d * si * sk * sk * sk;
            tb[r] = den_b <= 0.0 || den_b < std::fabs(tb[r]) * kTiny ? 0.0 : tb[r] / den_b;
        }
    for (int i = 0, r = 0; i < p; ++i)
        for (int k = 0; k <= i; ++k, ++r) {
            const double rik = s(i, k);
            const double o = m[r];
            const double iiii = ta[packed_index(i, i)], kkkk = tb[packed_index(k, k)];
            m[r] = o - rik * (ta[r] + tb[r]) + rik * rik * (iiii + kkkk + 2.0 * o) / 4.0;
        }
}

}  // namespace pelox::data
