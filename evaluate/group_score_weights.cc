// The latent-score weights of every RAM-form group, kept in the group.
#include "evaluate/group_score_weights.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/memory/pool_arena.h"
#include "evaluate/model_forms_eval.h"
#include "evaluate/score_partition.h"
#include "grouprec.h"
#include "model_forms.h"
#include "modelrec.h"
#include "packed_index.h"
#include "procstate.h"

using pelox::core::kPoolGroupMoments;
using pelox::core::pool_array;
using pelox::core::PoolArena;

namespace pelox::evaluate {

namespace {

constexpr int32_t kSite = 5115;

// A copy of v in pool 124 (null for an empty v); a soft request returns
// null when the pool has no room.
double* keep(const double* v, size_t count, bool hard) {
    if (v == nullptr || count == 0) return nullptr;
    auto* out =
        PoolArena(kPoolGroupMoments, kSite, hard ? PoolArena::kMustMeet : PoolArena::kMayRefuse)
            .take<double>(static_cast<int64_t>(count));
    if (out != nullptr) std::copy(v, v + count, out);
    return out;
}

// The record's matrices, copied from the store: the residual weight, and
// the joint buffer with the score coefficients and the projector inside it.
void keep_matrices(SCOREWEIGHTS* rec, const ScoreWeightStore& store, const SCOREPARTITION& part) {
    const int nx = part.n_exogenous_observed, ny = part.n_endogenous_observed, e = part.n_factors;
    rec->residual_weight = keep(store.residual_weight.data(), store.residual_weight.size(), false);
    rec->joint_buffer = keep(store.joint_buffer.data(), store.joint_buffer.size(), false);
    if (rec->joint_buffer != nullptr && e > 0) {
        rec->score_coefficients = rec->joint_buffer + pelox::packed_size(nx + ny);
        rec->residual_projector = rec->score_coefficients + static_cast<size_t>(ny) * e;
    }
}

// The group's record, or null when its model cannot be evaluated.
SCOREWEIGHTS* group_record(PROCSTATE* ps, GROUPREC& g, ScoreWeightRequest request) {
    MODELREC* model = g.model;
    if (model == nullptr || !g.has_model || model->internal_form != FORM_RAM ||
        model->form_record == nullptr)
        return nullptr;
    auto* form = static_cast<RAMFORM*>(model->form_record);
    const int32_t moment_request = request.latent ? REQ_SCORES_OBSERVED : REQ_SCORES_ALL;
    const int n = form->n_endo + form->n_exo;
    std::vector<double> moments(static_cast<size_t>(pelox::packed_size(n + 1)), 0.0);
    MOMENTDERIV md{};
    md.moments = moments.data();
    md.parameter_vector = ps->parm_values;
    RamWork work;
    if (evaluate_model_form(FORM_RAM, form, md, model, false, moment_request, kDefaultSingularity,
                            &work) != EVAL_OK)
        return nullptr;
    auto* rec = pool_array<SCOREWEIGHTS>(kPoolGroupMoments, 1, kSite);
    rec->kind = 2;
    rec->moment_request = moment_request;
    rec->include_latent_endogenous = request.latent ? 1 : 0;
    SCOREPARTITION part{};
    ScoreWeightStore store;
    rec->partition = &part;
    const int rc = compute_latent_score_weights(rec, *form, work, ps->parm_values, &store);
    // The record's arrays so far point into the store, which goes now.
    rec->residual_weight = rec->joint_buffer = nullptr;
    rec->score_coefficients = rec->residual_projector = nullptr;
    if (rc == SCORE_WEIGHTS_OK) keep_matrices(rec, store, part);
    const int ny = part.n_endogenous_observed, nx = part.n_exogenous_observed;
    double* intercepts = keep(part.intercepts, static_cast<size_t>(ny), false);
    double* effects =
        keep(part.exogenous_effects, static_cast<size_t>(nx) * static_cast<size_t>(ny), false);
    if (request.two_stage) {
        rec->residual_intercepts = intercepts;
        rec->residual_effects = effects;
    } else {
        rec->leverage_intercepts = intercepts;
        rec->leverage_effects = effects;
        rec->implied_means = keep(md.means, static_cast<size_t>(n), true);
    }
    rec->partition = nullptr;
    return rec;
}

}  // namespace

void compute_latent_score_weights_all(PROCSTATE* ps, ScoreWeightRequest request) {
    for (int k = 0; k < ps->group_count; ++k) {
        GROUPREC& g = ps->groups[k];
        g.score_weights = nullptr;
        // Working vectors that cannot be had leave the group without a
        // record, as a model that cannot be evaluated does.
        try {
            g.score_weights = group_record(ps, g, request);
        } catch (const std::bad_alloc&) {
            g.score_weights = nullptr;
        }
    }
}

}  // namespace pelox::evaluate
