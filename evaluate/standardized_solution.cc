// Standardized estimates and their delta-method variances (Bollen 1989,
// ch. 8; Sobel 1986 for the effects).
#include "evaluate/standardized_solution.h"

#include <cmath>
#include <new>

#include "core/host/host_bindings.h"
#include "core/memory/work_memory.h"
#include "evaluate/model_forms_eval.h"
#include "evaluate/ram_access.h"
#include "host/message_numbers.h"
#include "numeric/fp_guard.h"
#include "numeric/missing_value.h"
#include "packed_index.h"
#include "pelox_codes.h"

using pelox::core::host_emit_message;
using pelox::core::work_memory;
using pelox::core::WorkVector;

namespace pelox::evaluate {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// The form record is an untyped pointer, so it is cast only after internal_form says FORM_RAM. A
// null model or any other form gives nullptr, which callers use as the test for a RAM form.
const RAMFORM* ram_of(const STDSOLEVAL& ev) {
    return ev.model != nullptr && ev.model->internal_form == FORM_RAM
               ? static_cast<const RAMFORM*>(ev.model->form_record)
               : nullptr;
}
// The same check for FORM_PATTERN. A model matches at most one of the two helpers, and set_up
// rejects a model that matches neither.
const PATTERNFORM* pattern_of(const STDSOLEVAL& ev) {
    return ev.model != nullptr && ev.model->internal_form == FORM_PATTERN
               ? static_cast<const PATTERNFORM*>(ev.model->form_record)
               : nullptr;
}

// Reads the row-by-row copy made by set_up: the effect of endogenous column c on row r. There is
// no bounds check, and the array is filled only for a RAM form with want_effects, or with both
// want_se and want_variances.
double t_at(const STDSOLEVAL& ev, int r, int c) {
    return ev.total_effects[static_cast<size_t>(r) * ev.u + c];
}
double tg_at(const STDSOLEVAL& ev, int r, int k) {
    return ev.exo_total_effects[static_cast<size_t>(r) * ev.m + k];
}

// Evaluates the model's moments once at the current parameter values and keeps what standardize
// needs later: variances, error variances, total effects and covariances, each only if the want_
// flags ask for it.
int32_t set_up(STDSOLEVAL& ev) {
    ev.set_up_done = true;
    // Failure is assumed until the end, so each early return below leaves a state that standardize
    // refuses.
    ev.set_up_failed = true;
    ev.variances.clear();
    ev.error_variances.clear();
    ev.tiny_variance_count = 0;
    FORMSIZES s{};
    if (ev.model == nullptr || !form_sizes(ev.model->internal_form, ev.model->form_record, &s))
        return EVAL_NOT_EVALUABLE;
    ev.u = s.n_endo;
    ev.m = s.n_exo;
    const int u = ev.u, m = ev.m, n = u + m;
    // Packed lower triangle of order n. The extra element keeps the buffer from being empty when
    // the model has no variables.
    std::vector<double> moments(packed_size(n) + 1, 0.0);
    MOMENTDERIV md{};
    md.moments = moments.data();
    md.parameter_vector = const_cast<double*>(ev.parameter_values);
    RamWork work;
    if (const RAMFORM* f = ram_of(ev)) {
        // Masked, as the objective is evaluated: moments that overflow
        // (at start values typed 1e150 for 1.50) cannot be formed.
        int32_t rc = EVAL_OK;
        // The left operand runs the computation and the right one reads rc, so their order
        // matters: rc is still EVAL_OK before the lambda has run.
        if (pelox::numeric::overflows_masked([&] {
                rc = compute_ram_moments(*f, ev.model, md, false, kDefaultSingularity, &work);
            }) ||
            rc != EVAL_OK)
            return EVAL_NOT_EVALUABLE;
    } else if (const PATTERNFORM* p = pattern_of(ev)) {
        if (pelox::numeric::overflows_masked(
                [&] { fill_pattern_moments(*p, ev.model, md, false); }))
            return EVAL_NOT_EVALUABLE;
    } else {
        return EVAL_NOT_EVALUABLE;
    }
    const double* endo = moments.data();
    // The packed triangle splits into the endogenous triangle, an m × u block and the exogenous
    // triangle. With u = 2 and m = 1 that is 3 + 2 + 1 = 6 elements, the packed size of order 3.
    const double* cross = endo + packed_size(u);
    const double* exo = cross + static_cast<size_t>(m) * u;
    if (ev.want_variances) {
        // Endogenous variables take indices 0 to u − 1 and exogenous ones u to n − 1, the
        // numbering by which standardize looks up a row or column.
        ev.variances.assign(n, 0.0);
        for (int i = 0; i < u; ++i) ev.variances[i] = endo[packed_index(i, i)];
        for (int k = 0; k < m; ++k) ev.variances[u + k] = exo[packed_index(k, k)];
    }
    if (const RAMFORM* f = ram_of(ev)) {
        if (ev.want_effects || (ev.want_se && ev.want_variances)) {
            ev.total_effects.assign(static_cast<size_t>(u) * u, 0.0);
            ev.exo_total_effects.assign(static_cast<size_t>(u) * m, 0.0);
            // The work arrays hold these effects column by column; they are transposed here into
            // the row-by-row layout that t_at and tg_at read.
            for (int r = 0; r < u; ++r) {
                for (int c = 0; c < u; ++c)
                    ev.total_effects[static_cast<size_t>(r) * u + c] =
                        work.t[static_cast<size_t>(c) * u + r];
                for (int k = 0; k < m; ++k)
                    ev.exo_total_effects[static_cast<size_t>(r) * m + k] =
                        work.t_gamma[static_cast<size_t>(k) * u + r];
            }
        }
        // These covariances serve only the derivatives in implied_variance_derivatives, so they
        // are kept only when standard errors of scaled values can be asked for.
        if (ev.want_se && ev.want_variances) {
            ev.endo_cov.assign(endo, endo + packed_size(u));
            ev.endo_exo_cov.assign(static_cast<size_t>(u) * m, 0.0);
            for (int i = 0; i < u; ++i)
                for (int k = 0; k < m; ++k)
                    ev.endo_exo_cov[static_cast<size_t>(i) * m + k] =
                        cross[static_cast<size_t>(k) * u + i];
        }
        if (ev.want_variances) {
            ev.error_variances.assign(u, 0.0);
            for_each_element(*f, RAM_PDD, ev.parameter_values,
                             [&](int32_t, int32_t r, int32_t c, double v, double) {
                                 // Values are added, not assigned, so several entries on one
                                 // diagonal element sum up. The derivative for error variances
                                 // adds 1 for each matching entry in the same way.
                                 if (r == c && r < u) ev.error_variances[r] += v;
                             });
        }
    }
    ev.set_up_failed = false;
    // The set-up counts as successful without variances too: unscaled effects can still get
    // standard errors from the total effects.
    if (!ev.want_variances) return EVAL_OK;
    // The negated comparison also counts a NaN variance as tiny, since isgreaterequal is false for
    // NaN.
    for (double v : ev.variances)
        if (!std::isgreaterequal(v, kTinyVariance)) ++ev.tiny_variance_count;
    return EVAL_OK;
}

// The parameter of diagonal element r of a pattern form, or -1.
int32_t pattern_diagonal_parameter(const PATTERNFORM& f, int32_t r) {
    // Position of diagonal element r in a packed lower triangle, r(r + 1)/2 + r; for r = 2 it is
    // 5.
    const int32_t at = r * (r + 3) / 2;
    if (f.parm_cov_count <= 0) return -1;
    // A first row of −10000 marks a table indexed directly by packed position. Otherwise each
    // entry names its position in row and the table is searched, the first match winning.
    if (f.parm_cov_entries[0].row == -10000)
        return at < f.parm_cov_count ? f.parm_cov_entries[at].parm : -1;
    for (int32_t k = 0; k < f.parm_cov_count; ++k)
        if (f.parm_cov_entries[k].row == at) return f.parm_cov_entries[k].parm;
    return -1;
}

// Derivatives of the unstandardized effect of column c on row r.
void add_effect_derivatives(const STDSOLEVAL& ev, const RAMFORM& f, const STDSOLITEM& it, int r,
                            int c, double* g, int32_t* flag) {
    const int u = ev.u;
    // The part chooses the derivative: 0 gives the total effect, 1 only the direct coefficient,
    // and −1 the total less the direct one, since the direct term enters multiplied by q.
    const int q = it.effect_part;
    if (c < u) {
        // With T the total effects, a change in B(i, j) moves T(r, c) by T(r, i)·T(j, c). The flag
        // drops to 0 even where this product is zero; standardize raises it again if the whole
        // gradient vanishes.
        for_each_parm_entry(f, RAM_B, [&](int32_t th, int32_t i, int32_t j, double s) {
            if (q != 1) g[th] += s * t_at(ev, r, i) * t_at(ev, j, c);
            if (q != 0 && i == r && j == c) g[th] += s * q;
            *flag = 0;
        });
        return;
    }
    if (f.no_gamma) return;
    const int k = c - u;
    // An exogenous effect passes through B as well as through its own coefficients, so both lists
    // contribute. The direct part has no B term.
    if (q != 1)
        for_each_parm_entry(f, RAM_B, [&](int32_t th, int32_t i, int32_t j, double s) {
            g[th] += s * t_at(ev, r, i) * tg_at(ev, j, k);
            *flag = 0;
        });
    for_each_parm_entry(f, RAM_GAMMA, [&](int32_t th, int32_t i, int32_t kk, double s) {
        if (kk != k) return;
        if (q != 1) g[th] += s * t_at(ev, r, i);
        if (q != 0 && i == r) g[th] += s * q;
        *flag = 0;
    });
}

// Derivative of the variance of one side of the element into w.
void add_side_variance(const STDSOLEVAL& ev, const STDSOLITEM& it, int idx, bool error, double* w,
                       int32_t* flag) {
    // A RAM form derives the variance from all its matrices. In a pattern form the variance is
    // itself one element, so its derivative is 1 at its own parameter and nothing is added when
    // that element has none.
    if (ram_of(ev) != nullptr) {
        implied_variance_derivatives(flag, w, ev, idx, error);
    } else if (const PATTERNFORM* p = pattern_of(ev); p != nullptr && it.kind == STD_COVARIANCE) {
        const int32_t th = pattern_diagonal_parameter(*p, idx);
        if (th >= 0 && th < ev.n_parameters) {
            w[th] += 1.0;
            *flag = 0;
        }
    }
}

// Scales one estimate and, if asked, finds its variance by the delta method. The flag ends at 0
// only when the variance depends on some parameter. Returns 1 where no value can be formed,
// kStandardizeNoMemory when work space runs out, else 0.
int32_t standardize(int32_t* flag, const STDSOLEVAL& ev, STDSOLITEM& it) {
    *flag = 1;
    const bool scaled = it.kind == STD_PATH || it.kind == STD_COVARIANCE || it.kind == STD_EFFECT;
    if (!ev.set_up_done || ev.set_up_failed) {
        if (scaled) it.std_value = pelox::numeric::ordinary_missing();
        return 1;
    }
    const RAMFORM* f = ram_of(ev);
    int r = it.row, c = it.column;
    if (f != nullptr) {
        // Error variables are numbered after all u + m others. With u = 3 and m = 2, error row 6
        // becomes 1, and only then does the reordering below apply, as it expects an index within
        // the endogenous block.
        if (it.row_is_error) r -= ev.u + ev.m;
        if (it.column_is_error) c -= ev.u + ev.m;
        if (f->recursive && f->endo_order != nullptr) {
            if (r >= 0 && r < ev.u) r = f->endo_order[r];
            if (c >= 0 && c < ev.u) c = f->endo_order[c];
        }
    }
    // An index outside the stored variances reads as 0 instead of running past the array, as
    // happens when set_up kept no variances.
    auto variance_of = [&](int idx, bool error) {
        const std::vector<double>& v = error ? ev.error_variances : ev.variances;
        return idx >= 0 && idx < static_cast<int>(v.size()) ? v[idx] : 0.0;
    };
    double o = 0.0, v = 0.0, h = 1.0, l = 0.0;
    if (scaled) {
        o = variance_of(r, it.row_is_error);
        v = variance_of(c, it.column_is_error);
        // Both variances must pass before any division; the negated tests send NaN to the missing
        // value too.
        if (!std::isgreaterequal(o, kTinyVariance) || !std::isgreaterequal(v, kTinyVariance)) {
            it.std_value = pelox::numeric::ordinary_missing();
            return 1;
        }
        // With o = 4 and v = 9 a covariance of 3 is multiplied by 1/6 to give 0.5, and a path of
        // 0.4 by √(9/4) = 1.5 to give 0.6. Separate roots keep the product o·v from overflowing.
        h = it.kind == STD_COVARIANCE ? 1.0 / (std::sqrt(o) * std::sqrt(v)) : std::sqrt(v / o);
        l = it.std_value = h * it.estimate;
    }
    // The standardized value is already stored here, so without standard errors the call still
    // succeeds, leaving the flag at 1 and std_variance untouched.
    if (!ev.want_se || ev.estimate_cov == nullptr) return 0;
    const int n = ev.n_parameters;
    // g is the gradient of the standardized value; size the sum of the
    // magnitudes of the terms that made each of its entries.
    WorkVector<double> g(work_memory()), w(work_memory()), size(work_memory());
    WorkVector<int> nonzero(work_memory());
    try {
        g.assign(static_cast<size_t>(n), 0.0);
        w.assign(static_cast<size_t>(n), 0.0);
        size.assign(static_cast<size_t>(n), 0.0);
        nonzero.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        return kStandardizeNoMemory;
    }
    if (it.kind == STD_PATH || it.kind == STD_COVARIANCE) {
        // A negative parameter index contributes no term of its own, yet the standardized value
        // may still vary through the variances that scale it.
        if (it.parameter >= 0 && it.parameter < n) {
            g[it.parameter] += h;
            *flag = 0;
        }
    } else if (f != nullptr && r >= 0 && r < ev.u && c >= 0 && c < ev.u + ev.m) {
        // This gives the gradient of the raw effect. STD_EFFECT multiplies it by h, while
        // STD_EFFECT_SE keeps it unscaled and skips the variance terms below.
        add_effect_derivatives(ev, *f, it, r, c, g.data(), flag);
        if (it.kind == STD_EFFECT)
            for (double& x : g) x *= h;
    }
    // Taken after the scaling by h, so that size and g are in the same units when they are
    // compared.
    for (int i = 0; i < n; ++i) size[i] = std::fabs(g[i]);
    if (scaled) {
        auto add_side = [&](double factor) {
            for (int i = 0; i < n; ++i) {
                const double term = factor * w[i];
                g[i] += term;
                size[i] += std::fabs(term);
            }
        };
        add_side_variance(ev, it, r, it.row_is_error, w.data(), flag);
        // From l = h·estimate, the row variance contributes −l/(2o) times its derivative. For the
        // path above, l = 0.6 and o = 4 give −0.075.
        add_side(-l / (2.0 * o));
        // The derivative routines add into w, so the row's terms must be cleared before the
        // column's are formed.
        std::fill(w.begin(), w.end(), 0.0);
        add_side_variance(ev, it, c, it.column_is_error, w.data(), flag);
        // The column variance divides a covariance but multiplies a path or effect, hence the
        // change of sign: with v = 9, l = 0.5 gives about −0.028 for the covariance and l = 0.6
        // about +0.033 for the path.
        add_side(it.kind == STD_COVARIANCE ? -l / (2.0 * v) : l / (2.0 * v));
    }
    double var = 0.0;
    if (*flag == 0) {
        // Terms that cancel (the standardized variance of an exogenous
        // variable, 1 whatever its variance) leave rounding behind; it is
        // judged against the terms' own size, which scales with the
        // parameter's units as the derivative does.
        bool any = false;
        // For an exogenous variance of 4 the terms are 0.25 − 0.125 − 0.125 = 0 with size 0.5, so
        // the entry does not count. The strict comparison also rejects an entry whose terms are
        // all zero.
        for (int i = 0; i < n; ++i)
            if (std::isgreater(std::fabs(g[i]), kNoDerivative * size[i])) any = true;
        if (!any) {
            *flag = 1;
        } else {
            // g'Cg over the few parameters an estimate depends on (a
            // loading, the variances beside it): the sum is the one over
            // every parameter, in the same order, without its zero terms,
            // where the whole form cost O(n^2) for each printed estimate.
            const double* C = ev.estimate_cov;
            int count = 0;
            for (int i = 0; i < n; ++i)
                if (g[i] != 0.0) nonzero[count++] = i;
            // Indices in nonzero ascend, so the lower triangle suffices and each off-diagonal
            // product is doubled. For g = (2, 0, 1), C00 = 1, C20 = 0.5 and C22 = 4, the steps add
            // 4 and 6, giving 10.
            for (int a = 0; a < count; ++a) {
                const int i = nonzero[a];
                double row = 0.0;
                for (int b = 0; b < a; ++b) row += C[packed_index(i, nonzero[b])] * g[nonzero[b]];
                var += g[i] * (C[packed_index(i, i)] * g[i] + 2.0 * row);
            }
        }
    }
    it.std_variance = var;
    return 0;
}

}  // namespace

