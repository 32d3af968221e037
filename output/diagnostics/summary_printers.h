// The printers behind the descriptive-output dispatcher, one per kind of
// output; print_data_summary_table (diagnostics_phase.h) routes each kind
// to its printer.
#pragma once

#include <string>
#include <vector>

#include "grouprec.h"
#include "procstate.h"

namespace pelox::output {

// Kinds the dispatcher receives besides those of DataSummaryKind: the
// predicted moments and mean vector, and the residual outputs.
inline constexpr int kSummaryPredictedMoments = 6;
inline constexpr int kSummaryPredictedMeans = 8;
inline constexpr int kSummaryFirstResidual = 9;
inline constexpr int kSummaryLastResidual = 16;

// "SimpleStatistics": one row per analysis variable with its mean and
// standard deviation (the divisor the VARDEF= option chose).  with_moments
// adds the univariate skewness and kurtosis that the data pass computed.
void print_simple_statistics(PROCSTATE* ps, int with_moments, double ignored, GROUPREC* group);

// The input mean vector: "InMean", or "MeanRobust" when variant is 1, as a
// one-row matrix labelled by the variable names (BY line "Group" for a
// numbered group).  A moment matrix that cannot be locked gives message 2118
// and no output.  Returns 0, or -1999 when the name buffer cannot be had.
int print_input_mean_vector(PROCSTATE* ps, int variant, GROUPREC* group);

// The moments that the predicted-moment and residual steps leave for the
// printers of one group (the step's work matrix): packed covariances, then
// with means the mean row.  Null outside those steps.
void set_work_moments(const std::vector<double>* moments);
const std::vector<double>* work_moments();

// The cells of a determinant table: the determinant (.I when it overflows,
// 0 for a singular matrix whose log-determinant is .M), its character form
// and the log-determinant.
struct DeterminantCells {
    double determinant = 0.0;
    std::string text;
    double log_det = 0.0;
};
DeterminantCells determinant_cells(double log_det);
// The one-row determinant table `name` (label 4728) of a group.
void print_determinant_table(PROCSTATE* ps, GROUPREC* group, const char* name, double log_det);

// The predicted covariance (or correlation) matrix with its determinant
// table (kind 6) and the predicted mean vector (kind 8), from the work
// moments.
void print_predicted_moment_output(PROCSTATE* ps, int kind, int variant, double value,
                                   GROUPREC* group);
// The residual outputs of kinds 9 to 12 (matrix, averages, largest
// residuals and distribution) and 13 to 16 (ResData and the histogram).
void print_residual_outputs(PROCSTATE* ps, int kind, GROUPREC* group);

// The "Kurtosis" factoid (multivariate and mean scaled kurtosis, with
// warnings when they are below -2/(p+2)) and "ContKurtosis".
void print_kurtosis(PROCSTATE* ps, GROUPREC* group);

// The input moment matrix (kind 1; variant 0 plain, 1 robust, 2 ridged, 3
// ridged and robust; value the divisor adjustment) and its determinant.
void print_moment_matrix(PROCSTATE* ps, int kind, int variant, double value, GROUPREC* group);

// The order of the weight matrix that a method prints: the moments (WLS),
// the variables and a mean row (DWLS) or the variables.
int weight_matrix_order(int method, int p, bool means);
// Row labels of the weight matrix: "C_x_y" per covariance and "M_x" per
// mean under WLS, else the variable names (and "_Mean_" under DWLS) with
// the variable labels beside them.
struct WeightLabels {
    std::vector<char> names;
    std::vector<char> labels;
    int width = 0;
    int label_width = 0;
    int count = 0;
};
WeightLabels weight_matrix_labels(int method, const GROUPREC& group, bool means);
// "Weights" (variant non-zero: with the mean rows; value the weight-form
// switch) and "WeightsDet" (the log-determinant of the weight matrix).
void print_weight_matrix(PROCSTATE* ps, int kind, int variant, double value, GROUPREC* group);
void print_weight_determinant(PROCSTATE* ps, int kind, int ignored, double log_det,
                              GROUPREC* group);

// The coverage and missing-pattern tables of a group with incomplete raw
// data (missing_pattern_tables.h), unless the group leaves them out.
void print_missing_pattern_tables(PROCSTATE* ps, GROUPREC* group);

}  // namespace pelox::output
