// What robust estimation needs of the data, the models and the constraints,
// checked once the parameter table and the internal forms exist.
#include "frame/robust_requirements.h"

#include <string>

#include "constraints.h"
#include "core/host/host_bindings.h"
#include "frame/proc_option_checks.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "model_forms.h"
#include "modelrec.h"
#include "proc_options.h"
#include "robust_moment_sets.h"
#include "saturated_robust_weights.h"

using pelox::core::host_emit_message;
using pelox::core::host_stop_step;

namespace pelox::frame {

using namespace procopt;

namespace {

bool fitted_or_referenced(const MODELREC& m) {
    return m.linked || stmt_bit(m.statement, kModelByteInModel, kModelReferencedBit);
}

// A model as the robust-estimation messages name it: by its label, else by
// its number.
std::string model_name(const MODELREC& m) {
    if (m.label_length > 0) return std::string(m.label, m.label_length);
    return m.number > 0 ? std::to_string(m.number) : std::string("of the PROC statement");
}

void emit_model_message(int number, const MODELREC& m) {
    const std::string name = model_name(m);
    host_emit_message(msg::kCatalogue, number, static_cast<int>(name.size()), name.c_str());
}

// Whether form position p (a dependent variable) is observed: observed
// dependents come first in language order, which the form's variable
// references keep as their state.
bool observed_dependent(const RAMFORM& f, int32_t p) {
    if (f.variable_refs != nullptr && f.variable_refs[p] != nullptr)
        return f.variable_refs[p]->index < f.n_endo_obs;
    return p < f.n_endo_obs;
}

// A residual covariance (parameter or fixed) between an observed and a
// latent dependent variable.
bool couples_observed_and_latent(const RAMFORM& f) {
    auto mixed = [&](int32_t r, int32_t c) {
        return observed_dependent(f, r) != observed_dependent(f, c);
    };
    for (int32_t k = 0; k < f.pdd.parm_count; ++k) {
        if (mixed(f.pdd.parm_entries[k].row, f.pdd.parm_entries[k].column)) return true;
    }
    for (int32_t k = 0; k < f.pdd.fixed_count; ++k) {
        if (mixed(f.pdd.fixed_entries[k].row, f.pdd.fixed_entries[k].column)) return true;
    }
    return false;
}

bool gives_robust_iteration_limit(const STMTNODE* n) {
    return n != nullptr && n->values != nullptr && n->values[kSlotRobIter].given != 0;
}

// ROBITER= limits the re-weighting that forms a group's robust means and
// covariances; a GROUP statement's holds for its group, the PROC
// statement's for the groups that give none.  Where no group it holds for
// forms them, the limit does nothing, and a note says where it would.
void note_idle_robust_iteration_limit(const PROCSTATE* ps) {
    const STMTNODE* p = ps->options;
    bool proc_limit_acts = false;
    for (int i = 0; i < ps->group_count; ++i) {
        const GROUPREC& g = ps->groups[i];
        const bool acts = robust_moments_formed(ps, g);
        if (g.node != p && gives_robust_iteration_limit(g.node)) {
            const std::string statement = "GROUP " + std::to_string(g.number);
            if (!acts)
                host_emit_message(msg::kCatalogue, msg::kRobustIterationLimitIdle,
                                  statement.c_str());
        } else {
            proc_limit_acts |= acts;
        }
    }
    if (gives_robust_iteration_limit(p) && !proc_limit_acts)
        host_emit_message(msg::kCatalogue, msg::kRobustIterationLimitIdle, "PROC");
}

}  // namespace

void check_robust_requirements(PROCSTATE* ps) {
    STMTNODE* p = ps->options;
    if (opt_robust(p)) {
        bool any = false;
        for (int i = 0; i < ps->group_count; ++i) {
            const GROUPREC& g = ps->groups[i];
            if (!g.raw_data) {
                host_emit_message(msg::kCatalogue, msg::kGroupWithoutRawData, g.number, g.label_len,
                                  g.label);
                any = true;
            }
        }
        if (any) {
            host_emit_message(msg::kCatalogue, msg::kRobustDropped);
            set_robust_bits(p, 0);
            opt_set(p, kRobustMl, false);
        }
    }

    if (!opt_on(p, kMeanStructure)) {
        bool without_means = false;
        for (int i = 0; i < ps->group_count; ++i) {
            const MODELREC* m = ps->groups[i].model;
            if (m != nullptr && !m->mean_structure &&
                !stmt_bit(m->statement, kModelByteMeans, kModelMeansRequested))
                without_means = true;
        }
        if (without_means) {
            if (ps->method == METHOD_FIML || ps->method == METHOD_LSFIML)
                host_emit_message(msg::kCatalogue, msg::kFimlWithoutMeans);
            if (robust_bits(p) & kRobustDirectBits)
                host_emit_message(msg::kCatalogue, msg::kRobustWithoutMeans);
        }
    }

    const bool constrained = (ps->bounds != nullptr && ps->bounds->count > 0) ||
                             (ps->lincon != nullptr && ps->lincon->count > 0) ||
                             (ps->nlincon != nullptr && ps->nlincon->count > 0);
    if (opt_on(p, kRobustMl) && constrained) {
        host_emit_message(msg::kCatalogue, msg::kRobustMlConstraints);
        ps->rc = RC_OTHER;
        host_stop_step(RC_OTHER, 0);
    }

    const uint8_t robust = robust_bits(p);
    if (robust & kRobustDirectBits) {
        bool changed = false;
        for (int i = 0; i < ps->model_count; ++i) {
            const MODELREC& m = ps->models[i];
            if (!fitted_or_referenced(m)) continue;
            if (!has_residuals_to_weight(m)) {
                emit_model_message(msg::kNotRamForm, m);
                continue;
            }
            const auto* f = static_cast<const RAMFORM*>(m.form_record);
            if ((robust & kRobustResidualF.bit) && f->n_endo_obs < f->n_endo &&
                couples_observed_and_latent(*f)) {
                emit_model_message(msg::kLatentResidualCovariance, m);
                changed = true;
            }
        }
        if (changed) {
            host_emit_message(msg::kCatalogue, msg::kRobustKindFToE);
            set_robust_bits(
                p, static_cast<uint8_t>((robust & ~kRobustResidualF.bit) | kRobustResidualE.bit));
        }
    }
    note_idle_robust_iteration_limit(ps);
}

}  // namespace pelox::frame
