// Full-information ML of a group with incomplete observations: the
// observations sharing a missing-data pattern enter through the moments of
// their present variables.
//
// With e_i = x_i,o - mu_o an observation's kernel value is
//   F_i = ln|Sigma_o| + e_i' Sigma_o^-1 e_i           (-2 ln L_i - p_o ln 2 pi),
// and the frequency-weighted sum over a pattern of n observations with mean
// m and covariance S (divisor n) about m is n times the ML kernel
//   ln|Sigma_o| + tr(S Sigma_o^-1) + (m - mu_o)' Sigma_o^-1 (m - mu_o),
// with the same gradient and expected information; so one inversion per
// pattern serves all its observations (Little and Rubin 2002, ch. 8;
// Arbuckle 1996).
#pragma once

#include <cstdint>
#include <vector>

#include "misspattern.h"

namespace pelox::evaluate {

// ln 2 pi rounded to nine decimals: the constant of the reported FIML value.
inline constexpr double kFimlLogTwoPi = 1.837877066;

// The observations of one pattern summarised by their present variables.
struct FimlBlock {
    std::vector<int32_t> present;  // positions among the group's variables, ascending
    double count = 0.0;            // frequency sum (each frequency floored)
    std::vector<double> cov;       // packed, order present.size(), divisor count
    std::vector<double> mean;
    // The observations about the mean, each scaled by sqrt(frequency /
    // count), so that cov = D'D (column major, deviation_rows x
    // present.size()), when there are no more of them than present
    // variables: products with cov then cost in the observations, not in
    // the order of cov.  A single observation has none (deviation_rows 0,
    // cov 0); the blocks of more observations, and those made from moments,
    // keep cov only (deviation_rows -1).
    int32_t deviation_rows = -1;
    std::vector<double> deviations;
};

// A FIML group's observations apart from the complete ones that its sample
// moments summarise.
struct FimlCases {
    std::vector<FimlBlock> blocks;
    // Sum over the incomplete observations of frequency times present
    // variables (the single complete record does not count here).
    double observed_in_incomplete = 0.0;
    // Frequency sum of the incomplete observations.
    double incomplete_count = 0.0;
    // The reference units of the group's variables (set_fiml_units): for
    // each, 1 / d_j, d_j the power of two nearest the standard deviation of
    // its observed values; empty for units 1.  The value takes each
    // observation's ln|Sigma_o| less sum over its present variables of
    // ln d_j^2, which a change of units by powers of two leaves bit for bit;
    // log_units is what it leaves out, the sum of ln d_j^2 over every
    // observed value of the group (the complete observations' too).
    std::vector<double> unit_scale;
    double log_units = 0.0;
};

// The block of `count` records of `step` doubles (the p values, then the
// frequency) with the given present variables.  Frequencies missing or
// below 1 are skipped; others are floored.
FimlBlock fiml_block_from_records(const std::vector<int32_t>& present, const double* records,
                                  int32_t count, int32_t step);

// The blocks of a group's pattern chain (count nodes from `first`) and of
// its single complete record (null when there is none), for p variables.
FimlCases fiml_cases_from_patterns(const MISSPATTERN* first, int32_t pattern_count,
                                   const double* single_complete_record, int32_t p,
                                   int32_t record_step);

// The variables of the group's p that the block lacks, ascending.
void fiml_missing_variables(const FimlBlock& b, int32_t p, std::vector<int32_t>& out);

// The block of nobs complete observations from their sample covariances s
// (packed) and means.  The sample covariances carry the group's variance
// divisor, its weight count n_g (nobs - 1 under VARDEF=DF); the likelihood
// takes the moments about the mean with the divisor nobs, whatever VARDEF=
// says, so the block holds s n_g / nobs.
FimlBlock complete_block(int32_t p, double nobs, const double* s, const double* means,
                         double weight_count);

// The FIML value of a group, -2 ln L of its observations over its
// weighting count n_g + n_inc, from the incomplete part F_p (sum of
// frequency times kernel value) and the complete part F_c (the ML kernel on
// the complete block, 0 when there are none):
//   F = (F_p + F_c nobs + (p nobs + observed_in_incomplete) ln 2 pi)
//       / (weight_count + n_inc).
// VARDEF= thus scales the value (and the chi-square's T with it), never the
// likelihood: T F is -2 ln L under every divisor.  With kernel values taken
// in the reference units (FimlCases::unit_scale) this is the value in those
// units, and the reported one adds fiml_units_value.
double fiml_group_value(double incomplete_part, double complete_part, int32_t p, double nobs,
                        double n_incomplete, double weight_count, double observed_in_incomplete);

// A FIML group's data as the value at given moments reads it.
struct FimlGroupData {
    int32_t p = 0;
    const FimlCases* cases = nullptr;
    const double* s = nullptr;        // complete observations' covariances (packed, divisor
    const double* s_means = nullptr;  // weight_count) and means, read when complete_moments
    bool complete_moments = false;
    double nobs = 0.0;
    double n_incomplete = 0.0;
    double weight_count = 0.0;
};

// Sets the reference units of `cases` (FimlCases::unit_scale, log_units),
// the incomplete observations of group g, from them and g's complete
// observations: d_j from the variance of variable j's observed values
// about their mean (the mean's size where they do not vary, 1 where it is
// 0 too).  Each sum adds terms in the same units, so that d_j follows a
// change of units by a power of two exactly.
void set_fiml_units(FimlCases& cases, const FimlGroupData& g);

// What the reported value of a group adds to its value in the reference
// units: log_units / (weight_count + n_inc); 0 without cases.
double fiml_units_value(const FimlCases* cases, double n_incomplete, double weight_count);

// The group's FIML value in its reference units at full implied moments
// Sigma (packed) and mu (the reported value adds fiml_units_value).  0, or
// nonzero when a covariance matrix of present variables is not positive
// definite.
int32_t fiml_value_at(const FimlGroupData& g, const double* sigma, const double* mu, double* value);

}  // namespace pelox::evaluate