const char* std_sol_kind_name(int32_t kind) {
    switch (kind) {
        case STD_PATH:
            return "path coefficient";
        case STD_COVARIANCE:
            return "covariance";
        case STD_EFFECT_SE:
            return "effect (standard error only)";
        case STD_EFFECT:
            return "standardized effect";
        default:
            return "unknown kind";
    }
}

const char* std_sol_mode_name(int32_t mode) {
    switch (mode) {
        case STD_MODE_SET_UP:
            return "set up";
        case STD_MODE_FREE:
            return "free";
        case STD_MODE_STANDARDIZE:
            return "standardize";
        default:
            return "no operation";
    }
}

// Adds the derivatives of one variance into w, which the caller must have zeroed. With error set,
// a is an error variable's index; otherwise it counts endogenous variables first, then exogenous.
// The flag is only ever lowered to 0 here.
void implied_variance_derivatives(int32_t* flag, double* w, const STDSOLEVAL& ev, int32_t a,
                                  bool error) {
    const RAMFORM* f = ram_of(ev);
    if (f == nullptr) return;
    const int u = ev.u;
    if (error) {
        for_each_parm_entry(*f, RAM_PDD, [&](int32_t th, int32_t i, int32_t j, double) {
            if (i == a && j == a) w[th] += 1.0, *flag = 0;
        });
        return;
    }
    // An exogenous variance is a model element itself, so only parameters on that diagonal element
    // have a derivative, and it is 1.
    if (a >= u) {
        const int k = a - u;
        for_each_parm_entry(*f, RAM_PII, [&](int32_t th, int32_t i, int32_t j, double) {
            if (i == k && j == k) w[th] += 1.0, *flag = 0;
        });
        return;
    }
    auto s_uu = [&](int i, int j) { return ev.endo_cov[packed_index(i, j)]; };
    auto s_um = [&](int i, int k) { return ev.endo_exo_cov[static_cast<size_t>(i) * ev.m + k]; };
    // The variance is quadratic in the effects, so a coefficient changes it through both factors
    // alike, hence the 2. This needs the covariances that set_up keeps only under want_se with
    // want_variances.
    for_each_parm_entry(*f, RAM_B, [&](int32_t th, int32_t i, int32_t j, double s) {
        w[th] += 2.0 * s * t_at(ev, a, i) * s_uu(j, a);
        *flag = 0;
    });
    for_each_parm_entry(*f, RAM_GAMMA, [&](int32_t th, int32_t i, int32_t k, double s) {
        w[th] += 2.0 * s * t_at(ev, a, i) * s_um(a, k);
        *flag = 0;
    });
    for_each_parm_entry(*f, RAM_PDD, [&](int32_t th, int32_t i, int32_t j, double) {
        // An off-diagonal entry stands for both (i, j) and (j, i), so it counts twice; a diagonal
        // one counts once.
        w[th] += (i == j ? 1.0 : 2.0) * t_at(ev, a, i) * t_at(ev, a, j);
        *flag = 0;
    });
    // The remaining terms act through the exogenous total effects, so they do not apply without
    // gamma.
    if (f->no_gamma) return;
    for_each_parm_entry(*f, RAM_PID, [&](int32_t th, int32_t k, int32_t i, double) {
        w[th] += 2.0 * t_at(ev, a, i) * tg_at(ev, a, k);
        *flag = 0;
    });
    for_each_parm_entry(*f, RAM_PII, [&](int32_t th, int32_t k, int32_t l, double) {
        w[th] += (k == l ? 1.0 : 2.0) * tg_at(ev, a, k) * tg_at(ev, a, l);
        *flag = 0;
    });
}

