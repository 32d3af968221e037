// The objective evaluator: the estimation criterion summed over all groups,
// with its gradient and expected Hessian, at a point its caller passes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/memory/work_memory.h"
#include "evaluate/discrepancy_kernels.h"
#include "evaluate/fiml_function.h"
#include "evaluate/information_factors.h"
#include "evaluate/model_forms_eval.h"
#include "grouprec.h"
#include "modelrec.h"
#include "moment_deriv.h"

namespace pelox::evaluate {

// The working vectors of one group's evaluation, kept from one evaluation
// to the next for their capacity: every group fills them anew.
struct GroupWork {
    std::vector<double> sigma, mu;  // implied moments in the group's order
    std::vector<double> d;          // one parameter's derivatives, scattered
    std::vector<int32_t> perm;      // form order to group order (or empty)
    std::vector<int32_t> row_of;    // the permutation's work
    std::vector<uint8_t> taken;     // the permutation's work
    DiscrepancyState st, st_form;   // the kernel's state, and in form order
};

// One group as the evaluator sees it: its sample moments in its own order
// and the map from its model's moments.
struct ObjectiveGroup {
    int32_t model = 0;                   // index into ObjectiveContext::models
    int32_t p = 0;                       // observed variables
    const double* s = nullptr;           // packed sample covariances
    const double* s_means = nullptr;     // sample means (with a mean structure)
    const double* gls_weight = nullptr;  // packed S^-1 (GLS)
    const double* wls_weight =
        nullptr;             // inverted ADF or DWLS weight (WLS, DWLS; WlsWeight layout)
    double log_det_s = 0.0;  // ln|S| (ML)
    // ML: ln|R_S| of S's correlation form and ln|S|, formed from this
    // group's S at its first evaluation; the value is taken against them so
    // that it does not round with the data's units.
    bool s_log_dets_formed = false;
    double log_det_corr_s = 0.0;
    double log_det_own_s = 0.0;
    double weight_count = 0.0;           // the group's count; its weight is this / total
    const int32_t* index_map = nullptr;  // the group's moment index map for its model
    // Matrices that the matrix library keeps on its utility data set: their
    // numbers (-1: none), read back for each evaluation of the group into
    // s, s_means and gls_weight (or wls_weight), which are null between
    // evaluations.
    int32_t moment_matrix = -1;  // S, then the means row
    int32_t weight_matrix = -1;  // S^-1 (GLS), or the WLS or DWLS weight
    // The WLS, DWLS or GLS weight was read from INWGT=, not formed from the
    // data: its value's size in the data's units is its own (wls_value_size,
    // gls_value_size; the GLS one formed at the first evaluation).
    bool input_weight = false;
    double given_gls_size = 0.0;
    // Results of the last evaluation.  FIML: the value in the group's
    // reference units, which the reported one exceeds by log_units_value.
    double discrepancy = 0.0;
    double log_units_value = 0.0;
    int32_t sigma_inverse_status = 0;
    int32_t* record_status = nullptr;  // the group record's copy of the status, when there is one
    // FIML: the counts of the group value, whether the sample moments hold
    // the complete observations (two or more), and the incomplete ones by
    // pattern; observed_in_incomplete of the last evaluation is written back
    // to the group record's copy when there is one.
    double nobs = 0.0;
    double n_incomplete = 0.0;
    bool complete_moments = true;
    std::shared_ptr<const FimlCases> fiml_cases;
    double* record_observed = nullptr;
    // Direct robust ML: the group record whose observations are reweighted,
    // and its robust moments, kept from one evaluation to the next (a
    // failed robust step leaves them as they were).
    GROUPREC* record = nullptr;
    std::vector<double> robust_s, robust_means;
    double robust_value = 0.0;  // the robust step's value outside the iterations
};

// Parameters defined by programming statements: the seam of the chain rule.
// `evaluate` writes the dependent values into values[free .. free+count-1]
// from the free values and, when `derivatives`, their Jacobian (count x
// free, row major) into `jacobian`; nonzero means the statements could not
// be run at this point.  `second`, when set, writes the second derivatives
// of the dependent values after an evaluation with derivatives (count x free
// x free, row major); the Hessian then takes their terms g_u d2u/dtheta2
// while `curvature` is on.  The optimizer's steps want them; the expected
// information does not: g_u has expectation 0 at the true parameters, so
// the information of theta is J' I_u J, and where only a function of some
// parameters is identified (a loading written as a*b) g_u, which
// convergence leaves small but not 0, would decide the information's rank.
struct DependentLink {
    int32_t count = 0;
    int32_t (*evaluate)(void* user, double* values, double* jacobian, bool derivatives) = nullptr;
    int32_t (*second)(void* user, double* second_derivatives) = nullptr;
    void* user = nullptr;
    bool chain_rule = true;
    bool curvature = true;
};

// A group value below zero by more than its rounding error.  A criterion
// whose minimum is 0 cannot take one: ln|S|, the weight matrix and the
// implied moments of the group do not belong together, or are too near
// singular for the value to be computed.
struct NegativeValueFault {
    const GROUPREC* group = nullptr;  // the group's record, when the context has one
    double value = 0.0;
    double tolerance = 0.0;  // the rounding error the value was held to
};

// A finite mixture's component: a model of the context, or a saturated
// normal component in Cholesky form over the mixture's own parameters.
struct MixtureComponent {
    int32_t model = -1;                // index into ObjectiveContext::models; -1: saturated
    PATTERNFORM* saturated = nullptr;  // the saturated component's form
    int32_t weight_parameter = -1;     // the mixing weight's parameter; < 0: fixed
    double fixed_weight = 0.0;         // the weight when it is fixed
};

// A group whose observations come from the mixture, none of them known to
// belong to a component: its value is -2 sum ln f(x_i) over its cases.
struct MixtureGroup {
    int32_t p = 0;
    int32_t n_cases = 0;
    const double* cases = nullptr;  // n_cases rows of p values, in the group's order
    // The cases as a matrix of the matrix library (-1: none), its n_cases x
    // p values stored by rows; where it stays on the utility data set, it
    // is read back for each evaluation while cases is null.
    int32_t case_matrix = -1;
    // The moment map of each component into the group's order; a mixture
    // of saturated components has one map, shared by its components.
    std::vector<const int32_t*> index_maps;
    std::vector<double> density;  // 100 f(x_i) of the last evaluation
    double discrepancy = 0.0;     // the group's value of the last evaluation
    GROUPREC* record = nullptr;   // the group's record, when the context has one
};

// A group whose observations all belong to one known component: fitted by
// that component's model under ML, with the -2 nobs ln pi of its weight.
struct KnownComponentGroup {
    int32_t component = 0;
    double nobs = 0.0;
    ObjectiveGroup group;  // index_map: the component's map into the group
};

struct ObjectiveMixture {
    std::vector<MixtureComponent> components;
    std::vector<MixtureGroup> groups;
    std::vector<KnownComponentGroup> known_groups;
    // Saturated components: their variable count, and the moments and
    // derivative rows that the one in hand writes.
    int32_t saturated_nvar = 0;
    std::vector<double> saturated_moments, saturated_derivatives;
    // The saturated components' forms when the context built them from the
    // mixture's record (MixtureComponent::saturated points into it).
    std::vector<PATTERNFORM> saturated_forms;
};

struct ObjectiveContext {
    int32_t method =
        0;  // METHOD_ML, METHOD_GLS, METHOD_ULS, METHOD_WLS, METHOD_DWLS or METHOD_FIML
    int32_t parameter_count = 0;  // free then dependent parameters
    int32_t free_parameter_count = 0;
    double total_count = 0.0;
    double singularity = kDefaultSingularity;
    std::vector<MODELREC*> models;
    std::vector<ObjectiveGroup> groups;
    DependentLink dependents;
    // Inside a step the kernels take their working memory from the step's
    // services: the residuals go to the matrix library's work matrix,
    // scratch requests are checked against the memory available, and
    // derivative rows that do not fit in memory go to the utility data set.
    // Off, plain memory (the kernels used outside a step).
    bool step_memory = false;
    // Requests and results of the last evaluation.
    bool want_gradient = false;
    bool want_hessian = false;
    // With want_hessian: the exact second derivatives (the observed
    // information of ML) instead of the expected information; only where
    // observed_hessian_available says so.
    bool want_observed = false;
    double objective_value = 0.0;
    // FIML: objective_value takes each group's value in its reference units
    // (FimlCases::unit_scale), and the reported value, -2 ln L / T, adds
    // this, sum over the groups of their weight times fiml_units_value;
    // set with the context, 0 for every other method.
    double log_units_value = 0.0;
    // The size of objective_value in the units of the data, whole and of
    // its finest part: the groups' discrepancy_value_unit, weighted as
    // their values are, for ULS, and wls_value_size for a weight read from
    // INWGT=; 0 for the scale-free criteria, whose size is exactly 1
    // whatever the weights sum to in rounding.
    ValueUnit value_unit;
    // A group whose ULS size discrepancy_value_unit_representable rejects:
    // the data's units are beyond what the criterion can be formed in.
    bool value_unit_out_of_range = false;
    std::vector<double> gradient;  // parameter_count
    std::vector<double> hessian;   // packed, parameter_count(parameter_count+1)/2
    // The point of the last evaluation as the models read it: the free values
    // passed in, then the dependent values the statements computed from them
    // (parameter_count values).
    std::vector<double> working_values;
    // The expected Hessian from the dense derivatives even where they have
    // low-rank factors (the path of the groups whose derivatives have not).
    bool dense_information = false;
    // The factored derivatives of the expected Hessian, kept for their capacity.
    InformationFactors information;
    GroupWork group_work;
    // A model's implied moments and their derivative rows, kept for the
    // life of the context (an optimization): at hundreds of parameters the
    // rows take hundreds of megabytes, which fresh memory at every
    // evaluation would have the system clear page by page.  The rows come
    // from a work area, whose fresh block is zero without being written:
    // the RAM form then writes only its rows' nonzeros, and the pages that
    // hold none are never touched.
    std::vector<double> moment_work;
    pelox::core::WorkArea derivative_work;
    // Each model's RAM work (T, T Gamma and the covers of its derivative
    // rows), which model last wrote derivative rows into derivative_work
    // at which address (-1: none), and whether the area holds zeros only
    // (taken anew and not written since).
    std::vector<RamWork> ram_work;
    int32_t derivative_owner = -1;
    const double* derivative_owner_data = nullptr;
    bool derivative_zero = false;
    // Direct robust ML: the robust bits of the direct kinds (0 otherwise),
    // and the iteration: -1 before the iterations and -2 at the final
    // evaluation (the group values are then the ML values of the robust
    // moments), else the number of the current iteration.
    int32_t robust_bits = 0;
    int32_t robust_iteration = -1;
    // The group at whose point the last evaluation could not form the
    // latent-score weights (its error covariance matrix or the factors'
    // information matrix singular), or null: why a robust iteration that
    // cannot start does not.
    const GROUPREC* robust_weights_failed = nullptr;
    // Copies of sample moments that the context owns (see the adapter).
    std::vector<std::vector<double>> owned;
    // The first OBJ_NEGATIVE_VALUE the context met, kept for as long as it
    // lives: an optimizer only sees a point it cannot use, its caller learns why.
    std::optional<NegativeValueFault> negative_value;
    // The finite mixtures of the step, from its mixture records (no
    // statement makes one: the records are set in-process).
    std::vector<ObjectiveMixture> mixtures;
};

// Results of evaluate_objective.
enum ObjectiveStatus : int32_t {
    OBJ_OK = 0,
    OBJ_NOT_EVALUABLE = 1,      // objective_value is missing; so is every gradient slot
    OBJ_NEGATIVE_VALUE = 9999,  // a group value below zero beyond its rounding (negative_value)
    OBJ_BAD_SETUP = 2,          // a method, model or group the evaluator cannot use
};
const char* objective_status_name(int32_t status);

// A group value within this of zero counts as zero, and an ML value within
// its rounding error (ml_value_rounding) when that is larger; below it the
// criterion is broken (it cannot be negative for a positive-definite S).
inline constexpr double kNegativeValueTol = 1e-8;
// A positive value of a scale-free criterion below this is the rounding of
// a perfect fit (a ULS value is held to the rounding of its residuals,
// uls_value_rounding).
inline constexpr double kPerfectFitRounding = 1e-12;

// One evaluation at the free parameters x: F = sum_g (N_g / N) F_g, with the
// gradient when want_gradient and the expected Hessian when also want_hessian.
// x holds free_parameter_count values and is only read during the call (not
// retained).  The evaluator copies it into ctx.working_values, has the
// dependents link fill the dependent values after it, and evaluates the models
// there; it writes objective_value, gradient, hessian and each group's
// discrepancy and status (and the group record's copy).  With dependent
// parameters and dependents.chain_rule, the gradient and Hessian with respect
// to the free ones are in their first free_parameter_count (packed) places.
int32_t evaluate_objective(ObjectiveContext& ctx, const double* x);

// The dependent parameters' values into ctx.working_values (whose free
// places hold the point) and, with ctx.want_gradient, their Jacobian (count
// x free parameters, row major) into jac.  False when the link cannot
// evaluate them.
bool evaluate_dependents(ObjectiveContext& ctx, std::vector<double>& jac);

// The cover of a derivative row of the RAM form's first block (form order)
// when it is known and narrow enough that reading its variables' rows and
// columns beats reading the whole row (p the block's variables); null
// otherwise.
const std::vector<int32_t>* narrow_cover(const RamWork* work, int32_t row, int32_t p);

// Model mi's implied moments into ctx.moment_work (md->moments) and, with
// ctx.want_gradient, its derivative rows into ctx.derivative_work, at
// ctx.working_values; `request` as in MomentRequest.  The status of the
// form's evaluator.
int32_t form_model_moments(ObjectiveContext& ctx, size_t mi, const FORMSIZES& sizes,
                           int32_t request, MOMENTDERIV* md);

// Whether the evaluator has a criterion for the method: a discrepancy
// kernel, or the weighted least-squares value.
bool method_has_objective(int32_t method);

// Whether model mi fits a group of the context.  A model that fits none (a
// model that only lends its specification to a REFMODEL) has nothing to
// add to the objective and is not evaluated: it need not even have a form.
bool fits_a_group(const ObjectiveContext& ctx, size_t mi);

// Whether want_observed gives the exact Hessian: ML (not robust) or FIML, no
// parameters defined by programming statements, and every fitted model's moments
// with known second derivatives (moment_curvature_known).
bool observed_hessian_available(const ObjectiveContext& ctx);

// Whether the objective is a discrepancy whose least value is 0, a perfect
// fit: every method but FIML (-2 ln L), a step whose mixtures have groups
// (-2 sum ln f, and the mixing weights' terms) and direct robust estimation
// (its reweighted value has no offset).  A value within the rounding of a
// perfect fit is held at 0 (kPerfectFitRounding).
bool value_least_zero(const ObjectiveContext& ctx);

// Whether some mixture of the context has a group, of whose observations
// any component or a known one may have given: the objective then has
// mixture terms.
bool has_mixture_groups(const ObjectiveContext& ctx);

}  // namespace pelox::evaluate
