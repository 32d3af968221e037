// The weight matrix of a group's estimation method, as the descriptive pass
// forms it: read from INWGT=, the sample covariances (GLS), or the ADF and
// DWLS estimates from the fourth-order moments; then the weight ridge and
// the variance penalty.  Inversion comes later, in the group data pass.
#pragma once

#include <cstdint>
#include <vector>

#include "data/adf_moments.h"
#include "grouprec.h"
#include "procstate.h"

namespace pelox::data {

// Matrix m allocated with the order and type ('s' or 'd') of the stored
// doubles `v`, and filled with them.
void store_matrix_elements(int m, int order, char type, const std::vector<double>& v);

// Message 2020, return code 1016 and a stop of the step when `doubles`
// eight-byte values are more than the memory available.
void require_weight_memory(double doubles);

// What the weight steps need of the descriptive pass.
struct WeightStepInput {
    int32_t method = 0;
    bool mean_part = false;  // the weight matrix carries the means
    bool covariance_analysis = true;
    bool input_weight = false;         // INWGT= supplies the matrix
    bool outwgt = false;               // OUTWGT= given with a weight method
    const double* cov = nullptr;       // packed divisor-d1 covariances (order p)
    const double* analysed = nullptr;  // what the moment matrix holds (cov, or correlations)
    const double* sd = nullptr;        // standard deviations
    double d0 = 0.0, d1 = 0.0;
    AdfSums* sums = nullptr;  // fourth-order sums when the data pass ran, else null
};

// Why a weight matrix could not be formed, or, once formed, inverted.
enum WeightStepResult : int32_t {
    WEIGHT_FORMED = 0,
    WEIGHT_TOO_FEW = 1,            // too few observations
    WEIGHT_UNUSABLE = 2,           // no raw data, not readable or incomplete
    WEIGHT_NOT_INVERTIBLE = 3,     // singular, or a DWLS weight below the tolerance
    WEIGHT_DIVISOR_TOO_SMALL = 4,  // the unbiased estimate with a VARDEF= divisor of 3 or less
};
const char* weight_step_result_name(int32_t result);

// A weight matrix formed and stored, before its ridge (WRIDGE=) and the
// variance penalty: a matrix read from INWGT= goes to OUTWGT= as it was
// read (write_as_read), then adjust_formed_weight finishes it.
struct FormedWeight {
    bool pending = false;        // formed; the ridge and the penalty still to come
    bool write_as_read = false;  // OUTWGT= takes the INWGT= matrix before them
    int32_t method = 0;
    bool means = false;  // the matrix carries the means
    bool covariance_analysis = true;
    bool input_weight = false;
    int32_t adf_kind = 0;
    std::vector<double> elements;  // the stored elements
};

// Forms the group's weight matrix (weight_matrix) for GLS, WLS and DWLS and
// their two-stage forms into *formed.  The caller emits the failure's
// message and falls back.
WeightStepResult form_group_weight(PROCSTATE* ps, GROUPREC* group, const WeightStepInput& in,
                                   FormedWeight* formed);
// The ridge and the variance penalty of a formed weight matrix (nothing
// when none is pending); sets moments_apart when the variance moments
// carry the penalty weight.
void adjust_formed_weight(GROUPREC* group, FormedWeight* formed);

// The ADF or DWLS estimate of Γ from the sums into `w` (full packed order
// c, or c diagonal values); returns false when the unbiased estimate is
// asked for with d0 ≤ 3.
bool form_adf_weight_matrix(const WeightStepInput& in, int32_t p, int32_t kind, bool full,
                            std::vector<double>& w);

// Inverts the group's ADF or DWLS weight matrix (or, when `already_inverted`,
// only takes its log-determinant) and, for WLS with the means, rewrites it
// in the block layout of the discrepancy.  A DWLS weight formed from the
// data is judged against its moment's size in the data's units; one the
// user gave (`given`, INWGT=) is in units of the user's choosing, tied to
// nothing in the data, and is judged against the largest of the weights.
// 0, or a WeightInverseStatus.
int invert_group_weight(GROUPREC* group, int32_t method, bool means, bool already_inverted,
                        bool given, double tol, double* log_det);

}  // namespace pelox::data
