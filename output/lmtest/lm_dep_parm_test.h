// The LM test of releasing one place of a dependent parameter (one that
// programming statements compute from independent parameters t_1..t_m):
// the place becomes a free parameter c while the other places keep the
// definition, so the independent parameters no longer reach that place.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::output {

// The joint problem of t_1..t_m and c, built first as if the place still
// depended on them: x (m + 1: the gradients of t_i, then of the place),
// Q (packed, m + 1: the information of the t_i, their cross terms with the
// place net of the place's own term, the place's own term last) and R
// (m + 1 rows of n: the cross terms with every free parameter).  Given
// f_i = dk/dt_i and, when the statements have them, s = d2k/dt_i dt_p
// (m x m, row by row, symmetric; null without), this removes the place's
// share from the rows of the t_i, which gives the problem of the model in
// which the place is free: its first-derivative terms and, since the
// information of the t_i carries the term g_k d2k/dt2 of the place's
// gradient g, that term too.  The statistic therefore depends on how k is
// written in the t_i (k = t and k = t*t/t0 release the same place with
// different statistics), as the information it is built on does.
void adjust_for_released_location(const double* f, const double* s, double* x, double* q, double* r,
                                  int32_t m, int32_t n);

}  // namespace pelox::output
