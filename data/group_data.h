// Entry points of the group data phase: reading a group's data (pass 0),
// turning it into the analysed moments (pass 1), and loading moments into a
// group's moment matrix.
#pragma once

#include "grouprec.h"
#include "modelrec.h"

// What a pass over a group's data came to.
enum GroupDataResult : int {
    GROUP_DATA_READY = 0,
    GROUP_DATA_UNUSABLE = 1,  // after the messages: the group's data cannot be analysed
};
const char* group_data_result_name(int result);

// Where a group's N came from.
enum NobsSource : int32_t {
    NOBS_RAW = 1,
    NOBS_OPTION = 2,
    NOBS_UNKNOWN = 3,
    NOBS_ROW = 4,
};
const char* nobs_source_name(int32_t source);

// Pass 0: the correlations, means and standard deviations of the p+q
// variables into moment_matrix (order p+q+1) and std_devs_g, with N.
// A GroupDataResult.
int read_group_data(GROUPREC* group, int descriptive_only, MODELREC* model, int simple_print,
                    int moments_print, int outstat);

// Pass 1 core: covariances of the p analysis variables after PARTIAL and
// the df reduction, ln|S|, kurtosis, the GLS, WLS or DWLS weight matrix
// (uninverted).  A GroupDataResult.
int describe_group_moments(int* fallback, double* df_adjust, GROUPREC* group, int means,
                           int descriptive_only, MODELREC* model, int covariance_analysis,
                           int weight_needed, int method);

// Replaces moment_matrix by a symmetric matrix of order p+1 holding the
// packed p×p covariance and (when given) the means in row p, corner 0.
int load_group_moments(GROUPREC* group, const double* covariance, const double* means);

// Exchanges the analysed moments with another set: the packed covariances
// (p(p+1)/2) and means (p; none when null) are copied aside, filled from
// the moment matrix, and reloaded into it from the copy; the
// log-determinants and singular flags are exchanged too.  0, or nonzero
// when the moment matrix could not be reloaded.
int exchange_moment_sets(GROUPREC* group, int p, double* alt_cov, double* alt_mean,
                         int32_t* alt_flag, double* alt_log_det);

// RIDGE= on the covariance block: 0 no ridge, -1 ridged, 1 no work memory.
int apply_ridge(GROUPREC* group, int* ridge_gls_flag, int input_weight, int unused);

// The N option of a group: EDF+1 or NOBS= from the first statement (group,
// model, PROC) that gives either; missing when none does.
double group_nobs_option(const GROUPREC* group, const MODELREC* model);

// Allocates matrix m (order n, type) in memory, else on disk; stops the
// step with 1016 when neither works.
void allocate_group_matrix(int m, int rows, int cols, char type);
