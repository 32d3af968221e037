// What a finished level of the latent-variable start methods leaves behind:
// its pass record, the covariances of its factors in the working moment
// matrix, and (above level 0) those covariances carried down to the
// indicators of the lower levels.
#include "packed_index.h"
#include "start/latent_levels.h"

namespace pelox::start {

namespace latent {

namespace {

// The position carrying number `number` in `numbers`, or -1.
int32_t position_of(const int32_t* numbers, int32_t n, int32_t number) {
    // A linear search, so the first match wins; callers pass 1-based numbers, so the 0 and -1
    // marks of unnumbered positions never match.
    for (int32_t i = 0; i < n; ++i)
        if (numbers[i] == number) return i;
    return -1;
}

}  // namespace

void write_pass_record(PassFile& file, int64_t offset, int32_t n, const int32_t* indicators,
                       const int32_t* factors, const double* L, int32_t k, int32_t m,
                       int32_t row_stride, int32_t column_stride, double* row) {
    // The record holds no counts of its own: a reader must supply the same n, k and m. With n =
    // 10, k = 6 and m = 2 it takes 80 bytes of numbers and 96 of loadings.
    file.seek(offset);
    file.write(indicators, 4 * static_cast<int64_t>(n));
    file.write(factors, 4 * static_cast<int64_t>(n));
    for (int32_t i = 0; i < k; ++i) {
        // The strides let either storage order in, but the file is always row by row. Factor by
        // factor with 5 indicators (strides 1 and 5), indicator 2 on factor 1 comes from L[7].
        for (int32_t f = 0; f < m; ++f)
            row[f] =
                L[static_cast<int64_t>(i) * row_stride + static_cast<int64_t>(f) * column_stride];
        file.write(row, 8 * static_cast<int64_t>(m));
    }
}

void read_pass_record(PassFile& file, int64_t offset, int32_t n, int32_t* indicators,
                      int32_t* factors, double* L, int32_t k, int32_t m) {
    file.seek(offset);
    file.read(indicators, 4 * static_cast<int64_t>(n));
    file.read(factors, 4 * static_cast<int64_t>(n));
    file.read(L, 8 * static_cast<int64_t>(k) * m);
}

void fill_level_moments(int32_t n, const int32_t* indicators, const int32_t* factors,
                        const double* L, int32_t row_stride, int32_t column_stride, int32_t m,
                        const double* phi, double* moments) {
    using pelox::get_packed_index;
    for (int32_t a = 0; a < n; ++a) {
        // Numbers are 1-based, so both 0 and -1 turn negative here and the position is skipped.
        const int32_t fa = factors[a] - 1;
        if (fa < 0) continue;
        for (int32_t b = 0; b < n; ++b) {
            const int32_t ib = indicators[b] - 1;
            if (ib < 0) continue;
            double s = 0.0;
            for (int32_t g = 0; g < m; ++g)
                s += L[static_cast<int64_t>(ib) * row_stride +
                       static_cast<int64_t>(g) * column_stride] *
                     phi[get_packed_index(g, fa)];
            moments[get_packed_index(b, a)] = s;
        }
        // Each factor pair is met twice, as (a, c) and (c, a), and receives the same value both
        // times.
        for (int32_t c = 0; c < n; ++c) {
            const int32_t fc = factors[c] - 1;
            if (fc >= 0) moments[get_packed_index(a, c)] = phi[get_packed_index(fa, fc)];
        }
    }
}

bool back_substitute(PassFile& file, int32_t n, int32_t level, const int32_t* indicator_counts,
                     const int32_t* factor_counts, const int32_t* indicators,
                     const int32_t* factors, int32_t k, int32_t m, double* moments,
                     const BackSubstitution& w) {
    using pelox::get_packed_index;
    // C is read back from the moment matrix, so fill_level_moments must have run for this level
    // first.
    for (int32_t u = 0; u < k; ++u) {
        const int32_t q = position_of(indicators, n, u + 1);
        for (int32_t c = 0; c < m; ++c) {
            const int32_t p = position_of(factors, n, c + 1);
            w.C[static_cast<int64_t>(u) * m + c] = moments[get_packed_index(q, p)];
        }
    }
    // A copy, because the numbering is replaced at each step down while the caller's indicators
    // must stay as they are.
    for (int32_t i = 0; i < n; ++i) w.upper[i] = indicators[i];
    int32_t k_upper = k;
    for (int32_t v = level - 1; v >= 0; --v) {
        const int32_t kv = indicator_counts[v], mv = factor_counts[v];
        // This overwrites w.Lq, which in the fallback method is the level's own lambda; its record
        // must therefore be written before.
        read_pass_record(file, pass_record_offset(n, indicator_counts, factor_counts, v), n,
                         w.read_indicators, w.read_factors, w.Lq, kv, mv);
        // An upper indicator is a factor of level v, usually under another number; map gives its
        // column in Lq.
        for (int32_t u = 0; u < k_upper; ++u) {
            int32_t column = -1;
            for (int32_t i = 0; i < n && column < 0; ++i)
                if (w.upper[i] == u + 1 && w.read_factors[i] > 0) column = w.read_factors[i] - 1;
            if (column < 0 || column >= mv) return false;
            w.map[u] = column;
        }
        for (int32_t r = 0; r < kv; ++r) {
            const int32_t q = position_of(w.read_indicators, n, r + 1);
            for (int32_t c = 0; c < m; ++c) {
                // With loadings (0.8, 0.5), map (1, 0) and C = (0.6, 0.4), s = 0.5 * 0.6 + 0.8 *
                // 0.4 = 0.62.
                double s = 0.0;
                for (int32_t u = 0; u < k_upper; ++u)
                    s += w.Lq[static_cast<int64_t>(r) * mv + w.map[u]] *
                         w.C[static_cast<int64_t>(u) * m + c];
                w.X[static_cast<int64_t>(r) * m + c] = s;
                if (q >= 0) moments[get_packed_index(q, position_of(factors, n, c + 1))] = s;
            }
        }
        // The product is built in X because every row still reads the old C. Only the row count
        // changes between levels; the m columns remain the starting level's factors.
        for (int64_t x = 0; x < static_cast<int64_t>(kv) * m; ++x) w.C[x] = w.X[x];
        // Must precede the next read, which overwrites read_indicators.
        for (int32_t i = 0; i < n; ++i) w.upper[i] = w.read_indicators[i];
        k_upper = kv;
    }
    return true;
}

}  // namespace latent

}  // namespace pelox::start
