// The round tick rule and its labels.
#include "host/output/axis_ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pelox::host::output {

namespace {

// A quotient within this of a round number is that number: 0.6 / 3 must
// choose the step 0.2, not 0.25.
constexpr double kStepSlack = 1e-9;
// A span below this fraction of the values' magnitude is not resolved by
// the labels; it is drawn as one value.
constexpr double kNegligibleSpan = 1e-9;
// One value is drawn on an axis of ± this fraction of it; the ends of the
// spread snap to a tick within kSnap of a step.
constexpr double kSpread = 0.1;
constexpr double kSnap = 1e-6;
// Values below this magnitude are drawn as zero, and beyond ±kLargest as
// ±kLargest: the steps stay within the normal doubles.
constexpr double kSmallest = 1e-280;
constexpr double kLargest = 1e300;
// The exponent form for axes that reach 10^6 or stay below 10^-4.
constexpr int kExponentFormFrom = 6;
constexpr int kExponentFormBelow = -4;

constexpr long long kUnits[] = {25, 5, 2, 1};

double power_of_ten(int e) { return std::pow(10.0, static_cast<double>(e)); }

// n × 10^e as the double nearest to it: exact powers of ten up to 10^22
// make the product or quotient correctly rounded.
double scaled(double n, int e) { return e >= 0 ? n * power_of_ten(e) : n / power_of_ten(-e); }

// a and b as integers in units of their common power of ten.
std::pair<long long, long long> common_units(const RoundStep& a, const RoundStep& b) {
    const int m = std::min(a.exponent, b.exponent);
    auto in_units = [m](const RoundStep& s) {
        long long v = s.unit;
        for (int k = m; k < s.exponent; ++k) v *= 10;
        return v;
    };
    return {in_units(a), in_units(b)};
}

int digit_count(long long n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// n × 10^e written out: trailing zeros dropped, in the exponent form when
// asked ("1.25e15"), else as a plain decimal ("0.15", "1200").
std::string decimal_text(long long n, int e, bool exponent_form) {
    if (n == 0) return "0";
    const std::string sign = n < 0 ? "-" : "";
    std::string digits = std::to_string(std::llabs(n));
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++e;
    }
    const int length = static_cast<int>(digits.size());
    if (exponent_form) {
        const std::string mantissa =
            length > 1 ? digits.substr(0, 1) + "." + digits.substr(1) : digits;
        return sign + mantissa + "e" + std::to_string(length - 1 + e);
    }
    if (e >= 0) return sign + digits + std::string(static_cast<size_t>(e), '0');
    const int point = length + e;  // digits before the decimal point
    if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    return sign + digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
}

}  // namespace

double RoundStep::value() const { return scaled(static_cast<double>(unit), exponent); }

RoundStep round_step_at_least(double raw) {
    int k = static_cast<int>(std::floor(std::log10(raw)));
    // log10 may land a rounding off at exact powers of ten.
    if (power_of_ten(k) > raw) --k;
    if (power_of_ten(k + 1) <= raw) ++k;
    const double f = raw / power_of_ten(k) * (1.0 - kStepSlack);
    if (f <= 1.0) return {1, k};
    if (f <= 2.0) return {2, k};
    if (f <= 2.5) return {25, k - 1};
    if (f <= 5.0) return {5, k};
    return {1, k + 1};
}

long long whole_times(const RoundStep& whole, const RoundStep& part) {
    const auto [w, p] = common_units(whole, part);
    return w % p == 0 ? w / p : 0;
}

std::vector<RoundStep> round_divisors(const RoundStep& step, int decades) {
    std::vector<RoundStep> out;
    for (int e = step.exponent; e >= step.exponent - decades - 1; --e) {
        for (long long unit : kUnits) {
            const RoundStep candidate{unit, e};
            if (whole_times(step, candidate) > 0) out.push_back(candidate);
        }
    }
    std::sort(out.begin(), out.end(), [](const RoundStep& a, const RoundStep& b) {
        const auto [x, y] = common_units(a, b);
        return x > y;
    });
    return out;
}

double AxisTicks::value(long long index) const {
    return scaled(static_cast<double>(index * step.unit), step.exponent);
}

double AxisTicks::fraction(double v) const {
    return (v / step.value() - static_cast<double>(first)) / static_cast<double>(intervals());
}

std::string AxisTicks::label(long long index) const {
    const long long biggest = std::max(std::llabs(first), std::llabs(last)) * step.unit;
    const int axis_exponent = digit_count(biggest) - 1 + step.exponent;
    return decimal_text(index * step.unit, step.exponent,
                        axis_exponent >= kExponentFormFrom || axis_exponent < kExponentFormBelow);
}

AxisTicks round_ticks(double lo, double hi, int intervals) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) {
        lo = 0.0;
        hi = 1.0;
    }
    lo = std::clamp(lo, -kLargest, kLargest);
    hi = std::clamp(hi, -kLargest, kLargest);
    const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
    // Halves first: hi - lo itself may overflow.
    double centre = lo / 2 + hi / 2, half = hi / 2 - lo / 2;
    const bool spread = magnitude < kSmallest || !(half > magnitude * kNegligibleSpan);
    if (spread) {
        centre = magnitude < kSmallest ? 0.0 : centre;
        half = magnitude < kSmallest ? 0.5 : magnitude * kSpread;
    }
    AxisTicks t;
    t.step = round_step_at_least(2.0 * (half / std::max(intervals, 2)));
    const double s = t.step.value();
    if (spread) {
        // The spread leaves more than a step beside the data: its ends may
        // snap to a tick a rounding away.
        t.first = std::llround(std::floor(centre / s - half / s + kSnap));
        t.last = std::llround(std::ceil(centre / s + half / s - kSnap));
    } else {
        t.first = std::llround(std::floor(lo / s));
        t.last = std::llround(std::ceil(hi / s));
        // The quotients may land a rounding off a tick the data lie on: the
        // ticks' own values decide.
        if (t.value(t.first + 1) <= lo) ++t.first;
        if (t.value(t.first) > lo) --t.first;
        if (t.value(t.last - 1) >= hi) --t.last;
        if (t.value(t.last) < hi) ++t.last;
    }
    if (t.last <= t.first) t.last = t.first + 1;
    return t;
}

}  // namespace pelox::host::output
