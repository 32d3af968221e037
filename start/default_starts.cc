// Default start values for what the other methods left without one, the
// scaling of variance start values, and the move of start values into
// their bounds.
#include <algorithm>
#include <cmath>
#include <vector>

#include "constraints.h"
#include "core/data/missing.h"
#include "model_forms.h"
#include "numeric/random_numbers.h"
#include "packed_index.h"
#include "proc_options.h"
#include "start/cosan_mean_starts.h"
#include "start/cosan_starts.h"
#include "start/cosan_units.h"
#include "start/entry_units.h"
#include "start/initial_estimates.h"
#include "start/objective_ladder.h"
#include "start/start_support.h"

namespace pelox::start {

using namespace startwork;

namespace {

constexpr double kCovarianceScale = 100.0;  // variances of covariance analyses
constexpr double kCorrelationScale = 10.0;  // variances of correlation analyses
constexpr double kSmallestScale = 1e-8;
// The defaults of a COSAN form's variances are tried smaller by factors of
// this, at most kDefaultVarianceRungs - 1 times (down to 4^-7 of them).
constexpr double kDefaultVarianceStep = 4.0;
constexpr int kDefaultVarianceRungs = 8;
// Both relative to the size of the value and the bound it crosses.
constexpr double kBoundSlack = 1e-12;  // values this close to a bound stay
constexpr double kBoundStep = 0.02;    // how far inside a bound a value moves

// The start-value constant of the PROC statement.
double start_constant(PROCSTATE* ps) {
    if (ps->options == nullptr || ps->options->values == nullptr) return 0.5;
    const double v = ps->options->values[procopt::kSlotStart].value.number;
    return is_missing(v) ? 0.5 : v;
}

bool variance_block(int32_t block) { return block == RAM_PDD || block == RAM_PII; }

// Whether a pattern-form covariance entry sits on the diagonal.
bool pattern_diagonal(const PATTERNFORM& f, int32_t e) {
    int32_t r = 0, c = 0;
    pattern_entry_position(f, e, &r, &c);
    return r == c;
}

}  // namespace

double model_variance_scale(const MODELREC*) {
    // No statement of this build carries a variance-scale option.
    return missing_value();
}

void set_default_entry_starts(PROCSTATE* ps, MODELREC* model, double* working, double scale) {
    const bool given = !is_missing(scale);
    if (!given) scale = model->covariance_analysis ? kCovarianceScale : kCorrelationScale;
    auto draw = [&](bool diagonal_variance) {
        double v =
            ps->seed != 0 ? pelox::numeric::draw_random_uniform(&ps->seed) : start_constant(ps);
        if (diagonal_variance) v = given ? (std::fabs(v) + 1.0) * scale : std::fabs(v) * scale;
        return v;
    };
    // Each default is in the units the data give its entry, so that the
    // defaults are where the unit-scale defaults are in the data's units
    // (a covariance of 0.5 between variables of variance 1e-4 made the
    // start matrix not positive definite).
    if (model->internal_form == FORM_RAM) {
        RAMFORM& f = *static_cast<RAMFORM*>(model->form_record);
        std::vector<int32_t> positions(static_cast<size_t>(variable_count(f)));
        fill_position_map(f, positions.data());
        const std::vector<std::vector<double>> units = ram_entry_units(
            f, positions.data(), observed_deviations(*model, variable_count(f), positions.data()));
        const int32_t last = model->mean_structure ? RAM_WI : RAM_PID;
        for (int32_t block = 0; block <= last; ++block) {
            const SPARSEBLOCK& b = ram_block(f, block);
            double* starts = f.entry_starts[block];
            if (starts == nullptr) continue;
            for (int32_t e = 0; e < b.parm_count; ++e) {
                const PARMENTRY& pe = b.parm_entries[e];
                if (!is_missing(working[pe.parm])) continue;
                starts[e] = draw(variance_block(block) && pe.row == pe.column) * units[block][e];
            }
        }
    } else if (model->internal_form == FORM_COSAN) {
        COSANSPEC& f = *static_cast<COSANSPEC*>(model->form_record);
        set_cosan_default_starts(f, working, ps->parm_count,
                                 cosan_entry_units(f, cosan_observed_sd(*model, f)), draw);
        // The mean vectors then take the observed means less the other
        // terms' share, as the intercepts of the other languages do: at
        // their defaults they started in the size of a deviation at any
        // origin, and a fit of data far from 0 stopped far from its minimum.
        set_cosan_mean_starts(f, *model, working, ps->parm_count, ps->indep_parm_count);
    } else if (model->internal_form == FORM_PATTERN) {
        // The pattern form keeps no proposal arrays: the defaults of a
        // parameter's entries are averaged here, as the transfer would.
        const PATTERNFORM& f = *static_cast<const PATTERNFORM*>(model->form_record);
        const std::vector<double> units = pattern_entry_units(
            f, observed_deviations(*model, f.variable_count, nullptr), model->mean_structure);
        std::vector<double> sums(static_cast<size_t>(ps->parm_count), 0.0);
        std::vector<int> counts(sums.size(), 0);
        for (int32_t e = 0; e < f.parm_cov_count; ++e) {
            const int32_t p = f.parm_cov_entries[e].parm;
            if (p < 0 || p >= ps->parm_count || !is_missing(working[p])) continue;
            sums[p] += draw(pattern_diagonal(f, e)) * units[e];
            counts[p] += 1;
        }
        if (model->mean_structure) {
            for (int32_t e = 0; e < f.parm_mean_count; ++e) {
                const int32_t p = f.parm_mean_entries[e].parm;
                if (p < 0 || p >= ps->parm_count || !is_missing(working[p])) continue;
                sums[p] += draw(false) * units[f.parm_cov_count + e];
                counts[p] += 1;
            }
        }
        for (int32_t p = 0; p < ps->parm_count; ++p)
            if (counts[p] > 0) working[p] = sums[p] / counts[p];
    }
}

void settle_default_cosan_variances(PROCSTATE* ps, const std::vector<uint8_t>& defaulted) {
    double* values = ps->parm_values;
    std::vector<int32_t> parms;
    std::vector<uint8_t> taken(static_cast<size_t>(ps->parm_count), 0);
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        const MODELREC& m = ps->models[mi];
        if (!model_in_use(m) || m.form_record == nullptr || m.internal_form != FORM_COSAN) continue;
        for_each_cosan_variance(*static_cast<const COSANSPEC*>(m.form_record),
                                [&](const PARMENTRY& pe, int32_t, int32_t) {
                                    const int32_t k = pe.parm;
                                    if (k < 0 || k >= ps->indep_parm_count || taken[k] ||
                                        k >= static_cast<int32_t>(defaulted.size()) ||
                                        !defaulted[k] || is_missing(values[k]))
                                        return;
                                    taken[k] = 1;
                                    parms.push_back(k);
                                });
    }
    if (parms.empty()) return;
    std::vector<double> base;
    for (int32_t k : parms) base.push_back(values[k]);
    descend_objective_ladder(
        [&](int rung) {
            const double factor = std::pow(kDefaultVarianceStep, -rung);
            for (size_t i = 0; i < parms.size(); ++i) values[parms[i]] = base[i] * factor;
            rerun_dependents();
            return true;
        },
        kDefaultVarianceRungs);
}

