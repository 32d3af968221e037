// Round axis ticks for the charts: steps of 1, 2, 2.5 or 5 × 10^k, the axis
// running from the enclosing tick below the data to the one above it, and
// tick labels with the digits the step needs.
#pragma once

#include <string>
#include <vector>

namespace pelox::host::output {

// A round step, unit × 10^exponent with unit 1, 2, 5 or 25 (2.5 × 10^k is
// 25 × 10^(k-1)), kept exact so that ticks and labels are decimal multiples
// of it rather than sums of a binary approximation.
struct RoundStep {
    long long unit = 1;
    int exponent = 0;
    double value() const;
};

// The smallest round step at or above `raw` (> 0, finite).
RoundStep round_step_at_least(double raw);

// How many times `part` goes into `whole`; 0 when not a whole number of times.
long long whole_times(const RoundStep& whole, const RoundStep& part);

// The round steps that go a whole number of times into `step`, from step
// itself down to `decades` powers of ten below it, coarsest first.
std::vector<RoundStep> round_divisors(const RoundStep& step, int decades);

// The ticks of one axis: first × step, (first + 1) × step, …, last × step.
struct AxisTicks {
    RoundStep step;
    long long first = 0;
    long long last = 1;

    long long intervals() const { return last - first; }
    // The value of tick `index`: the double nearest to the decimal.
    double value(long long index) const;
    // Where v falls along the axis: 0 at the first tick, 1 at the last.
    double fraction(double v) const;
    // Tick `index` as text: the decimals the step needs and no trailing
    // zeros ("0.05", "0.1", "0.15"), "0" for zero (never "-0"), and the
    // exponent form ("2.5e15", "4e-6") when the axis reaches a million or
    // stays below 1e-4.
    std::string label(long long index) const;
};

// Ticks for data running from lo to hi with `intervals` intervals or a few
// more (at least 2 are asked for): the step is the smallest round step at or
// above (hi - lo) / intervals, and the axis runs from the largest multiple
// of it at or below lo to the smallest at or above hi.  One value, or a span
// lost in the values' magnitude (below 1e-9 of it), is spread over ±10% of
// the value (±0.5 around zero).  Values beyond ±1e300 are taken as ±1e300;
// NaN, infinite or lo > hi give the axis 0 to 1.
AxisTicks round_ticks(double lo, double hi, int intervals);

}  // namespace pelox::host::output
