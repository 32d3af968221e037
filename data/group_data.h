// Entry points of the group data phase: reading a group's data (pass 0),
// turning it into the analysed moments (pass 1), and loading moments into a
// group's moment matrix.
#pragma once

#include <vector>

#include "data/weight_steps.h"
#include "group_outputs.h"
#include "grouprec.h"
#include "modelrec.h"

namespace pelox::data {

// What a pass over a group's data came to.
enum GroupDataResult : int {
    GROUP_DATA_READY = 0,
    GROUP_DATA_UNUSABLE = 1,  // after the messages: the group's data cannot be analysed
};
const char* group_data_result_name(int result);

// Where a group's N came from (include/grouprec.h).
using ::NOBS_OPTION;
using ::NOBS_RAW;
using ::NOBS_ROW;
using ::NOBS_UNKNOWN;
using ::NobsSource;
const char* nobs_source_name(int32_t source);

// Pass 0: the correlations, means and standard deviations of the p+q
// variables into moment_matrix (order p+q+1) and std_devs_g, with N, for
// the group's model (descriptive_only: a group that no model fits).  A
// GroupDataResult.
int read_group_data(PROCSTATE* ps, GROUPREC* group, bool descriptive_only);

// The moments of the descriptive pass: the packed moments of the m
// variables (analysis then PARTIAL), their means after them, and the
// PARTIAL regressions kept.
struct Moments {
    int p = 0;
    int m = 0;
    int packed_m = 0;
    std::vector<double> wm;
    std::vector<double> regression;  // kept rows, p values each
    double* means() { return wm.data() + packed_m; }
};

// What the descriptive pass of one group works with.
struct MomentPass {
    PROCSTATE* ps = nullptr;
    GROUPREC* g = nullptr;
    int method = 0;
    bool descriptive_only = false;
    bool covariance_analysis = true;
    bool means = false;
    bool weight_needed = false;
    const char* vardef = nullptr;
    double tol = 0.0;  // SINGULAR=
    double f = 0.0;    // the df reduction
    double n = 0.0;    // N
    double w = 0.0;    // the sum of weights
    double d1 = 0.0;   // the variance divisor
};

// Pass 1 core, in two steps around the statistics rows of the moments as
// they arrived: covariances of the p analysis variables after PARTIAL and
// the df reduction, ln|S|, kurtosis, the GLS, WLS or DWLS weight matrix
// (formed, before its ridge and penalty; uninverted).
struct GroupMomentsWork {
    MomentPass pass;
    Moments moments;
    bool finished = false;  // the pass ended in the first step, with result
    int result = GROUP_DATA_READY;
    int fallback = 0;  // the weight matrix fell back (two-stage methods go on as ULS)
    double df_adjust = 0.0;
    // The moments as they arrived, for the statistics data set, when the
    // PARTIAL sweep, the df adjustment or the robust set replace them.
    bool arrived_rows_wanted = false;
    STATROWREQ arrived_rows{};
    FormedWeight weight;
};
// Step one: the sample moments, PARTIAL swept, the robust set estimated and
// the df adjustment found; arrived_rows readied.
void begin_group_moments(PROCSTATE* ps, GROUPREC* group, const MomentPass& request,
                         GroupMomentsWork* work);
// Step two: the df adjustment applied, the analysed moments loaded, the
// kurtosis and the weight matrix.  A GroupDataResult.
int analyse_group_moments(GroupMomentsWork* work);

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
int apply_ridge(const PROCSTATE* ps, GROUPREC* group, int* ridge_gls_flag, bool input_weight);

// The N option of a group: EDF+1 or NOBS= from the first statement (group,
// model, PROC) that gives either; missing when none does.
double group_nobs_option(const PROCSTATE* ps, const GROUPREC* group, const MODELREC* model);

// The df reduction of a group's moments: RDF= of the first statement
// (group, model, PROC) that gives it; 0 when none does.
double group_rdf_option(const PROCSTATE* ps, const GROUPREC* group, const MODELREC* model);

// Allocates matrix m (order n, type) in memory, else on disk; stops the
// step with 1016 when neither works.
void allocate_group_matrix(int m, int rows, int cols, char type);

// The PROC's SINGULAR= tolerance of the moment checks and inversions.
double singularity_tolerance(const STMTNODE* proc);

}  // namespace pelox::data
