// A group's implied and residual moments at the current parameter values.
#include "evaluate/group_implied_moments.h"

#include <cmath>

#include "core/data/missing.h"
#include "evaluate/group_matrix_read.h"
#include "evaluate/model_forms_eval.h"
#include "evaluate/moment_scatter.h"
#include "grouprec.h"
#include "languages/parmtable/parameter_table.h"
#include "modelrec.h"
#include "numeric/fp_guard.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::core::all_present;
using pelox::languages::group_moment_maps;

namespace pelox::evaluate {

double evaluation_singularity(const PROCSTATE* ps) {
    const double tol = ps->options != nullptr && ps->options->values != nullptr
                           ? ps->options->values[procopt::kSlotSingular].value.number
                           : kDefaultSingularity;
    return std::isgreater(tol, 0.0) ? tol : kDefaultSingularity;
}

const char* group_moments_kind_name(int kind) {
    switch (kind) {
        case GROUP_MOMENTS_RESIDUAL:
            return "residual";
        case GROUP_MOMENTS_IMPLIED:
            return "implied";
        default:
            return "unknown group moments";
    }
}

int compute_group_implied_moments(PROCSTATE* ps, int32_t gi, GroupMomentsKind kind,
                                  std::vector<double>& out) {
    out.clear();
    GROUPREC& g = ps->groups[gi];
    MODELREC* model = g.model;
    int32_t** maps = group_moment_maps(g);
    if (model == nullptr || maps == nullptr || maps[0] == nullptr) return EVAL_NOT_EVALUABLE;
    FORMSIZES sizes{};
    if (!form_sizes(model->internal_form, model->form_record, &sizes)) return EVAL_NOT_EVALUABLE;
    const bool means = model->mean_structure != 0;
    const int p = g.nvar;
    const int64_t c = pelox::packed_size(p);
    if (ps->parm_count > 0 &&
        (ps->parm_values == nullptr || !all_present(ps->parm_values, ps->parm_count))) {
        return EVAL_NOT_EVALUABLE;
    }
    std::vector<double> moments(moments_buffer_size(sizes, means) + 1, 0.0), derivs(1, 0.0);
    MOMENTDERIV md{};
    md.moments = moments.data();
    md.d_endo_cov = derivs.data();
    md.parameter_vector = ps->parm_values;
    // Masked, as the objective is evaluated: moments that overflow (at
    // start values typed 1e150 for 1.50, which the fit could not use) are
    // moments that cannot be formed, not a fault of the step.
    int32_t rc = EVAL_OK;
    if (pelox::numeric::overflows_masked([&] {
            rc = evaluate_model_form(kModelOwnForm, nullptr, md, model, false, REQ_MODEL_DEFAULT,
                                     evaluation_singularity(ps));
        }))
        rc = EVAL_NOT_EVALUABLE;
    std::vector<double> sigma(c, 0.0), mu(means ? p : 0, 0.0);
    if (rc == EVAL_OK)
        assemble_implied_moments(sizes, md.moments, md.means, maps[0], means, sigma.data(),
                                 mu.data());
    out = sigma;
    if (means) {
        out.insert(out.end(), mu.begin(), mu.end());
        out.push_back(0.0);
    }
    if (kind == GROUP_MOMENTS_RESIDUAL) {
        const std::vector<double> s = read_group_matrix(g.moment_matrix, 0, c + (means ? p : 0));
        if (static_cast<int64_t>(s.size()) == c + (means ? p : 0)) {
            for (size_t e = 0; e < s.size(); ++e) out[e] = s[e] - out[e];
        }
    }
    return rc;
}

}  // namespace pelox::evaluate
