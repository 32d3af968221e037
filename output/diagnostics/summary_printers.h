// The printers behind the descriptive-output dispatcher, one per kind of
// output; print_data_summary_table (diagnostics_phase.h) routes each kind
// to its printer.  Printers of kinds not built yet are placeholders
// (diagnostics_placeholders.cc) that note once per step that their output
// was skipped.
#pragma once

#include "grouprec.h"

// Kinds the dispatcher receives besides those of DataSummaryKind: the
// predicted moments and mean vector, and the residual outputs.
inline constexpr int kSummaryPredictedMoments = 6;
inline constexpr int kSummaryPredictedMeans = 8;
inline constexpr int kSummaryFirstResidual = 9;
inline constexpr int kSummaryLastResidual = 16;

// "SimpleStatistics": one row per analysis variable with its mean and
// standard deviation (the divisor the VARDEF= option chose).  with_moments
// asks for the skewness and kurtosis columns; the group records carry no
// univariate moments beyond the second, so the table shows mean and
// standard deviation only.
void print_simple_statistics(int with_moments, double ignored, GROUPREC* group);

// The input mean vector: "InMean", or "MeanRobust" when variant is 1, as a
// one-row matrix labelled by the variable names (BY line "Group" for a
// numbered group).  A moment matrix that cannot be locked gives message 2118
// and no output.  Returns 0, or -1999 when the name buffer cannot be had.
int print_input_mean_vector(int variant, GROUPREC* group);

// Not built yet: the input moment matrix, the predicted moments and mean
// vector (kinds 6 and 8), the kurtosis results, the weight matrix and its
// determinant, the residual outputs (kinds 9 to 16) and the missing-pattern
// and coverage tables.
void print_moment_matrix(int kind, int variant, double value, GROUPREC* group);
void print_predicted_moment_output(int kind, int variant, double value, GROUPREC* group);
void print_kurtosis(GROUPREC* group);
void print_weight_matrix(int kind, int variant, double value, GROUPREC* group);
void print_weight_determinant(int kind, int ignored, double log_det, GROUPREC* group);
void print_residual_outputs(int kind, GROUPREC* group);
void print_missing_pattern_tables(GROUPREC* group);
