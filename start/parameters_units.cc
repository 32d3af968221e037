// Default values of PARAMETERS names in the data's units.
#include "start/parameters_units.h"

#include <algorithm>
#include <cmath>

#include "core/data/missing.h"
#include "evaluate/program_dependents.h"
#include "model_forms.h"
#include "modelrec.h"
#include "packed_index.h"
#include "start/entry_units.h"
#include "start/initial_estimates.h"
#include "start/start_support.h"
#include "start/unit_scale.h"

namespace pelox::start {

using namespace startwork;

namespace {

// The ridge that picks the least change along directions the entries leave
// free, relative to the largest diagonal of the normal equations.
constexpr double kFreeDirectionRidge = 1e-10;
// Pivot tolerance of the equilibrated normal equations.
constexpr double kPivotTolerance = 1e-14;
constexpr int kRefinementRounds = 3;

// A model entry's parameter and the size of its moment in the data.
struct SizedEntry {
    int32_t parm;
    double size;
};

std::vector<SizedEntry> sized_entries(const PROCSTATE* ps) {
    std::vector<SizedEntry> out;
    auto add = [&](int32_t parm, double size) {
        if (parm >= 0 && parm < ps->parm_count && std::isfinite(size) && size > 0.0)
            out.push_back({parm, size});
    };
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        const MODELREC& m = ps->models[mi];
        if (!model_in_use(m) || m.form_record == nullptr) continue;
        if (m.internal_form == FORM_RAM) {
            const RAMFORM& f = *static_cast<const RAMFORM*>(m.form_record);
            std::vector<int32_t> positions(static_cast<size_t>(variable_count(f)));
            fill_position_map(f, positions.data());
            const std::vector<std::vector<double>> units = ram_entry_units(
                f, positions.data(), observed_deviations(m, variable_count(f), positions.data()));
            const int32_t last = m.mean_structure ? RAM_WI : RAM_PID;
            for (int32_t block = 0; block <= last; ++block) {
                const SPARSEBLOCK& b = ram_block(f, block);
                for (int32_t e = 0; e < b.parm_count; ++e)
                    add(b.parm_entries[e].parm, units[block][e]);
            }
        } else if (m.internal_form == FORM_PATTERN) {
            const PATTERNFORM& f = *static_cast<const PATTERNFORM*>(m.form_record);
            const std::vector<double> units = pattern_entry_units(
                f, observed_deviations(m, f.variable_count, nullptr), m.mean_structure);
            for (int32_t e = 0; e < f.parm_cov_count; ++e)
                add(f.parm_cov_entries[e].parm, units[e]);
            if (m.mean_structure)
                for (int32_t e = 0; e < f.parm_mean_count; ++e)
                    add(f.parm_mean_entries[e].parm, units[f.parm_cov_count + e]);
        }
    }
    return out;
}

// The equations of the fit: per entry, the elasticities of its value in the
// rescaled parameters, and the log of its size.
struct UnitEquations {
    std::vector<double> a;  // rows x cols, row-major
    std::vector<double> r;
    std::vector<int32_t> parms;  // the entry's parameter, per row
    int32_t rows = 0;
};

// The least-squares solution of the equations with the least norm along
// the directions they leave free: the normal equations with a ridge, and
// rounds of refinement that take the ridge's pull off the determined
// directions (each round leaves its share kFreeDirectionRidge of the
// error), so that the solution follows the data's units to rounding.
bool least_change_solution(const UnitEquations& eq, int32_t m, std::vector<double>* alpha) {
    std::vector<double> square(static_cast<size_t>(packed_size(m))), rhs(static_cast<size_t>(m));
    std::vector<double> residual = eq.r;
    alpha->assign(static_cast<size_t>(m), 0.0);
    for (int round = 0; round < kRefinementRounds; ++round) {
        normal_equations(eq.a.data(), m, eq.rows, m, residual.data(), square.data(), rhs.data());
        double largest = 0.0;
        for (int32_t c = 0; c < m; ++c) largest = std::max(largest, square[packed_index(c, c)]);
        if (!std::isfinite(largest) || !(largest > 0.0)) return false;
        for (int32_t c = 0; c < m; ++c) square[packed_index(c, c)] += kFreeDirectionRidge * largest;
        if (solve_spd_equilibrated(m, kPivotTolerance, square.data(), rhs.data()) !=
            SpdSolve::kSolved)
            return false;
        for (int32_t c = 0; c < m; ++c) (*alpha)[c] += rhs[c];
        for (int32_t q = 0; q < eq.rows; ++q) {
            double fitted = 0.0;
            for (int32_t c = 0; c < m; ++c)
                fitted += eq.a[static_cast<size_t>(q) * m + c] * (*alpha)[c];
            residual[q] = eq.r[q] - fitted;
        }
    }
    return true;
}

}  // namespace

