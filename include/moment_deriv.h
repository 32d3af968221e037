// MOMENTDERIV: a model's implied moments and their first derivatives, and
// FORMSIZES, the sizes a model's internal form hands to the kernels.
#pragma once

#include <cstdint>

struct MODELREC;

extern "C" {

// Implied moments of all model variables and first derivatives of the
// observed ones.  `moments` layout (n = u + m): endogenous covariances packed
// (u(u+1)/2), then for every exogenous variable its u covariances with the
// endogenous variables (exogenous index major), then the exogenous
// covariances packed; with means the n means (endogenous first) and one zero
// corner element.  Derivative blocks, one row per parameter that enters the
// block, over the observed L endogenous and p exogenous variables:
//   1 d_endo_cov  L(L+1)/2   2 d_cross_cov p*L   3 d_exo_cov p(p+1)/2
//   4 d_endo_mean L          5 d_exo_mean  p
// The row of a parameter is given by the model's PARMUSE maps.
struct MOMENTDERIV {
    uint8_t has_means;
    int32_t* pool_handle;  // owner's bookkeeping; not read by the evaluators
    double* moments;       // owned by the caller
    double* means;         // into moments, or null
    double* d_endo_cov;    // on entry the base of the derivative buffer
    double* d_cross_cov;
    double* d_exo_cov;
    double* d_endo_mean;
    double* d_exo_mean;
    double* parameter_vector;  // values by global parameter number
};

// The five sizes of an internal form.
struct FORMSIZES {
    int32_t n_endo_obs;
    int32_t n_exo_obs;
    int32_t n_endo;
    int32_t n_exo;
    int32_t recursive;
};

}  // extern "C"

// Request codes of evaluate_model_form.
enum MomentRequest : int32_t {
    REQ_MODEL_DEFAULT = 1,     // means as the model's mean structure says
    REQ_WITH_DERIVATIVES = 2,  // as 1 (callers pass the derivative flag)
    REQ_NO_MEANS = 3,          // no means, no derivatives
    REQ_NO_MEANS_EFFECTS = 4,  // as 3
    REQ_MEANS = 5,             // means, derivatives as the flag says
    REQ_SCORES_OBSERVED = 6,   // means; extra RAM outputs (latent scores)
    REQ_SCORES_ALL = 7,
};
const char* moment_request_name(int32_t request);

// Results of the form evaluators and of the objective evaluation.
enum EvalStatus : int32_t {
    EVAL_OK = 0,
    EVAL_NOT_EVALUABLE = 1,  // singular I - B or a non-positive-definite Sigma
    EVAL_BAD_ELEMENT = 2,    // an element or derivative row outside the model's blocks
    EVAL_NO_MEMORY = -1999,
};
const char* eval_status_name(int32_t status);

// Form code that stands for the model's own form.
inline constexpr int32_t kModelOwnForm = -10000;

// L: the endogenous variables a group sees.
inline int32_t observed_endo_count(const FORMSIZES& s) {
    return s.recursive ? s.n_endo : s.n_endo_obs;
}
