// Series and continued fractions of the regularised incomplete gamma
// function at shape g ≥ 1, shared by the probability-scale and log-scale
// routines.  With L = ln(x^(g−1)·e^(−x)/Γ(g)), each gives D such that
// P(g, x) = e^L·D (lower forms) or Q(g, x) = e^L·D (upper form).
#pragma once

namespace pelox::numeric {

// x·Σ_{n≥0} xⁿ/(g(g+1)…(g+n)), stopping when a term is at most rel_tol of
// the sum; false when more than max_terms terms after the first are needed.
bool gamma_lower_series(double x, double g, double rel_tol, int max_terms, double* d);

// The lower tail as a continued fraction (convergents 2 … last_step), for
// huge shapes away from the mean; false without convergence.
bool gamma_lower_fraction(double x, double g, double rel_tol, int last_step, double* d);

// Legendre's fraction 1/(1 + a₁/(1 + a₂/(1 + …))), a₂ⱼ₋₁ = (j − g)/x,
// a₂ⱼ = j/x (Abramowitz and Stegun 1964, 6.5.31), at most max_steps steps;
// false without convergence.
bool gamma_upper_fraction(double x, double g, double rel_tol, int max_steps, double* d);

}  // namespace pelox::numeric
