// How a group's observations are read case by case: the variable list, the
// reading order and the observation buffer that the FIML evaluation, the
// robust step and the case-level diagnostics read through.
#pragma once

#include <cstdint>
#include <vector>

#include "grouprec.h"
#include "model_forms.h"

namespace pelox::evaluate {

// Results of G_Read_Order_Residual_Weights.
enum CaseReadingStatus : int32_t {
    CASEREAD_OK = 0,
    CASEREAD_NO_DATA = 1,      // the group has no DATA= data set or no variables
    CASEREAD_HOST_FAILED = 2,  // the host refused the list or a binding
};
const char* case_reading_status_name(int32_t status);

// The reading position of each of p analysis variables from its index f
// among the form's variables (form_index): an observed endogenous variable
// (f < n_endo) reads at n_exo_obs + its position among the observed
// endogenous ones (the first n_endo_obs of the form, or, in recursive
// order, the positions endo_order lists for them), an exogenous one at
// f - n_endo.  Returns the positions, or an empty vector when a variable
// is an endogenous one the form does not observe.
std::vector<int32_t> form_reading_positions(const int32_t* form_index, int32_t p,
                                            const RAMFORM& form);

// Natural order (reorder 0, form null): the group's analysis variables in
// their order into case_buffer through case_var_list.  Reorder mode: the
// order of form_reading_positions, with the variable numbers and analysis
// indices in read_order, into reordered_buffer through reordered_var_list;
// a variable the form does not observe writes "ERROR in
// G_Read_Order_Residual_Weights" to the log and stops the step (RC 9999).
// Each list has its own buffer of p + 2 doubles (pool 124): the analysis
// values in reading order, the FREQ value at p and, unless the method is
// METHOD_FIML, the WEIGHT value at p + 1.
int32_t G_Read_Order_Residual_Weights(GROUPREC* group, const RAMFORM* form, int32_t reorder,
                                      int32_t method);

}  // namespace pelox::evaluate