int32_t evaluate_standardized_solution(int32_t* flag, STDSOLEVAL& ev, int32_t mode,
                                       STDSOLITEM* item) {
    switch (mode) {
        case STD_MODE_SET_UP:
            return set_up(ev);
        case STD_MODE_FREE:
            ev.total_effects = {};
            ev.exo_total_effects = {};
            ev.endo_cov = {};
            ev.endo_exo_cov = {};
            ev.variances = {};
            ev.error_variances = {};
            // With this flag down, standardize refuses to work on the emptied arrays until set_up
            // runs again.
            ev.set_up_done = false;
            return 0;
        case STD_MODE_STANDARDIZE: {
            int32_t local = 1;
            // Callers may omit the flag; standardize writes through it unconditionally, so a local
            // one stands in. A null item returns 1 before the flag is written.
            if (flag == nullptr) flag = &local;
            if (item == nullptr) return 1;
            return standardize(flag, ev, *item);
        }
        default:
            return 0;
    }
}

// Emits one message with the number of variances that the last set_up found below kTinyVariance or
// NaN, and nothing when there were none.
void report_tiny_variances(const STDSOLEVAL& ev) {
    if (ev.tiny_variance_count <= 0 || ev.model == nullptr) return;
    const char* title = ev.model->display_name != nullptr ? ev.model->display_name : "";
    host_emit_message(msg::kCatalogue, msg::kTinyVariances, ev.model->display_name_length, title,
                      ev.tiny_variance_count);
}

}  // namespace pelox::evaluate
