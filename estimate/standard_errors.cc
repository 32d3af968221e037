// Standard errors and the covariance of the estimates after a run, from the
// observed or the expected information, extended to the dependent
// parameters by the delta method; and the Hessian at the estimates with the
// information matrix its outputs show.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/output/output_calls.h"
#include "estimate/origin_distance.h"
#include "estimate/run_internal.h"
#include "evaluate/constrained_information.h"
#include "evaluate/group_implied_moments.h"
#include "evaluate/held_constraints.h"
#include "evaluate/parm_functions.h"
#include "host/message_numbers.h"
#include "packed_index.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using namespace pelox::core;

namespace pelox::estimate {

namespace {

// The expected-information request's singularity tolerance.
constexpr double kExpectedSingularity = 1e-15;
// An off-diagonal covariance below this fraction of the product of the two
// roots is noise of the inversion.
constexpr double kNegligibleCorrelation = 1e-8;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
// Parameters below this count get the Moore-Penrose inverse by default.
constexpr int32_t kDefaultG4Threshold = 60;
constexpr int32_t kG4MoorePenrose = 4;
constexpr int32_t kG4Sweep = 1;
// The allocation site of the standard errors and their covariance matrix.
constexpr int32_t kSiteStandardErrors = 703;

using pelox::packed_index;
using pelox::packed_size;

void centred_line(PROCSTATE* ps, int text) {
    if (ps->output_manager == nullptr) return;
    HOSTTEXT* t = host_make_message_text(msg::kCatalogue, text);
    if (t == nullptr) return;
    OUTATTR a[] = {out_attr_text(OUTATTR_TEXT, t), out_attr_int(OUTATTR_OPTION_280, 1),
                   out_attr_int(OUTATTR_OPTION_371, 1), out_attr_char(OUTATTR_JUSTIFY, 'c')};
    send_output(ps->output_manager, OUT_WRITE_TEXT, 4, a);
}

int32_t compute_request(PROCSTATE* ps, int32_t request) {
    ps->bridge.problem->request = request;
    return ps->bridge.funcs->compute(&ps->bridge);
}

bool plain_method(int method) { return method == METHOD_ULS || method == METHOD_DWLS; }

// The information without the curvature of parameters defined by
// programming statements (DependentLink::curvature), while it lives.
class ExpectedInformationScope {
  public:
    explicit ExpectedInformationScope(PROCSTATE* ps)
        : link_(ps->objective_context != nullptr ? &run_context(ps).dependents : nullptr) {
        if (link_ == nullptr) return;
        curvature_ = link_->curvature;
        link_->curvature = false;
    }
    ~ExpectedInformationScope() {
        if (link_ != nullptr) link_->curvature = curvature_;
    }
    ExpectedInformationScope(const ExpectedInformationScope&) = delete;
    ExpectedInformationScope& operator=(const ExpectedInformationScope&) = delete;

