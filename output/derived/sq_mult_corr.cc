// The SqMultCorr table: for each dependent variable of a model its error
// variance, its model-implied total variance and the share of the latter
// that the model explains.
#include "output/derived/sq_mult_corr.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "moment_deriv.h"
#include "output/derived/dependent_variables.h"
#include "output/derived/derived_phase.h"
#include "output/derived/model_moments.h"
#include "pelox_codes.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr int kNameCellWidth = 32;
constexpr int kMinNameWidth = 4;
// The smallest normal double: a total variance at or below it cannot scale.
constexpr double kTinyTotalVariance = 2.2250738585072014e-308;

// The table's columns are bound to the addresses of these fields, so print_sq_mult_corr keeps one
// object, refills it for each variable and then emits it as a row.
struct SmcRow {
    int32_t model = 0;
    char name[kNameCellWidth];
    double error = 0.0;
    double total = 0.0;
    double rsquare = 0.0;
};

void note(int number, const MODELREC& model) {
    host_emit_message(msg::kCatalogue, number, model.display_name_length,
                      model.display_name != nullptr ? model.display_name : "");
}

// A position outside the vector yields the missing value, which squared_multiple_correlation
// passes on, so such a variable still gets its row.
double variance_at(const std::vector<double>& v, int32_t position) {
    return position >= 0 && static_cast<size_t>(position) < v.size()
               ? v[static_cast<size_t>(position)]
               : missing_value();
}

}  // namespace

// The tests run from unusable input through the two snaps to the plain ratio. With error 2 and
// total 8 none of them applies, and the result is 1 - 2/8 = 0.75.
double squared_multiple_correlation(double error_variance, double total_variance) {
    const double e = error_variance, t = total_variance;
    if (is_missing(e) || is_missing(t)) return missing_value();
    // isgreater is false for a NaN total, so the negation rejects NaN as well as totals too small
    // to divide by. With total 4 the lower limit for the error is -4e-8: an error of -1e-7 gives
    // missing, while -1e-8 passes and is snapped to 1 below.
    if (!std::isgreater(t, kTinyTotalVariance) || std::isless(e, -kNegativeErrorTol * t))
        return missing_value();
    if (std::fabs(t - e) <= kRSquareRelativeTol * t) return 0.0;
    if (std::fabs(e) <= kRSquareRelativeTol * t) return 1.0;
    // An error variance that dwarfs a tiny total has no finite ratio.
    if (t < 1.0 && e > t * std::numeric_limits<double>::max()) return missing_value();
    // The ratio is not clipped at 0: error 6 with total 4 gives -0.5.
    return 1.0 - e / t;
}

// Of the reasons for printing no table, only exhausted memory is returned as an error; a null
// model, an empty variable list or variances that cannot be formed return 0.
int32_t print_sq_mult_corr(PROCSTATE* ps, MODELREC* model) {
    if (model == nullptr) return 0;
    const std::vector<DependentVariable> vars = list_dependent_variables(*model);
    if (vars.empty()) return 0;

    ModelVariances variances;
    const int32_t status =
        compute_model_moments(*model, ps->parm_values, ps->parm_count, variances);
    if (status == kAllocFailed) {
        note(msg::kSqMultCorrNoMemory, *model);
        return kAllocFailed;
    }
    if (status != 0) {
        // Without the implied variances every row would be empty.
        note(msg::kImpliedVariancesNotEvaluable, *model);
        return 0;
    }

    int width = 0;
    for (const DependentVariable& v : vars)
        width = std::max(width, trimmed_length(v.name, v.length));
    // The cap matches the size of row.name. If the longest name has 2 characters, the column is 2
    // wide while the template's Namewidth is raised to 4.
    width = std::min(width, kNameCellWidth);

    SmcRow row;
    row.model = model->number;
    ResultsTable t(ps, "SqMultCorr",
                   host_make_message_text(msg::kCatalogue, msg::kSqMultCorrLabel));
    if (model->number != 0) t.int_column("Model", &row.model);
    std::vector<OUTATTR> name_vars;
    add_template_int(name_vars, "Namewidth", std::max(width, kMinNameWidth));
    t.chars_column("Variable", row.name, kNameCellWidth, width, std::move(name_vars));
    t.double_column("ErrorVar", &row.error);
    t.double_column("TotalVar", &row.total);
    t.double_column("RSquare", &row.rsquare);
    t.end_columns();
    std::vector<OUTATTR> title;
    add_template_text(title, "TitleText", model_title_text(model));
    t.bind(std::move(title));
    for (const DependentVariable& v : vars) {
        fill_fixed_cell(row.name, kNameCellWidth, v.name, v.length);
        row.error = variance_at(variances.error, v.position);
        row.total = variance_at(variances.total, v.position);
        row.rsquare = squared_multiple_correlation(row.error, row.total);
        t.row();
    }
    t.finish();
    return 0;
}

}  // namespace pelox::output
