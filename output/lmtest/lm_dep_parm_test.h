// The LM test of releasing one place of a dependent parameter (one that
// programming statements compute from independent parameters t_1..t_m):
// the place becomes a free parameter c while the other places keep the
// definition, so the independent parameters no longer reach that place.
#pragma once

#include <cstdint>
#include <vector>

// The joint problem of t_1..t_m and c, built first as if the place still
// depended on them: x (m + 1: the gradients of t_i, then of the place),
// Q (packed, m + 1: the information of the t_i, their cross terms with the
// place net of the place's own term, the place's own term last) and R
// (m + 1 rows of n: the cross terms with every free parameter).  Given
// f_i = dk/dt_i, this removes the place's share from the rows of the t_i,
// which gives the problem of the model in which the place is free.  The
// information is of the expected kind, first derivatives only: no term of
// d2k/dt2 enters, so that the statistic is that of the model with the
// place free however its parameters are written.
void adjust_for_released_location(const double* f, double* x, double* q, double* r, int32_t m,
                                  int32_t n);
