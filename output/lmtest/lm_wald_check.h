// Whether the stepwise Wald test has work: some free parameter whose Wald
// statistic (estimate / standard error)^2 is not above the critical value.
#pragma once

#include <cstdint>

// Parameters whose standard error is missing, about zero, or negligible
// beside the estimate (|estimate| x kWaldScaleGuard > se) cannot be tested
// and are skipped.
inline constexpr double kWaldScaleGuard = 1.491668147e-154;

// True when the first testable parameter of the n (in index order) with
// estimate^2 / se^2 <= critical exists.
bool wald_test_needed(const double* estimates, const double* stderrs, int32_t n, double critical);
