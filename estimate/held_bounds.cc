// The active bounds that the equality rows already hold.
#include <cmath>
#include <vector>

#include "estimate/fit_indices.h"
#include "numeric/orthonormal_basis.h"

namespace pelox::estimate {

namespace {

// A vector whose part outside the span keeps less than this of its length
// lies in the span: far above the rounding of the rows' orthogonalization,
// far below any restriction a row of the model's own numbers makes.
constexpr double kSpanTolerance = 1e-10;

bool at_bound(int32_t code) { return code == 1 || code == -1 || code == 2; }

}  // namespace

std::vector<uint8_t> bounds_held_by_equalities(int32_t n, const std::vector<double>& rows,
                                               const int32_t* bound_codes) {
    std::vector<uint8_t> held(static_cast<size_t>(n > 0 ? n : 0), 0);
    if (n <= 0 || bound_codes == nullptr || rows.empty()) return held;
    // Each parameter's column over its largest |entry|: a row's entries are
    // in the parameters' units, which may lie far apart (a variance of a
    // variable in units 1e6 times another's, 1e12 times its variance), and
    // the span's tolerance is relative to a row's length.  Whether a unit
    // vector lies in the span does not change with its parameter's scale.
    std::vector<double> largest(static_cast<size_t>(n), 0.0);
    for (size_t at = 0; at + n <= rows.size(); at += static_cast<size_t>(n))
        for (int32_t j = 0; j < n; ++j) largest[j] = std::fmax(largest[j], std::fabs(rows[at + j]));
    pelox::numeric::OrthonormalBasis span(kSpanTolerance);
    for (size_t at = 0; at + n <= rows.size(); at += static_cast<size_t>(n)) {
        std::vector<double> row(rows.begin() + at, rows.begin() + at + n);
        for (int32_t j = 0; j < n; ++j)
            if (std::isfinite(largest[j]) && largest[j] > 0.0) row[j] /= largest[j];
        span.add(std::move(row));
    }
    for (int32_t j = 0; j < n; ++j) {
        if (!at_bound(bound_codes[j])) continue;
        std::vector<double> e(static_cast<size_t>(n), 0.0);
        e[j] = 1.0;
        if (!span.add(std::move(e))) held[j] = 1;
    }
    return held;
}

}  // namespace pelox::estimate