  private:
    DependentLink* link_;
    bool curvature_ = true;
};

// The bridge's covariance request from the expected information, under
// the constraints held at the estimates, with the standard errors into
// `stderr_out`: its status (the covariance is then the result matrix, and
// the request's Hessian flag says whether the information was singular).
int32_t request_expected_covariance(PROCSTATE* ps, double* stderr_out) {
    const ExpectedInformationScope scope(ps);
    BRIDGEOPTIONS& o = *ps->bridge.options;
    o.g4_kind = generalized_inverse_kind(ps->options, ps->parm_count, &o.g4_threshold);
    BRIDGECOVREQ& req = ps->bridge.problem->cov;
    req.reserved = 0;
    req.origin_distance = 0.0;
    req.far_intercept = -1;
    req.singularity = kExpectedSingularity;
    req.stderr_out = stderr_out;
    req.scale =
        std::isgreater(ps->sample_multiplier, 0.0) ? 2.0 / ps->sample_multiplier : missing_value();
    return compute_request(ps, BRIDGE_REQ_EXPECTED_COV);
}

// Whether the data leave some direction of the parameters undetermined:
// the expected information is singular under the constraints held at the
// estimates.  The observed information cannot tell: it is formed by
// differences at a point where the gradient is small but not 0, and along
// such a direction (two parameters of which only the product enters the
// model) its curvature is that gradient.
bool expected_information_singular(PROCSTATE* ps) {
    std::vector<double> scratch(static_cast<size_t>(ps->indep_parm_count));
    return request_expected_covariance(ps, scratch.data()) == 0 &&
           ps->bridge.problem->cov.hessian_flag != 0;
}

// The parameters the fit held at a bound (1), the others 0.
std::vector<int32_t> held_parameters(const PROCSTATE* ps, int32_t n) {
    std::vector<int32_t> held(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) held[i] = held_at_bound(ps, i) ? 1 : 0;
    return held;
}

// The inverse of half_t times the Hessian of the last Hessian request into
// parm_covariance, where the optimizer formed that Hessian with the
// intercepts at the data's centre (the data's origin far from it: in the
// procedure's parameters the Hessian is then as ill conditioned as the
// square of the origin's distance in deviations, and its inverse lost that
// many digits).  False where it did not, or that inverse is singular.
bool centred_inverse(PROCSTATE* ps, int32_t n, double half_t) {
    if (!std::isgreater(std::fabs(half_t), 0.0) ||
        compute_request(ps, BRIDGE_REQ_HESSIAN_INVERSE) != 0)
        return false;
    const double* inverse = ps->bridge.problem->result.matrix;
    for (int64_t k = 0; k < packed_size(n); ++k) ps->parm_covariance[k] = inverse[k] / half_t;
    return true;
}

// The covariance of the estimates from the Hessian h (packed, order n):
// (T/2 H)^-1 on the parameters the constraints held at the solution leave
// free, as the expected information's covariance is (a parameter held at a
// bound has variance 0, and an active inequality or an equality restricts
// the others), so that a bound that holds and the same value fixed give the
// same standard errors.  False when the constraints' rows cannot be formed
// or the information is singular there: judged on its correlation form
// (the parameters' units are arbitrary) at SINGULAR=, as the LM tests judge
// the same matrix (H comes from differences of gradients, good to about
// eps^(2/3) of its size: a finer pivot would be one of its rounding).
bool invert_observed_information(PROCSTATE* ps, const double* h, int32_t n) {
    ConstraintRows rows;
    if (!held_constraint_rows(ps, &rows)) return false;
    const double half_t = ps->sample_multiplier / 2.0;
    std::vector<double> information(static_cast<size_t>(packed_size(n)));
    for (int64_t k = 0; k < packed_size(n); ++k) information[k] = half_t * h[k];
    const std::vector<int32_t> held = held_parameters(ps, n);
    const bool unconstrained =
        rows.count == 0 &&
        std::none_of(held.begin(), held.end(), [](int32_t flag) { return flag != 0; });
    if (!(unconstrained && centred_inverse(ps, n, half_t)) &&
        !invert_constrained_information(information.data(), n, held, rows,
                                        evaluation_singularity(ps), ps->parm_covariance))
        return false;
    zero_negligible_covariances(ps->parm_covariance, n);
    // Each variance against 1 / I_ii, what it would be were the parameter
    // alone (of which it is, as a positive definite inverse, at least as
    // large).
    for (int32_t i = 0; i < n; ++i) {
        const double d = information[packed_index(i, i)];
        const double alone = std::isgreater(d, kSmallestNormal) ? 1.0 / d : missing_value();
        ps->parm_stderr[i] =
            standard_error_from_variance(ps->parm_covariance[packed_index(i, i)], alone);
    }
    return true;
}

// Whether the information, formed in the model's parameters with the
// data's origin `req` names far from their centre, keeps the standard
// errors to kOriginRoundingLimit: its curvature along the paths is known only
// to the rounding of their mean terms, eps times the square of that
// distance relative to it (the SE of a path 1% off at 1e7 deviations, 2.2
// times at 1e8, with every status OK).  Where it does not, the standard
// errors fail with warning 9152, which names the distance and the
// intercept.
bool origin_within_exact_range(const PROCSTATE* ps, const BRIDGECOVREQ& req) {
    const double distance = req.origin_distance;
    if (!origin_beyond_exact_range(distance)) return true;
    const int32_t a = req.far_intercept;
    const NAMEREF* name =
        a >= 0 && a < ps->parm_count && ps->parm_names != nullptr ? &ps->parm_names[a] : nullptr;
    host_emit_message(msg::kCatalogue, msg::kSeOriginTooFar, name != nullptr ? name->length : 0,
                      name != nullptr ? name->name : "", origin_distance_shown(distance));
    return false;
}

// What the observed information came to.
enum class ObservedInformation {
    Formed,     // the covariance and the standard errors are formed
    Failed,     // the expected information takes its place
    OriginFar,  // the data's origin leaves too few digits (warning 9152)
};

// The observed information.  Where the expected information is singular
// the parameters are not all identified, and the covariance is the
// expected information's generalized inverse with its warning, as without
// INFORMATION=OBSERVED.  Where the data's origin lies so far that the
// curvature of the paths keeps fewer than three digits, neither
// information is formed: the expected one loses them alike.
ObservedInformation observed_information(PROCSTATE* ps) {
    const int32_t n = ps->indep_parm_count;
    if (expected_information_singular(ps)) return ObservedInformation::Failed;
    BRIDGECALLBACKS& cb = *ps->bridge.callbacks;
    const BridgeCallbackFn hessian = cb.objective_hessian, hessian2 = cb.objective_hessian2;
    cb.objective_hessian = nullptr;
    cb.objective_hessian2 = nullptr;
    ps->bridge.problem->cov.singularity = evaluation_singularity(ps);
    int status = compute_request(ps, BRIDGE_REQ_HESSIAN);
    const double* h = ps->bridge.problem->result.matrix;
    const bool far = status == 0 && !origin_within_exact_range(ps, ps->bridge.problem->cov);
    if (far) {
        status = 1;
    } else if (status == 0 && h != nullptr) {
        if (ps->hessian_buffer != nullptr) std::copy(h, h + packed_size(n), ps->hessian_buffer);
        if (!invert_observed_information(ps, h, n)) status = 1;
    } else if (status == 0) {
        status = 1;
    }
    cb.objective_hessian = hessian;
    cb.objective_hessian2 = hessian2;
    objective_gradient_adapter(&ps->bridge);
    if (far) return ObservedInformation::OriginFar;
    if (status == 0) {
        ps->se_from_observed = 1;
        return ObservedInformation::Formed;
    }
    host_log_printf(
        "WARNING: Fail to compute the standard error estimates by using the observed information "
        "matrix.");
    host_log_printf(
        "NOTE: The expected information matrix is used for computing standard error estimates.");
    return ObservedInformation::Failed;
}

int expected_information(PROCSTATE* ps, const RunSwitches& run) {
    const int32_t n = ps->indep_parm_count;
    const int32_t status = request_expected_covariance(ps, ps->parm_stderr);
    const BRIDGECOVREQ& req = ps->bridge.problem->cov;
    const double* c = ps->bridge.problem->result.matrix;
    if (status != 0 || c == nullptr) {
        if (c == nullptr) host_emit_message(msg::kCatalogue, msg::kNoMemoryForStdErr);
        return status != 0 ? status : 1;
    }
    if (!origin_within_exact_range(ps, req)) return 1;
    std::copy(c, c + packed_size(n), ps->parm_covariance);
    ps->hessian_problem = req.hessian_flag;
    zero_negligible_covariances(ps->parm_covariance, n);
    if (req.hessian_flag) {
        host_emit_message(msg::kCatalogue, msg::kSingularInformation);
        host_emit_message(msg::kCatalogue, msg::kSingularInformationNote);
        centred_line(ps, msg::kTextSingularInformation);
        centred_line(ps, msg::kTextSingularInformationNote);
    }
    if (!run.robust_iterative && opt_on(ps->options, procopt::kPrintLevel43x80)) {
        // The dependences of the information the covariance inverted: with
        // the curvature of parameters defined by programming statements,
        // the gradient left at the stop (larger after some techniques than
        // after others) gave a product's two factors a pivot above the
        // table's tolerance, and rounding terms beside the dependence.
        const ExpectedInformationScope scope(ps);
        ps->bridge.output->request->tables[TABLE_LIN_DEP] = bridge_table_name(TABLE_LIN_DEP);
        ps->bridge.output->request->no_output = 0;
        compute_request(ps, BRIDGE_REQ_LINDEP);
    }
    return 0;
}

}  // namespace

double standard_error_from_variance(double v, double scale) {
    if (is_missing(v) || std::isless(v, 0.0)) return missing_value();
    if (!std::isgreater(v, 0.0) ||
        (!is_missing(scale) && !std::isgreater(v, kTinyVarianceRatio * scale)))
        return 0.0;
    return std::sqrt(v);
}

int32_t generalized_inverse_kind(const STMTNODE* options, int32_t parm_count, int32_t* threshold) {
    const OPTSLOT& g4 = options->values[procopt::kSlotG4];
    *threshold =
        g4.given && !is_missing(g4.value.number) && std::isless(std::fabs(g4.value.number), 2e9)
            ? static_cast<int32_t>(g4.value.number)
            : kDefaultG4Threshold;
    return parm_count < *threshold ? kG4MoorePenrose : kG4Sweep;
}

int zero_negligible_covariances(double* a, int32_t m) {
    if (m <= 1) return 0;
    std::vector<double> r(m);
    for (int32_t k = 0; k < m; ++k) {
        const double d = a[packed_index(k, k)];
        r[k] = std::isgreaterequal(d, kSmallestNormal) ? std::sqrt(d) : 0.0;
    }
    for (int32_t i = 1; i < m; ++i) {
        if (r[i] == 0.0) continue;
        for (int32_t j = 0; j < i; ++j) {
            if (r[j] == 0.0) continue;
            double& x = a[packed_index(i, j)];
            if (std::isgreater(kNegligibleCorrelation * r[i] * r[j], std::fabs(x))) x = 0.0;
        }
    }
    return 0;
}

void compute_standard_errors(PROCSTATE* ps, const RunSwitches& run) {
    const int32_t n = ps->indep_parm_count, nall = ps->parm_count;
    const int32_t order = ps->lm_switch && nall == n ? nall + 1 : nall;
    PoolArena results(kPoolByGroupOpt, kSiteStandardErrors, PoolArena::kMayRefuse);
    ps->parm_stderr = results.take<double>(nall);
    ps->parm_covariance = results.take<double>(packed_size(order));
    if (ps->parm_stderr == nullptr || ps->parm_covariance == nullptr) {
        if (!plain_method(ps->method)) host_emit_message(msg::kCatalogue, msg::kNoMemoryForStdErr);
        opt_set(ps->options, procopt::kSeFailed, true);
        if (ps->parm_stderr != nullptr) fill_doubles(missing_value(), ps->parm_stderr, nall);
        opt_set(ps->options, procopt::kStdErr, false);
        return;
    }
    const bool fiml = ps->method == METHOD_FIML;
    const bool observed = fiml ? !opt_on(ps->options, procopt::kInformationExpected)
                               : opt_on(ps->options, procopt::kInformationObserved);
    int status = 1;
    const ObservedInformation formed =
        observed ? observed_information(ps) : ObservedInformation::Failed;
    if (formed == ObservedInformation::Formed) status = 0;
    if (formed == ObservedInformation::Failed) status = expected_information(ps, run);
    if (status != 0) {
        opt_set(ps->options, procopt::kSeFailed, true);
        fill_doubles(missing_value(), ps->parm_stderr, nall);
        opt_set(ps->options, procopt::kStdErr, false);
        return;
    }
    // The dependent parameters by the delta method.
    std::vector<double> diagonal(nall > n ? packed_size(nall) : 0, 0.0);
    for (int32_t i = 0; i < n && nall > n; ++i)
        diagonal[packed_index(i, i)] = ps->parm_covariance[packed_index(i, i)];
    for (int32_t i = n; i < nall; ++i) {
        for (int32_t j = 0; j < i; ++j) {
            ps->parm_covariance[packed_index(i, j)] = compute_parm_function_covariance(
                ps, ps->parm_covariance, j < n ? PARMITEM_PARAMETER : PARMITEM_DEPENDENT,
                PARMITEM_DEPENDENT, j, i);
        }
        double value = 0.0;
        const double v = compute_parm_function_variance(ps, &value, ps->parm_covariance,
                                                        PARMITEM_DEPENDENT, i, 1);
        // The same sum with the covariances left out: the size of its terms.
        const double scale =
            compute_parm_function_variance(ps, &value, diagonal.data(), PARMITEM_DEPENDENT, i, 1);
        ps->parm_covariance[packed_index(i, i)] = v;
        ps->parm_stderr[i] = standard_error_from_variance(v, scale);
    }
}

bool compute_hessian_at_estimates(PROCSTATE* ps, const RunSwitches& run) {
    STMTNODE* p = ps->options;
    opt_set(p, procopt::kHessianMissing, true);
    const bool pcoves = opt_on(p, procopt::kPcoves);
    if (run.kind == RUNKIND_FIRST_STAGE) return false;
    if (!ps->lm_switch && !run.estimates_datasets &&
        (!(pcoves || run.all_tables) || plain_method(ps->method))) {
        return false;
    }
    if (ps->hessian_buffer == nullptr) return false;
    if (!ps->se_from_observed) {
        // A robust-iterative run too leaves the Hessian itself here: the
        // information matrix, its data-set rows and the LM tests read it,
        // and the covariance of the estimates already holds the inverse.
        const int32_t status = compute_request(ps, BRIDGE_REQ_HESSIAN);
        if (status != 0) return false;
        // Without the Hessian callbacks (a step whose mixtures have groups)
        // the optimizer forms it by differences into its result alone.
        const double* h = ps->bridge.problem->result.matrix;
        if (ps->bridge.callbacks->objective_hessian == nullptr && h != nullptr)
            std::copy(h, h + packed_size(ps->indep_parm_count), ps->hessian_buffer);
    }
    opt_set(p, procopt::kHessianMissing, false);
    return true;
}

InformationOutputs information_outputs(PROCSTATE* ps, const RunSwitches& run) {
    const bool pcoves = opt_on(ps->options, procopt::kPcoves);
    InformationOutputs out;
    if (!run.estimates_datasets && !pcoves && !run.all_tables) return out;
    const int32_t n = ps->indep_parm_count;
    for (int64_t k = 0; k < packed_size(n); ++k) ps->hessian_buffer[k] *= 0.5;
    out.matrix = ps->hessian_buffer;
    out.rows = run.estimates_datasets;
    out.table = pcoves || run.all_tables;
    return out;
}

void restore_hessian_for_lm_tests(PROCSTATE* ps, const InformationOutputs& shown) {
    if (!ps->lm_switch) return;
    if (ps->se_from_observed) {
        compute_request(ps, BRIDGE_REQ_HESSIAN);
        return;
    }
    if (shown.matrix == nullptr) return;
    const int32_t n = ps->indep_parm_count;
    for (int64_t k = 0; k < packed_size(n); ++k) ps->hessian_buffer[k] *= 2.0;
}

}  // namespace pelox::estimate
