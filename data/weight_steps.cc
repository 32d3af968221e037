// Forming a group's weight matrix in the descriptive pass.
#include "data/weight_steps.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "data/adf_weight.h"
#include "data/group_data.h"
#include "data/weight_inversion.h"
#include "data/weight_reader.h"
#include "evaluate/group_matrix_read.h"
#include "host/message_numbers.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "zma/zma.h"

using pelox::core::host_emit_message;
using pelox::core::host_stop_step;
using pelox::core::make_missing_m;
using pelox::core::memory_request_too_large;
using pelox::evaluate::read_group_matrix;
using pelox::zma::zma_set_stored_element;
using pelox::zma::zmakey;
using pelox::zma::zmawrit;

namespace pelox::data {

using namespace procopt;

}  // namespace pelox::data
using pelox::packed_index;
using pelox::packed_size;

namespace pelox::data {

namespace {

// A ridge value whose magnitude does not exceed this counts as no ridge: the matrix stays as it is
// and no ridge message goes out.
constexpr double kNegligible = 1.491668147e-154;
constexpr double kDefaultPenaltyWeight = 0.01;  // 1/H for the default H = 100
constexpr double kZeroPenaltyWeight = 1e8;      // H = 0: the variances held fixed

// The option slot holds a double. A fraction is cut off by the cast, so 2.7 gives 2, and a missing
// or huge value gives the default kind.
int adf_kind(const PROCSTATE* ps) {
    const double k = ps->options->values[kSlotAsycov].value.number;
    // The bound keeps the cast below within the range of int; an infinite value fails it too.
    if (is_missing(k) || !std::isless(std::fabs(k), 1e9)) return ADF_WEIGHT_DEFAULT;
    return static_cast<int>(k);
}

double group_option_value(const GROUPREC* g, int slot) {
    return g->node->values[slot].value.number;
}

// The weight of a variance moment under the penalty.
double penalty_weight(double h) {
    // With H = 50 the weight is 0.02. A missing H gives the same weight as H = 100, and H = 0 is
    // caught here so that it does not divide by zero.
    if (is_missing(h)) return kDefaultPenaltyWeight;
    return h != 0.0 ? 1.0 / h : kZeroPenaltyWeight;
}

// The variance moments (packed positions k(k+3)/2) get weight a and, in
// the full form, no coupling to the other covariance moments; the mean rows
// are left as they are.
void apply_variance_penalty(WeightLayout layout, int p, double a, std::vector<double>& w) {
    // Only the covariance moments are counted, so the loops stay clear of the mean rows from
    // position n on. For p = 3, n is 6 and the variances sit at 0, 2 and 5.
    const int64_t n = packed_size(p);
    for (int k = 0; k < p; ++k) {
        const int64_t v = packed_index(k, k);
        if (layout == WLAYOUT_DIAGONAL) {
            w[v] = a;
            continue;
        }
        // The row is cleared over all n columns, its own diagonal included, so the weight has to
        // be set after this loop. For p = 2 this clears the pairs (0,1), (0,2) and (1,2), while
        // moment 1, the covariance, keeps its own diagonal weight.
        for (int64_t j = 0; j < n; ++j) w[packed_index(v, j)] = 0.0;
        w[packed_index(v, v)] = a;
    }
}

// A given DWLS weight's yardstick: the largest of the weights, the size of
// the matrix in the units its user chose.
std::vector<double> own_size_scales(const std::vector<double>& w) {
    // Missing and infinite weights are passed over. Weights 2, 5 and 0.1 give the scales 5, 5 and
    // 5; with no positive finite weight the scales are all 0.
    double largest = 0.0;
    for (double v : w)
        if (std::isfinite(v) && std::isgreater(v, largest)) largest = v;
    return std::vector<double>(w.size(), largest);
}

}  // namespace

const char* weight_step_result_name(int32_t result) {
    switch (result) {
        case WEIGHT_FORMED:
            return "formed";
        case WEIGHT_TOO_FEW:
            return "too few observations";
        case WEIGHT_UNUSABLE:
            return "unusable";
        case WEIGHT_NOT_INVERTIBLE:
            return "not invertible";
        case WEIGHT_DIVISOR_TOO_SMALL:
            return "divisor too small";
        default:
            return "unknown";
    }
}

// The count is a double so that multiplying a large matrix size by 8 cannot overflow an integer.
// The return code is raised before the stop because the stop is handed ps->rc.
void require_weight_memory(double doubles) {
    if (!memory_request_too_large(8.0 * doubles)) return;
    host_emit_message(msg::kCatalogue, msg::kOptimizationNoMemory);
    PROCSTATE* ps = current_procstate();
    raise_rc(ps, RC_MEMORY);
    host_stop_step(ps->rc, 0);
}

// v must hold exactly the stored elements of the order and type, order(order+1)/2 for 's' and
// order for 'd': the block copy goes by v.size() and does not compare it with the order. The block
// copy is used only when zmakey(m, 'f') returns 0, and is followed by the 'u' call; otherwise the
// elements are stored one at a time by packed position.
void store_matrix_elements(int m, int order, char type, const std::vector<double>& v) {
    zmakey(m, 'r');
    allocate_group_matrix(m, order, order, type);
    if (zmakey(m, 'f') == 0) {
        std::memcpy(zmawrit(m), v.data(), sizeof(double) * v.size());
        zmakey(m, 'u');
        return;
    }
    for (size_t k = 0; k < v.size(); ++k) zma_set_stored_element(m, static_cast<int>(k), v[k]);
}

// in.sums must not be null here; form_group_weight checks it before calling. The result is built
// in w, whose earlier contents and size are replaced, and on a false return w has not been
// touched.
bool form_adf_weight_matrix(const WeightStepInput& in, int32_t p, int32_t kind, bool full,
                            std::vector<double>& w) {
    const AdfEstimate est = adf_estimate_of(kind, in.covariance_analysis);
    if (est == ADF_UNBIASED && !unbiased_estimate_defined(in.d0)) return false;
    const int64_t n = packed_size(p);
    AdfWeightInput ai;
    ai.p = p;
    ai.d0 = in.d0;
    ai.d1 = in.d1;
    ai.s = in.analysed;
    ai.sd = in.sd;
    // The correlation metric under covariance analysis works on the
    // correlations of the covariance matrix.
    std::vector<double> corr, sd;
    if (est == ADF_CORRELATION && in.covariance_analysis) {
        corr.assign(in.cov, in.cov + n);
        sd.assign(static_cast<size_t>(p), 0.0);
        pelox::numeric::convert_cov_to_corr_packed(p, corr.data(), sd.data());
        // ai keeps pointers into corr and sd, so both vectors are declared outside this block and
        // must live until the estimate has been computed.
        ai.s = corr.data();
        ai.sd = sd.data();
    }
    const AdfSums& sums = *in.sums;
    const int64_t c = sums.order();
    if (full) {
        // The estimate is worked out in place on a copy, which leaves the accumulated sums as they
        // were.
        w = sums.fourth;
        adf_weight_full(est, ai, w.data());
        return true;
    }
    // The diagonal, from whichever form the data pass accumulated.
    w.assign(static_cast<size_t>(c), 0.0);
    // When full sums were accumulated, moment r is taken from the packed diagonal, so r = 2 reads
    // element 5; otherwise element r is already the diagonal value.
    for (int64_t r = 0; r < c; ++r)
        w[r] = sums.req.full ? sums.fourth[packed_index(r, r)] : sums.fourth[r];
    // A pass without third-order sums leaves this empty, and adf_weight_diagonal is then given 2n
    // zeros instead.
    std::vector<double> t = sums.third;
    if (t.empty()) t.assign(static_cast<size_t>(2 * n), 0.0);
    adf_weight_diagonal(est, ai, w.data(), t.data());
    return true;
}

// Failure is handled by method: an unusable INWGT= matrix makes GLS fall back to the analysed
// sample matrix, while WLS and DWLS return a result code. On such a return neither the stored
// matrices nor *formed have been changed.
WeightStepResult form_group_weight(PROCSTATE* ps, GROUPREC* g, const WeightStepInput& in,
                                   FormedWeight* formed) {
    const int p = g->nvar;
    const WeightLayout layout = weight_layout_of_method(in.method);
    const bool gls = layout == WLAYOUT_MATRIX;
    // A GLS matrix is p×p by variables and has no rows for the means, whatever the caller asked
    // for. For p = 3 with means, n is 6 and c is 9, so WLS stores 45 doubles, DWLS 9 and GLS 6.
    const bool means = in.mean_part && !gls;
    const int64_t n = packed_size(p);
    const int64_t c = n + (means ? p : 0);
    // The matrix, and a copy while it is formed or inverted.
    const int64_t size = weight_layout_size(layout, p, means);
    require_weight_memory(2.0 * static_cast<double>(size));
    // Starting from missing values lets the completeness check find elements the data set did not
    // supply.
    std::vector<double> w(static_cast<size_t>(size), missing_value());
    const int kind = adf_kind(ps);
    if (gls) {
        bool read = false;
        if (in.input_weight) {
            read = read_weight_dataset(ps, g, false, layout, w.data()) == 0;
            if (!read)
                host_emit_message(msg::kCatalogue, msg::kGlsWeightUnusable, g->title_len, g->title);
        }
        // All n elements are overwritten, so nothing of a partly read matrix remains.
        if (!read) std::copy(in.analysed, in.analysed + n, w.begin());
    } else if (in.input_weight) {
        if (read_weight_dataset(ps, g, means, layout, w.data()) != 0) return WEIGHT_UNUSABLE;
    } else {
        // Exactly 3 observations are too few. A missing count also ends here, since the comparison
        // is false for NaN.
        if (!std::isgreater(g->data_nobs, 3.0)) return WEIGHT_TOO_FEW;
        if (in.sums == nullptr) return WEIGHT_UNUSABLE;
        if (kind == ADF_WEIGHT_CORR && in.covariance_analysis)
            host_emit_message(msg::kCatalogue, msg::kCorrelationMetric, g->title_len, g->title);
        if (!form_adf_weight_matrix(in, p, kind, layout == WLAYOUT_FULL, w))
            return WEIGHT_DIVISOR_TOO_SMALL;
        if (check_weight_complete(g, means, layout, w.data(), msg::kComputedIncomplete) != 0)
            return WEIGHT_UNUSABLE;
    }
    // The residual step of a WLS fit reads the variances of the sample
    // moments, the diagonal of this matrix before it is ridged, penalized
    // and inverted (unknown when the weight was read as an inverse).
    if (!gls && g->extra_matrix >= 0 && !(in.input_weight && opt_on(g->node, kInWgtInv))) {
        std::vector<double> variances(static_cast<size_t>(c));
        // In the full form the diagonal is picked out of the packed triangle: for p = 2 with
        // means, c is 5 and the elements read are 0, 2, 5, 9 and 14.
        for (int64_t k = 0; k < c; ++k)
            variances[k] = w[layout == WLAYOUT_DIAGONAL ? k : packed_index(k, k)];
        store_matrix_elements(g->extra_matrix, static_cast<int>(c), 'd', variances);
    }
    const int order = static_cast<int>(gls ? p : c);
    const char type = layout == WLAYOUT_DIAGONAL ? 'd' : 's';
    // The matrix is stored before the ridge and the penalty because adjust_formed_weight stores it
    // again only when one of them changes it.
    store_matrix_elements(g->weight_matrix, order, type, w);
    // A matrix read from INWGT= is written as it was read, before the ridge
    // and the penalty; a computed one is written after the descriptive pass.
    formed->pending = true;
    formed->write_as_read = in.outwgt && in.input_weight;
    formed->method = in.method;
    formed->means = means;
    formed->covariance_analysis = in.covariance_analysis;
    formed->input_weight = in.input_weight;
    formed->adf_kind = kind;
    // The move comes last, since both stores above still read w.
    formed->elements = std::move(w);
    return WEIGHT_FORMED;
}

// Clearing pending makes a second call do nothing; otherwise the ridge would multiply the diagonal
// twice. The ridge goes before the penalty, which overwrites the variance weights: with a ridge of
// 0.1 and H = 100 a variance ends with 0.01, not 0.011.
void adjust_formed_weight(GROUPREC* g, FormedWeight* formed) {
    if (!formed->pending) return;
    formed->pending = false;
    std::vector<double>& w = formed->elements;
    const int p = g->nvar;
    const WeightLayout layout = weight_layout_of_method(formed->method);
    const bool gls = layout == WLAYOUT_MATRIX;
    const bool means = formed->means;
    const int64_t c = packed_size(p) + (means ? p : 0);
    const int order = static_cast<int>(gls ? p : c);
    const char type = layout == WLAYOUT_DIAGONAL ? 'd' : 's';
    bool changed = false;
    const double r = group_option_value(g, kSlotWridge);
    if (!is_missing(r) && std::fabs(r) > kNegligible) {
        host_emit_message(msg::kCatalogue, msg::kWeightRidge, g->title_len, g->title, 1.0 + r);
        const int diagonal = gls ? p : static_cast<int>(c);
        // Only the diagonal is scaled, and by a factor: a ridge of 0.5 turns 4 into 6, and a zero
        // element stays zero.
        for (int k = 0; k < diagonal; ++k)
            w[layout == WLAYOUT_DIAGONAL ? k : packed_index(k, k)] *= 1.0 + r;
        changed = true;
    }
    if (!gls && (!formed->covariance_analysis || formed->adf_kind == ADF_WEIGHT_CORR)) {
        const double h = group_option_value(g, kSlotWpenalty);
        // A computed matrix gets the penalty even when no value was given, through the default
        // weight. A matrix from INWGT= is left alone unless the user set the penalty.
        if (!is_missing(h) || !formed->input_weight) {
            // invert_group_weight reads this flag later and passes it to the inversion of a WLS
            // matrix.
            g->moments_apart = 1;
            apply_variance_penalty(layout, p, penalty_weight(h), w);
            changed = true;
        }
    }
    if (changed) store_matrix_elements(g->weight_matrix, order, type, w);
}

// Works on the stored matrix, not on FormedWeight, so adjust_formed_weight has to run first. The
// result replaces the stored matrix.
int invert_group_weight(GROUPREC* g, int32_t method, bool means, bool already_inverted, bool given,
                        double tol, double* log_det) {
    const int p = g->nvar;
    const WeightLayout layout = weight_layout_of_method(method);
    const bool with_means = means && layout != WLAYOUT_MATRIX;
    const int n = static_cast<int>(packed_size(p));
    const int c = layout == WLAYOUT_MATRIX ? p : n + (with_means ? p : 0);
    const int64_t size = weight_layout_size(layout, p, with_means);
    std::vector<double> w = read_group_matrix(g->weight_matrix, 0, size);
    // A stored matrix of another size than the method needs is reported as singular before
    // anything is computed or written.
    if (static_cast<int64_t>(w.size()) != size) {
        *log_det = make_missing_m();
        return WINV_SINGULAR;
    }
    int32_t status = WINV_OK;
    if (layout == WLAYOUT_DIAGONAL) {
        if (already_inverted) {
            double sum = 0.0;
            for (double v : w) {
                // A zero, negative or missing weight sets the status for the rest of the loop, so
                // no later logarithm is added; the partial sum is replaced by a missing value
                // below.
                if (!std::isgreater(v, 0.0)) status = WINV_SMALL_WEIGHT;
                sum += status == WINV_OK ? std::log(v) : 0.0;
            }
            *log_det = sum;
        } else if (given) {
            status = invert_diagonal_weight(w, own_size_scales(w), tol, log_det);
        } else {
            // The scales come from the n stored sample moments. If the moment matrix does not hold
            // that many, the weights are not inverted and the group is reported as singular.
            const std::vector<double> s = read_group_matrix(g->moment_matrix, 0, n);
            status = static_cast<int64_t>(s.size()) == n
                         ? invert_diagonal_weight(
                               w, diagonal_weight_scales(p, s.data(), with_means), tol, log_det)
                         : WINV_SINGULAR;
        }
    } else if (already_inverted) {
        status = full_weight_log_det(w, c, tol, log_det);
    } else {
        // The flag is passed on only for WLS, because a GLS matrix is indexed by variables and has
        // no variance moments to hold apart.
        status = invert_full_weight(w, c, p, g->moments_apart != 0 && layout == WLAYOUT_FULL, tol,
                                    log_det);
    }
    // A failed inversion returns before the store, so the matrix keeps its uninverted elements.
    // For a given inverse the work goes on and the matrix is stored, yet the status returned is
    // still nonzero; a caller has to tell the two cases apart.
    if (status != WINV_OK) {
        *log_det = make_missing_m();
        // A given inverse is used as it stands; only its determinant is lost.
        if (!already_inverted) return status;
    }
    // The rearrangement waits until the inversion and the determinant are done, as both read the
    // packed order. A second call would read the rearranged inverse back as its input.
    if (layout == WLAYOUT_FULL && with_means) block_layout(w, n, p);
    store_matrix_elements(g->weight_matrix, c, layout == WLAYOUT_DIAGONAL ? 'd' : 's', w);
    return status;
}

}  // namespace pelox::data
