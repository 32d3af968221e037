// The weighted least-squares discrepancy kernel.
#include "evaluate/wls_discrepancy.h"

#include <cstddef>
#include <vector>

#include "packed_index.h"

using pelox::packed_index;
using pelox::packed_size;

int64_t WlsWeight::moments() const { return packed_size(p) + (means ? p : 0); }

int64_t WlsWeight::stored_size() const {
    if (diagonal) return moments();
    const int64_t c = packed_size(p);
    return packed_size(c) + (means ? p * c + packed_size(p) : 0);
}

void wls_apply(const WlsWeight& w, const double* v, double* out) {
    const int64_t n = w.moments();
    if (w.diagonal) {
        for (int64_t k = 0; k < n; ++k) out[k] = w.w[k] * v[k];
        return;
    }
    const int64_t c = packed_size(w.p);
    // Packed symmetric product over W_cc.
    for (int64_t i = 0; i < c; ++i) out[i] = 0.0;
    for (int64_t i = 0; i < c; ++i) {
        const double* row = w.w + packed_size(i);
        double sum = 0.0;
        for (int64_t j = 0; j < i; ++j) {
            sum += row[j] * v[j];
            out[j] += row[j] * v[i];
        }
        out[i] += sum + row[i] * v[i];
    }
    if (!w.means) return;
    const double* mc = w.w + packed_size(c);
    const double* mm = mc + w.p * c;
    const double* vm = v + c;
    double* om = out + c;
    for (int i = 0; i < w.p; ++i) {
        const double* row = mc + i * c;
        double sum = 0.0;
        for (int64_t j = 0; j < c; ++j) {
            sum += row[j] * v[j];
            out[j] += row[j] * vm[i];
        }
        om[i] = sum;
    }
    for (int i = 0; i < w.p; ++i) {
        double sum = 0.0;
        for (int j = 0; j < w.p; ++j) sum += mm[packed_index(i, j)] * vm[j];
        om[i] += sum;
    }
}

double wls_value(const WlsWeight& w, const double* r, double* wr) {
    const int64_t n = w.moments();
    std::vector<double> buffer;
    if (wr == nullptr) {
        buffer.assign(static_cast<size_t>(n), 0.0);
        wr = buffer.data();
    }
    wls_apply(w, r, wr);
    double f = 0.0;
    for (int64_t k = 0; k < n; ++k) f += r[k] * wr[k];
    return f;
}

void wls_residuals(int32_t p, bool means, const double* s, const double* s_means,
                   const double* sigma, const double* mu, double* r) {
    const int64_t c = packed_size(p);
    for (int64_t k = 0; k < c; ++k) r[k] = s[k] - sigma[k];
    if (means)
        for (int i = 0; i < p; ++i) r[c + i] = s_means[i] - mu[i];
}
