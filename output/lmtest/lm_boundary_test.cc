// The LM tests of the active boundary constraints and their table
// "LagrangeBoundary".
#include "output/lmtest/lm_boundary_test.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "fit_vector.h"
#include "host/message_numbers.h"
#include "numeric/gamma_chisq.h"
#include "output/lmtest/lm_later_tests.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "procstate.h"

using pelox::core::add_template_int;
using pelox::core::fill_fixed_cell;
using pelox::core::host_make_message_text;
using pelox::core::ResultsTable;

namespace pelox::output {

namespace {

constexpr int kCellWidth = 32;
constexpr int kMinWidth = 4;
// A statistic this many times N F (or this large at a perfect fit) says
// more about the approximation than about the bound.
constexpr double kShownLimit = 100.0;

}  // namespace

BoundaryLm boundary_lm(double g, double v_ii, double total_n, double objective) {
    BoundaryLm out;
    out.change = -v_ii * g;
    out.lm = 0.5 * total_n * (-g) * out.change;
    out.shown = out.lm < kShownLimit * total_n * objective || out.lm < kShownLimit;
    return out;
}

int print_lagrange_boundary(PROCSTATE* ps, int32_t n, int32_t active_count,
                            const int32_t* active_codes, const double* gradient, const double*,
                            double* information_inverse, int method, int32_t*) {
    if (ps == nullptr || active_count == 0 || active_codes == nullptr || n <= 0) return 0;
    auto at_bound = [&](int32_t i) { return active_codes[i] == 1 || active_codes[i] == -1; };
    const bool no_p = method == METHOD_ULS || method == METHOD_DWLS;
    int width = 0;
    for (int32_t i = 0; i < n; ++i)
        if (at_bound(i)) width = std::max(width, static_cast<int>(ps->parm_names[i].length));
    width = std::min(width, kCellWidth);
    char parameter[kCellWidth];
    // N F is the chi-square the statistic is held against; under FIML that
    // is N (F - F_sat), as -2 ln L / N itself moves with the data's units
    // (without a saturated fit, the bound of a perfect fit alone).
    double objective = ps->objective_value;
    if (method == METHOD_FIML) {
        const FITRESULT* sat = ps->saturated_fit;
        objective =
            sat != nullptr && sat->status == 0 && !is_missing(objective) && !is_missing(sat->value)
                ? objective - (sat->value + sat->units_value)
                : 0.0;
    }
    double value = 0.0, lm = 0.0, p = 0.0, change = 0.0, new_value = 0.0;
    ResultsTable t(ps, "LagrangeBoundary",
                   host_make_message_text(msg::kCatalogue, msg::kTextBoundaryLabel));
    std::vector<OUTATTR> vars;
    add_template_int(vars, "Namewidth", std::max(width, kMinWidth));
    t.chars_column("Parameter", parameter, kCellWidth, width, std::move(vars));
    t.double_column("ParmVal", &value);
    t.double_column("LMStat", &lm);
    if (!no_p) t.double_column("PVal", &p);
    t.double_column("ParmChange", &change);
    t.double_column("NewParmVal", &new_value);
    t.end_columns();
    t.bind();
    for (int32_t i = 0; i < n; ++i) {
        if (!at_bound(i)) continue;
        const NAMEREF& name = ps->parm_names[i];
        fill_fixed_cell(parameter, kCellWidth, name.name, static_cast<int>(name.length));
        value = ps->parm_values[i];
        const BoundaryLm b =
            boundary_lm(gradient[i], information_inverse[pelox::packed_index(i, i)],
                        ps->sample_multiplier, objective);
        if (b.shown) {
            lm = b.lm;
            p = pelox::numeric::compute_chisq_upper_prob(b.lm, 1);
            change = b.change;
            new_value = value + b.change;
        } else {
            lm = p = change = new_value = missing_value();
        }
        t.row();
    }
    t.finish();
    return 0;
}

}  // namespace pelox::output