void scale_model_variance_starts(const MODELREC* model, double e, const uint8_t* selection,
                                 uint8_t* scaled, double* values, int32_t parm_count) {
    const double s = std::fabs(e) < kSmallestScale ? kSmallestScale : e;
    auto scale_one = [&](int32_t p) {
        if (p < 0 || p >= parm_count || scaled[p] || is_missing(values[p])) return;
        if (selection != nullptr && selection[p] == 0) return;
        values[p] = (std::fabs(values[p]) + 1.0) * s;
        scaled[p] = 1;
    };
    if (model->internal_form == FORM_RAM) {
        const RAMFORM& f = *static_cast<const RAMFORM*>(model->form_record);
        for (int32_t block : {RAM_PDD, RAM_PII}) {
            const SPARSEBLOCK& b = ram_block(f, block);
            for (int32_t k = 0; k < b.parm_count; ++k)
                if (b.parm_entries[k].row == b.parm_entries[k].column)
                    scale_one(b.parm_entries[k].parm);
        }
    } else if (model->internal_form == FORM_PATTERN) {
        const PATTERNFORM& f = *static_cast<const PATTERNFORM*>(model->form_record);
        for (int32_t k = 0; k < f.parm_cov_count; ++k)
            if (pattern_diagonal(f, k)) scale_one(f.parm_cov_entries[k].parm);
    } else if (model->internal_form == FORM_COSAN) {
        for_each_cosan_variance(*static_cast<const COSANSPEC*>(model->form_record),
                                [&](const PARMENTRY& p, int32_t, int32_t) { scale_one(p.parm); });
    }
}

void scale_variance_starts(PROCSTATE* ps, const uint8_t* selection) {
    std::vector<uint8_t> scaled(static_cast<size_t>(ps->parm_count), 0);
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        const MODELREC& m = ps->models[mi];
        if (!model_in_use(m) || m.form_record == nullptr) continue;
        const double e = model_variance_scale(&m);
        if (is_missing(e)) continue;
        scale_model_variance_starts(&m, e, selection, scaled.data(), ps->parm_values,
                                    ps->parm_count);
    }
}

// The slack and the step are taken in the size of the value and of the
// bound it crosses, the only sizes a start value has here: a bound on a
// variance of 7e-5 (one of 0.7 in units a hundredth of the usual) moved a
// value below it to 0.02, hundreds of times the variance, and the fit
// started far from where the same fit in the data's own units does.
double adjust_into_bounds(double v, double lower, double upper) {
    if (is_missing(v) || is_missing(lower) || is_missing(upper)) return v;
    if (v < lower) {
        const double size = std::max(std::fabs(v), std::fabs(lower));
        if (v < lower - kBoundSlack * size) {
            const double step = kBoundStep * size;
            return upper >= kUnbounded ? lower + step
                                       : lower + std::min(step, (upper - lower) / 100.0);
        }
    }
    if (v > upper) {
        const double size = std::max(std::fabs(v), std::fabs(upper));
        if (v > upper + kBoundSlack * size) {
            const double step = kBoundStep * size;
            return lower <= -kUnbounded ? upper - step
                                        : upper - std::min(step, (upper - lower) / 100.0);
        }
    }
    return v;
}

}  // namespace pelox::start