void scale_parameters_defaults(PROCSTATE* ps, const std::vector<uint8_t>& defaulted) {
    const int32_t ni = ps->indep_parm_count, n = ps->parm_count;
    std::vector<int32_t> cols, col_of(static_cast<size_t>(n), -1);
    for (int32_t k = 0; k < ni && k < static_cast<int32_t>(defaulted.size()); ++k) {
        if (defaulted[k] == 0 || is_missing(ps->parm_values[k]) || ps->parm_values[k] == 0.0)
            continue;
        col_of[k] = static_cast<int32_t>(cols.size());
        cols.push_back(k);
    }
    if (cols.empty()) return;
    const std::vector<SizedEntry> entries = sized_entries(ps);
    if (entries.empty()) return;
    std::vector<double> jacobian(static_cast<size_t>(n - ni) * static_cast<size_t>(ni), 0.0);
    if (n > ni && !pelox::evaluate::dependent_jacobian_quietly(ps, jacobian.data())) return;
    const std::vector<double> before(ps->parm_values, ps->parm_values + n);

    const int32_t m = static_cast<int32_t>(cols.size());
    UnitEquations eq;
    std::vector<double> row(static_cast<size_t>(m));
    for (const SizedEntry& e : entries) {
        std::fill(row.begin(), row.end(), 0.0);
        bool reached = false;
        if (e.parm < ni) {
            if (col_of[e.parm] < 0) continue;
            row[col_of[e.parm]] = 1.0;
            reached = true;
        } else {
            const double d = before[e.parm];
            if (!std::isfinite(d) || d == 0.0) continue;
            const double* jr = jacobian.data() + static_cast<size_t>(e.parm - ni) * ni;
            for (int32_t c = 0; c < m; ++c) {
                row[c] = before[cols[c]] * jr[cols[c]] / d;
                reached = reached || row[c] != 0.0;
            }
        }
        if (!reached) continue;
        eq.a.insert(eq.a.end(), row.begin(), row.end());
        eq.r.push_back(std::log(e.size));
        eq.parms.push_back(e.parm);
        ++eq.rows;
    }
    if (eq.rows == 0) return;
    std::vector<double> alpha;
    if (!least_change_solution(eq, m, &alpha)) return;
    for (int32_t c = 0; c < m; ++c) {
        const double v = before[cols[c]] * std::exp(alpha[c]);
        if (!std::isfinite(v) || v == 0.0) return;
        ps->parm_values[cols[c]] = v;
    }
    rerun_dependents();
    // Kept where every entry has come to its size: the statements scale as
    // products and sums of like terms do.
    bool fits = true;
    for (int32_t q = 0; q < eq.rows && fits; ++q) {
        const double now = ps->parm_values[eq.parms[q]], then = before[eq.parms[q]];
        fits = std::isfinite(now) && now != 0.0 && (now > 0.0) == (then > 0.0) &&
               std::fabs(std::log(std::fabs(now / then)) - eq.r[q]) <= kParameterUnitsFit;
    }
    if (fits) return;
    std::copy(before.begin(), before.end(), ps->parm_values);
    rerun_dependents();
}

}  // namespace pelox::start
