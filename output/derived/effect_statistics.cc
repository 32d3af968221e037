// Cell statistics of an effect.
#include "output/derived/effect_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/data/missing.h"
#include "core/text/text_utils.h"
#include "numeric/normal_dist.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// |estimate| times this is the smallest standard error that still divides.
constexpr double kTinyRatio = 2.225073858507202e-308;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr int kLimitWidth = 8;
constexpr int kLimitDecimals = 4;

// .I and .M: a t value too large to show.
bool infinite_t(double t) {
    // Letter codes count from 3 at A, so .I decodes to 11 and .M to 15.
    const int k = decode_missing_kind(t);
    return k == 3 + ('I' - 'A') || k == 3 + ('M' - 'A');
}

// Right-justifies the formatted limit into `width` characters of cell.
void put_number(char* cell, int width, double value) {
    const std::string text = real_text(value, std::clamp(width, 1, kLimitWidth), kLimitDecimals);
    // The text must not be longer than `width`; six characters in a width of 8 start at offset 2.
    std::memcpy(cell + width - text.size(), text.data(), text.size());
}

}  // namespace

// Reads only c.lower and c.upper, so it has to run after effect_cell_statistics has set them.
// Punctuation takes the outer characters and the numbers positions 1 to 8.
void fill_limit_cells(EffectCell& c) {
    std::memset(c.left, ' ', kLimitCellWidth);
    std::memset(c.right, ' ', kLimitCellWidth);
    const bool lower = !is_missing(c.lower), upper = !is_missing(c.upper);
    if (!lower && !upper) return;
    c.left[0] = '(';
    if (lower)
        put_number(c.left + 1, kLimitCellWidth - 2, c.lower);
    else
        c.left[2] = '.';
    c.left[kLimitCellWidth - 1] = ',';
    if (upper)
        put_number(c.right + 1, kLimitCellWidth - 2, c.upper);
    else
        c.right[8] = '.';
    c.right[kLimitCellWidth - 1] = ')';
}

// Status is tested before result, so a fixed effect gets ._ even if the evaluation also failed.
// Otherwise, estimate 0.5 with variance 0.04 and z 1.96 gives se 0.2, t 2.5, p about 0.012 and
// limits 0.108 and 0.892.
EffectCell effect_cell_statistics(double estimate, int32_t result, int32_t status, double variance,
                                  double z) {
    EffectCell c{};
    const double dot = missing_value();
    if (status == 1) {
        const double u = make_missing_underscore();
        c = EffectCell{u, u, u, u, u, {}, {}};
        std::memset(c.left, ' ', kLimitCellWidth);
        std::memset(c.right, ' ', kLimitCellWidth);
        return c;
    }
    if (result != 0) {
        c = EffectCell{dot, dot, dot, dot, dot, {}, {}};
        std::memset(c.left, ' ', kLimitCellWidth);
        std::memset(c.right, ' ', kLimitCellWidth);
        return c;
    }
    const bool est_missing = is_missing(estimate);
    const double tiny = est_missing ? kSmallestNormal : std::fabs(estimate) * kTinyRatio;
    // A zero or negative variance yields a missing standard error, which in turn makes t, p and
    // both limits missing.
    c.se = !is_missing(variance) && variance > 0.0 ? std::sqrt(variance) : dot;
    const bool se_ok = !is_missing(c.se) && !est_missing && c.se > tiny;
    if (is_missing(c.se) || est_missing)
        c.t = dot;
    else if (c.se > tiny)
        c.t = estimate / c.se;
    else
        c.t = estimate > 0.0 ? make_missing_i() : estimate < 0.0 ? make_missing_m() : dot;
    // Each sign uses its own tail, which makes p two-sided; t = 0 falls in the second branch and
    // gives 1.
    if (!is_missing(c.t))
        c.p = c.t > 0.0 ? 2.0 * (1.0 - pelox::numeric::compute_normal_cdf(c.t))
                        : 2.0 * pelox::numeric::compute_normal_cdf(c.t);
    else
        c.p = infinite_t(c.t) ? 0.0 : dot;
    const double half = se_ok ? c.se * z : dot;
    c.lower = is_missing(half) ? half : estimate - half;
    c.upper = is_missing(half) ? half : estimate + half;
    std::memset(c.left, ' ', kLimitCellWidth);
    std::memset(c.right, ' ', kLimitCellWidth);
    return c;
}

}  // namespace pelox::output
