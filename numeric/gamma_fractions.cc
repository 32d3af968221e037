// Incomplete gamma series and continued fractions with rescaled convergents.
#include "numeric/gamma_fractions.h"

#include <cmath>

#include "numeric/elementary.h"
#include "numeric/machine_constants.h"

namespace pelox::numeric {

namespace {

// Rescale continued-fraction convergents outside about 2^±511.
constexpr double kRescaleAbove = kSqrtHuge;
constexpr double kRescaleBelow = kSqrtSafeMinimum;

// Three-term recurrence state of a continued fraction: the two latest
// numerator and denominator convergents.
struct Convergents {
    // The value is a_cur / b_cur, so a common factor on all four fields is free to change.
    double a_prev, a_cur, b_prev, b_cur;

    // Keeps the numerator near 1 by exact powers of two, which leaves every
    // ratio unchanged.
    void rescale() {
        const double m = std::fabs(a_cur);
        // Zero has no exponent to remove. Only the numerator is tested; the denominators simply
        // follow its scaling.
        if (m == 0.0 || (m <= kRescaleAbove && m >= kRescaleBelow)) return;
        int e;
        a_cur = split_fraction_exponent(a_cur, &e);
        a_prev = scale_by_power_of_two(a_prev, -e);
        b_prev = scale_by_power_of_two(b_prev, -e);
        b_cur = scale_by_power_of_two(b_cur, -e);
    }
    void step(double w) {
        // Rescaling comes before the products, so each step starts from a numerator in range. Both
        // new convergents are formed before the old ones shift down.
        rescale();
        const double a_next = a_cur + w * a_prev;
        const double b_next = b_cur + w * b_prev;
        a_prev = a_cur;
        a_cur = a_next;
        b_prev = b_cur;
        b_cur = b_next;
    }
    double value() const { return a_cur / b_cur; }
};

}  // namespace

// Each term is the previous one times x/(g + i), so for x ≤ g the terms shrink from the start.
// With x = g = 1 the sum 1 + 1/2 + 1/6 + … gives d = e − 1. On failure *d is not written.
bool gamma_lower_series(double x, double g, double rel_tol, int max_terms, double* d) {
    double term = 1.0 / g;
    double sum = term;
    for (int i = 1;; ++i) {
        if (i > max_terms) return false;
        term = term * x / (g + i);
        sum = sum + term;
        if (term / sum <= rel_tol) break;
    }
    *d = x * sum;
    return true;
}

bool gamma_lower_fraction(double x, double g, double rel_tol, int last_step, double* d) {
    // The first coefficient, −x/(g + 1), is already folded into b_cur, which is why the loop
    // starts at k = 2. For x = g = 1 the convergents run 2, 1.75, 1.714 towards e − 1 = 1.71828.
    Convergents c{x / g, x / g, 1.0, 1.0 - x / (g + 1.0)};
    double h = c.value();
    for (int k = 2; k <= last_step; ++k) {
        const int j = k / 2;
        const double w = k % 2 == 0 ? j * x / ((g + 2 * j - 1) * (g + 2 * j))
                                    : -(g + j) * x / ((g + 2 * j) * (g + 2 * j + 1));
        c.step(w);
        const double h_next = c.value();
        if (std::fabs(h_next - h) < rel_tol * std::fabs(h_next)) {
            *d = h_next;
            return true;
        }
        h = h_next;
    }
    return false;
}

// Needs x > 0, since each coefficient divides by x. For integer g a coefficient becomes zero and
// the fraction ends exactly: g = 2, x = 3 gives 1.5, then 4/3, then w = 0 repeats 4/3 and the test
// stops the loop.
bool gamma_upper_fraction(double x, double g, double rel_tol, int max_steps, double* d) {
    Convergents c{0.0, 1.0, 1.0, 1.0};
    double h = 1.0;
    for (int k = 1; k <= max_steps; ++k) {
        const int j = (k + 1) / 2;
        const double w = k % 2 == 1 ? (j - g) / x : j / x;
        c.step(w);
        const double h_next = c.value();
        if (std::fabs(h_next - h) <= rel_tol * std::fabs(h_next)) {
            *d = h_next;
            return true;
        }
        h = h_next;
    }
    return false;
}

}  // namespace pelox::numeric
