/*
 * Evaluates a group's model once, with its derivatives, and then answers for one moment at a time.
 * set_up must succeed first, since it fills the buffers that derivative_column reads;
 * compute_implied_moment_variance puts the extracted column through packed_quadratic_form with the
 * step's covariance. The column buffer is shared by all calls, so a returned pointer holds its
 * values only until the next one.
 */
#include "output/residuals/implied_moment_variance.h"

#include <cmath>

#include "core/data/missing.h"
#include "evaluate/derivative_column.h"
#include "evaluate/group_implied_moments.h"
#include "evaluate/model_forms_eval.h"
#include "evaluate/step_stops.h"
#include "languages/parmtable/parameter_table.h"
#include "modelrec.h"
#include "packed_index.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using pelox::languages::group_moment_maps;

namespace pelox::output {

double packed_quadratic_form(const double* d, const double* c, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        // Row i starts after the i(i+1)/2 elements before it, and each off-diagonal element counts
        // twice. For d = (1, 2) and c = (4, 1, 3) the rows add 4 and 16, giving 20.
        const double* row = c + pelox::packed_size(i);
        double cross = 0.0;
        for (int j = 0; j < i; ++j) cross += d[j] * row[j];
        sum += d[i] * (d[i] * row[i] + 2.0 * cross);
    }
    return sum;
}

bool ImpliedMomentVariance::set_up(PROCSTATE* ps, GROUPREC& g) {
    ps_ = ps;
    model_ = g.model;
    int32_t** maps = group_moment_maps(g);
    if (model_ == nullptr || maps == nullptr || maps[0] == nullptr ||
        ps->parm_covariance == nullptr)
        return false;
    map_ = maps[0];
    if (!form_sizes(model_->internal_form, model_->form_record, &sizes_)) return false;
    means_ = model_->mean_structure != 0;
    moments_.assign(static_cast<size_t>(moments_buffer_size(sizes_, means_) + 1), 0.0);
    derivatives_.assign(static_cast<size_t>(derivative_buffer_size(*model_, sizes_, means_) + 1),
                        0.0);
    column_.assign(static_cast<size_t>(ps->parm_count > 0 ? ps->parm_count : 1), 0.0);
    md_ = MOMENTDERIV{};
    // md_ keeps raw pointers into these vectors, so they must have their final size before this
    // and not be resized afterwards.
    md_.moments = moments_.data();
    md_.d_endo_cov = derivatives_.data();
    md_.parameter_vector = ps->parm_values;
    return evaluate_model_form(kModelOwnForm, nullptr, md_, model_, true, REQ_MODEL_DEFAULT,
                               evaluation_singularity(ps)) == EVAL_OK;
}

const std::vector<double>* ImpliedMomentVariance::derivative_column(int mode, int index) {
    // Null here becomes a missing variance in compute_implied_moment_variance.
    if (mode == 1 && !means_) return nullptr;
    if (extract_derivative_column_in_step(column_.data(), ps_->parm_count, index, md_, *model_,
                                          map_, sizes_, mode) != EVAL_OK)
        return nullptr;
    return &column_;
}

double ImpliedMomentVariance::compute_implied_moment_variance(int mode, int index) {
    const std::vector<double>* d = derivative_column(mode, index);
    if (d == nullptr) return missing_value();
    return packed_quadratic_form(d->data(), ps_->parm_covariance, ps_->parm_count);
}

}  // namespace pelox::output
