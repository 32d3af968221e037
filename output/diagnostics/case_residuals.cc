// Case-level residual and leverage distances of one group.
#include "output/diagnostics/case_residuals.h"

#include <new>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/work_memory.h"
#include "evaluate/case_reading.h"
#include "evaluate/group_matrix_read.h"
#include "evaluate/model_forms_eval.h"
#include "host/message_numbers.h"
#include "output/diagnostics/case_rows.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using namespace pelox::core;

namespace pelox::output {

namespace {

using pelox::packed_size;

// The sample means of the group's variables in the case reader's order.
std::vector<double> sample_means_in_reading_order(const GROUPREC& g) {
    const int p = g.nvar;
    const std::vector<double> means = read_group_matrix(g.moment_matrix, packed_size(p), p);
    std::vector<double> out(static_cast<size_t>(p), 0.0);
    if (static_cast<int>(means.size()) != p) return out;
    for (int k = 0; k < p; ++k) out[k] = means[g.read_order[p + k]];
    return out;
}

}  // namespace

void use_preliminary_robust_weights(SCOREWEIGHTS& r, const SCOREWEIGHTS* pre, uint8_t robust,
                                    int endogenous) {
    if (pre == nullptr) return;
    auto take = [](double*& slot, double* from) {
        if (from != nullptr) slot = from;
    };
    if (robust & procopt::kRobustTwoStage.bit) {
        take(r.residual_projector, pre->residual_projector);
        take(r.residual_weight, pre->residual_weight);
        take(r.residual_intercepts, pre->residual_intercepts);
        take(r.residual_effects, pre->residual_effects);
    } else if (robust & procopt::kRobustDirectBits) {
        take(r.score_coefficients, pre->score_coefficients);
        take(r.joint_buffer, pre->joint_buffer);
        if (pre->implied_means != nullptr) r.implied_means = pre->implied_means + endogenous;
        take(r.leverage_intercepts, pre->leverage_intercepts);
        take(r.leverage_effects, pre->leverage_effects);
    }
}

namespace {

// The predictors' means and the outcomes' intercepts the residuals use: the
// model's under a mean structure, else the saturated ones (below).
void set_means_and_intercepts(const MODELREC* model, const RAMFORM* form, const MOMENTDERIV& md,
                              const GROUPREC* g, CaseResidualWeights* cw) {
    const SCOREPARTITION& part = cw->partition;
    const int q = part.n_exogenous_observed, p = part.n_endogenous_observed;
    cw->predictor_means.assign(static_cast<size_t>(q), 0.0);
    cw->intercepts.assign(part.intercepts, part.intercepts + p);
    if (model->mean_structure) {
        for (int k = 0; k < q; ++k) cw->predictor_means[k] = md.means[form->n_endo + k];
        return;
    }
    // Saturated means: the predictors are centred at their sample means
    // and the intercepts make the implied outcome means the sample
    // means, so that the residuals are centred on the data.
    const std::vector<double> mean = sample_means_in_reading_order(*g);
    for (int k = 0; k < q; ++k) cw->predictor_means[k] = mean[k];
    for (int j = 0; j < p; ++j) {
        double a = mean[q + j];
        for (int k = 0; k < q; ++k) a -= mean[k] * part.exogenous_effects[k * p + j];
        cw->intercepts[j] = a;
    }
}

// The residual and leverage distance of every row the data phase read
// (missing for a row that cannot be used) into resdist and levdist, either
// of which may be null.
void case_distances(PROCSTATE* ps, GROUPREC* g, const CaseResidualWeights& cw, double* resdist,
                    double* levdist, int64_t rows) {
    const SCOREPARTITION& part = cw.partition;
    const SCOREWEIGHTS& r = cw.record;
    const int q = part.n_exogenous_observed, p = part.n_endogenous_observed;
    WorkVector<double> xy = work_vector<double>(static_cast<size_t>(q + p));
    WorkVector<double> scratch = work_vector<double>(static_cast<size_t>(p));
    const double missing = missing_value();
    int64_t k = 0;
    for_each_case_row(g, [&](const double* buffer) {
        // The arrays hold one entry per row that the data phase read; a data
        // set that grew since is not ours to guess about.
        if (k >= rows) {
            host_log_printf("ERROR in compute_case_residuals: more rows than were read");
            raise_rc(ps, RC_INTERNAL);
            host_stop_step(RC_INTERNAL, 0);
        }
        double d = missing, l = missing;
        if (case_row_usable(*g, buffer)) {
            for (int i = 0; i < q + p; ++i) xy[i] = buffer[i];
            compute_observation_residual(
                &d, &l, xy.data() + q, xy.data(), r.implied_means, r.leverage_effects,
                r.leverage_intercepts, r.residual_effects, r.residual_intercepts, r.residual_weight,
                r.joint_buffer, p, q, part.n_factors > 0 ? 1 : 0, scratch.data(), 1);
        }
        if (resdist != nullptr) resdist[k] = d;
        if (levdist != nullptr) levdist[k] = l;
        ++k;
    });
}

}  // namespace

int compute_case_residuals(PROCSTATE* ps, MODELREC* model, GROUPREC* g, double* resdist,
                           double* levdist, int64_t rows, CaseResidualWeights* cw, int method) try {
    auto* form = static_cast<RAMFORM*>(model->form_record);
    const bool direct = (robust_bits(ps->options) & procopt::kRobustResidualF.bit) != 0;
    const int32_t request = direct ? REQ_SCORES_OBSERVED : REQ_SCORES_ALL;
    const int n = form->n_endo + form->n_exo;
    WorkVector<double> moments = work_vector<double>(static_cast<size_t>(packed_size(n + 1)));
    MOMENTDERIV md{};
    md.moments = moments.data();
    md.parameter_vector = ps->parm_values;
    RamWork work;
    const int32_t rc =
        evaluate_model_form(FORM_RAM, form, md, model, false, request, kDefaultSingularity, &work);
    if (rc != EVAL_OK) return rc == EVAL_NO_MEMORY ? kCaseResidualsNoMemory : rc;

    cw->record = SCOREWEIGHTS{};
    cw->record.kind = 2;
    cw->record.moment_request = request;
    cw->record.include_latent_endogenous = direct ? 1 : 0;
    cw->record.partition = &cw->partition;
    const int weights =
        compute_latent_score_weights(&cw->record, *form, work, ps->parm_values, &cw->store);
    if (weights == kScoreWeightsNoDf) {
        host_emit_message(msg::kCatalogue, msg::kCaseResidualNoDf, g->title_len, g->title);
        return kCaseResidualsNoDf;
    }
    if (weights != 0) return weights;

    if (g->reordered_var_list == nullptr) {
        const int32_t read = G_Read_Order_Residual_Weights(g, form, 1, method);
        if (read != CASEREAD_OK) return EVAL_NOT_EVALUABLE;
    }
    set_means_and_intercepts(model, form, md, g, cw);
    const SCOREPARTITION& part = cw->partition;
    SCOREWEIGHTS& r = cw->record;
    r.implied_means = cw->predictor_means.data();
    r.leverage_intercepts = r.residual_intercepts = cw->intercepts.data();
    r.leverage_effects = r.residual_effects = part.exogenous_effects;
    use_preliminary_robust_weights(r, g->score_weights, robust_bits(ps->options), form->n_endo);
    if (resdist == nullptr && levdist == nullptr) return 0;
    case_distances(ps, g, *cw, resdist, levdist, rows);
    return 0;
} catch (const std::bad_alloc&) {
    return kCaseResidualsNoMemory;
}

}  // namespace pelox::output
