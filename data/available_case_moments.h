// Available-case (pairwise) sums over observations with missing values: the
// accumulator of one observation and the steps that turn the sums into
// means, covariances and standard deviations.
#pragma once

#include <cstdint>

namespace pelox::data {

// What one pass over the observations accumulates.
enum CaseSumMode : int {
    CASESUM_COUNTS = 1,     // C(i, j) += f for every present pair j <= i
    CASESUM_MEANS = 2,      // b(i) += R(i, i)·f·x(i), R the reciprocal counts
    CASESUM_CROSS = 3,      // deviations about b: q packed, P full p×p
    CASESUM_CONSTANCY = 4,  // b(i) first value seen, P(i) 1 once another value differs
};
const char* case_sum_mode_name(int mode);

// Values closer than this part of the larger of them count as equal in the
// constancy pass: whether a variable varies does not depend on its units.
inline constexpr double kConstancyTolerance = 1e-12;

// Adds one observation with frequency f, values x and presence bytes (1
// present) of p variables.  Packed matrices are lower triangles row by row;
// P of CASESUM_CROSS is p×p row-major, of CASESUM_CONSTANCY a p-vector.
// C holds counts for CASESUM_COUNTS and reciprocal counts for the sums.
// Values of absent variables are never read, so they may be missing.
//   CASESUM_CROSS, with d_i = x_i − b_i and present i, j (j <= i):
//     q(i, j) += R(i, j)·f·d_i·d_j;  P(i, j) += R(i, j)·f·d_i²;  P(j, i) += R(i, j)·f·d_j².
void accumulate_observation(double* c, double* b, double* pm, double* q, double f, const double* x,
                            const uint8_t* present, int p, int mode);

// R = 1/C element by element; the missing value where C is not above the
// smallest normal number (a pair never observed together).
void reciprocal_counts(const double* counts, double* reciprocal, int n);

// From the CASESUM_CROSS sums to the pairwise covariances: P becomes the
// pairwise standard deviations (0.01 where a variance is not positive), the
// diagonal of P the available-case standard deviations s_i, and
// q(i, j) = q(i, j)/(P(i, j)·P(j, i))·s_i·s_j, the pairwise correlation
// scaled by the available-case standard deviations; q(i, i) = s_i².
void finish_pairwise_covariances(double* pm, double* q, int p);

}  // namespace pelox::data
