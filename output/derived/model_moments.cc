// Total and error variances of a model's variables, read off the set-up of
// the standardized-solution evaluator, which forms exactly these.
#include "output/derived/model_moments.h"

#include <new>

#include "evaluate/standardized_solution.h"
#include "moment_deriv.h"
#include "pelox_codes.h"

using pelox::evaluate::evaluate_standardized_solution;
using pelox::evaluate::STD_MODE_SET_UP;
using pelox::evaluate::STDSOLEVAL;

namespace pelox::output {

int32_t compute_model_moments(const MODELREC& model, const double* parameter_values,
                              int32_t parameter_count, ModelVariances& out) {
    out.total.clear();
    out.error.clear();
    if (model.internal_form != FORM_RAM || model.form_record == nullptr ||
        (parameter_values == nullptr && parameter_count > 0))
        return EVAL_NOT_EVALUABLE;
    // A model whose every value is fixed has no parameter values to point
    // at, and its moments are formed all the same.
    static const double kNoParameters[1] = {0.0};
    if (parameter_values == nullptr) parameter_values = kNoParameters;
    STDSOLEVAL ev;
    ev.n_parameters = parameter_count;
    ev.want_variances = true;
    ev.want_se = false;
    ev.want_effects = false;
    ev.model = const_cast<MODELREC*>(&model);
    ev.parameter_values = parameter_values;
    try {
        const int32_t status =
            evaluate_standardized_solution(nullptr, ev, STD_MODE_SET_UP, nullptr);
        if (status != 0) return status == kAllocFailed ? kAllocFailed : EVAL_NOT_EVALUABLE;
        out.total = std::move(ev.variances);
        out.error.assign(out.total.size(), 0.0);
        for (size_t i = 0; i < ev.error_variances.size() && i < out.error.size(); ++i)
            out.error[i] = ev.error_variances[i];
    } catch (const std::bad_alloc&) {
        out.total.clear();
        out.error.clear();
        return kAllocFailed;
    }
    return 0;
}

}  // namespace pelox::output
