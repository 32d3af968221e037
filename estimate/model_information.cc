// The model-information block of the fit vectors and the chi-square:
// counts of observations, variables, moments, parameters and active
// constraints, the baseline fit, the fit value, the chi-square with its
// correction, the degrees of freedom and each group's share.
#include <algorithm>
#include <cmath>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "estimate/fit_indices.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "numeric/gamma_chisq.h"
#include "numeric/machine_constants.h"
#include "packed_index.h"
#include "pelox_codes.h"

using pelox::core::find_name_in_list;
using pelox::core::host_emit_message;

namespace pelox::estimate {

namespace {

constexpr double kZeroFimlChisq = 1e-6;
constexpr double kBaselineCheckTol = 1e-6;
constexpr int32_t kDroppedRow = -10000;
constexpr int32_t kActiveInequality = 1;

// Q(x, floor(d)) for d > 0 and x present, else missing.
double upper_prob(double x, double d) {
    if (is_missing(x) || is_missing(d) || !std::isgreater(d, 0.0) || !std::isless(d, 2e9))
        return missing_value();
    return pelox::numeric::compute_chisq_upper_prob(x, static_cast<int>(std::floor(d)));
}

double add_or_missing(double sum, double term) {
    return is_missing(sum) || is_missing(term) ? missing_value() : sum + term;
}

}  // namespace

void mark_model_parameters(int32_t* usage, int32_t q, const MODELREC* model) {
    if (model == nullptr) return;
    const PARMUSE& u = model->parm_use;
    auto in_set = [&](int set, int i) { return u.maps[set] != nullptr && u.maps[set][i] >= 0; };
    // The maps cover the model's parameters; a map is only read where its set has members.
    const int counts[PSET_COUNT] = {u.endo_mean_count, u.exo_mean_count, u.endo_cov_count,
                                    u.cross_cov_count, u.exo_cov_count};
    for (int32_t i = 0; i < q; ++i) {
        bool cov = false, mean = false;
        for (int set : {PSET_ENDO_COV, PSET_CROSS_COV, PSET_EXO_COV})
            cov |= counts[set] > 0 && in_set(set, i);
        for (int set : {PSET_ENDO_MEAN, PSET_EXO_MEAN}) mean |= counts[set] > 0 && in_set(set, i);
        if (cov)
            usage[i] = 1;
        else if (mean && usage[i] != 1)
            usage[i] = 2;
    }
}

namespace {

// The vectors of one call: the overall one, and one per group when there
// are several; with one vector the groups write into the overall one.
struct FitVectors {
    std::vector<FITVECTOR>& all;
    bool several;
    FITVECTOR& overall() { return all[0]; }
    FITVECTOR& group(int g) { return several ? all[g + 1] : all[0]; }
};

// Sums over the groups.
struct GroupSums {
    double moments = 0.0;         // M
    double observations = 0.0;    // N
    double incomplete = 0.0;      // m, observations with missing values
    double baseline_df = 0.0;     // sum of p_g (p_g - 1) / 2
    double baseline_chisq = 0.0;  // sum of n_g F0_g, missing once a group's is
    // FIML: the sum of (n_g + m_g) F0_g, and whether a group's baseline
    // chi-square is missing.
    double baseline_loglike = 0.0;
    bool baseline_chisq_missing = false;
};

// Whether a FIML group's saturated fit gives the reference of its
// chi-squares.
bool fiml_saturated_usable(const FitGroup& group, const FitFlags& flags) {
    return flags.saturated_usable && !is_missing(group.saturated_value) &&
           !std::isnan(group.saturated_value);
}

// A FIML group's chi-square against its saturated fit, (n_g + m_g)(F_g -
// F_sat,g), of values in the group's reference units: missing without
// either.
double fiml_group_chisq(const FitGroup& group, const FitFlags& flags, double value) {
    if (is_missing(value) || std::isnan(value) || !fiml_saturated_usable(group, flags))
        return missing_value();
    return (group.weight_count + group.incomplete) * (value - group.saturated_value);
}

// A FIML group's saturated and baseline values: -2 ln L of each, and the
// baseline chi-square (n_g + m_g)(F0_g - F_sat,g), of the values in the
// group's reference units (the reported ones add units_value).
void fill_fiml_group_baseline(const FitGroup& group, const FitFlags& flags, FITVECTOR& v,
                              GroupSums& sums) {
    const double count = group.weight_count + group.incomplete;
    const bool saturated = fiml_saturated_usable(group, flags);
    const double saturated_value = group.saturated_value + group.units_value;
    v.slot[FIT_SATFUNC] = saturated ? saturated_value : missing_value();
    v.slot[FIT_SATLOGLIKE] = saturated ? count * saturated_value : missing_value();
    const bool baseline = flags.baseline_usable && !is_missing(group.baseline_value) &&
                          !std::isnan(group.baseline_value);
    if (!baseline) {
        v.slot[FIT_BASEFUNC] = v.slot[FIT_BASELOGLIKE] = v.slot[FIT_BASECHISQ] = missing_value();
        sums.baseline_chisq_missing = true;
        return;
    }
    const double baseline_value = group.baseline_value + group.units_value;
    v.slot[FIT_BASEFUNC] = baseline_value;
    v.slot[FIT_BASELOGLIKE] = count * baseline_value;
    sums.baseline_loglike += count * baseline_value;
    if (!saturated) {
        v.slot[FIT_BASECHISQ] = missing_value();
        sums.baseline_chisq_missing = true;
        return;
    }
    v.slot[FIT_BASECHISQ] = fiml_group_chisq(group, flags, group.baseline_value);
    sums.baseline_chisq += v.slot[FIT_BASECHISQ];
}

// Each group's counts and, unless the baseline is given, its baseline fit.
// The saturated and baseline values of full-information fits come with
// those fits; without them the slots stay missing.
GroupSums fill_group_counts_and_baselines(FitInputs& in, const FitFlags& flags,
                                          FitVectors& vectors) {
    GroupSums sums;
    const int method = flags.effective_method;
    for (int g = 0; g < static_cast<int>(in.groups.size()); ++g) {
        FitGroup& group = in.groups[g];
        FITVECTOR& v = vectors.group(g);
        const int nvar = group.p;
        v.slot[FIT_NVAR] = nvar;
        v.slot[FIT_NMOMENTS] = pelox::packed_size(nvar) + (group.means ? nvar : 0);
        sums.moments += v.slot[FIT_NMOMENTS];
        sums.observations += group.nobs;
        sums.incomplete += group.incomplete;
        v.slot[FIT_NOBS] = group.nobs;
        v.slot[FIT_NIOBS] = group.incomplete;
        v.slot[FIT_BASEDF] = nvar * (nvar - 1) / 2;
        sums.baseline_df += v.slot[FIT_BASEDF];
        v.slot[FIT_BASESTATUS] = flags.baseline_usable ? 1 : -1;
        v.slot[FIT_SATSTATUS] = 0;
        if (in.baseline_given) continue;
        if (flags.fiml || flags.lsfiml) {
            v.slot[FIT_SATSTATUS] = in.saturated_status;
            if (flags.fiml) fill_fiml_group_baseline(group, flags, v, sums);
            continue;
        }
        std::vector<double> s_aug(group.s);
        if (group.means) s_aug.insert(s_aug.end(), group.s_means.begin(), group.s_means.end());
        const double baseline_value = compute_baseline_fit_value(
            method, method == METHOD_GLS && group.input_weight, s_aug.data(),
            group.w.empty() ? nullptr : group.w.data(), nvar, group.log_det, group.means, &group);
        v.slot[FIT_BASEFUNC] = baseline_value;
        v.slot[FIT_BASECHISQ] =
            is_missing(baseline_value) ? missing_value() : group.weight_count * baseline_value;
        sums.baseline_chisq = add_or_missing(sums.baseline_chisq, v.slot[FIT_BASECHISQ]);
    }
    return sums;
}

// The overall counts and, for full-information fits, the saturated fit:
// its log-likelihood is T F_sat.
void fill_overall_counts(const FitInputs& in, const FitFlags& flags, const GroupSums& sums,
                         FITVECTOR& overall) {
    overall.slot[FIT_NOBS] = sums.observations;
    overall.slot[FIT_NIOBS] = sums.incomplete;
    overall.slot[FIT_NMOMENTS] = sums.moments;
    overall.slot[FIT_BASESTATUS] = flags.baseline_usable ? 1 : -1;
    if (!(flags.fiml || flags.lsfiml)) return;
    overall.slot[FIT_SATSTATUS] = in.saturated_status;
    if (flags.saturated_usable && in.saturated != nullptr) {
        const double saturated_value = in.saturated->value + in.saturated->units_value;
        overall.slot[FIT_SATFUNC] = saturated_value;
        overall.slot[FIT_SATLOGLIKE] = in.total * saturated_value;
    } else {
        overall.slot[FIT_SATFUNC] = missing_value();
        overall.slot[FIT_SATLOGLIKE] = missing_value();
    }
}

// The overall baseline from the given baseline fit: df0 = M - q0 + A0 when
// its df is not given; chi0 = T F0, under FIML T F0 - T F_sat.
void fill_given_baseline(const FitInputs& in, const FitFlags& flags, const GroupSums& sums,
                         FITVECTOR& overall) {
    const double total = in.total;
    const BASELINEFIT& b = in.baseline;
    double baseline_df = b.df;
    if (is_missing(baseline_df)) baseline_df = sums.moments - b.parm_count + b.active_constraints;
    overall.slot[FIT_BASEDF] = baseline_df;
    const double baseline_value = b.value;
    overall.slot[FIT_BASELOGLIKE] =
        flags.fiml && !is_missing(baseline_value) ? total * baseline_value : missing_value();
    overall.slot[FIT_BASEFUNC] = baseline_value;
    double baseline_chisq = flags.saturated_usable && !is_missing(baseline_value)
                                ? total * baseline_value
                                : missing_value();
    if (flags.fiml) {
        // The given value is reported -2 ln L / T, in the data's units.
        baseline_chisq =
            flags.saturated_usable && in.saturated != nullptr && !is_missing(baseline_value)
                ? total * baseline_value - total * (in.saturated->value + in.saturated->units_value)
                : missing_value();
    }
    overall.slot[FIT_BASECHISQ] = baseline_chisq;
    if (!is_missing(baseline_df) && std::isgreater(baseline_df, 0.0) && !is_missing(baseline_chisq))
        overall.slot[FIT_BASEPROBCHI] = upper_prob(baseline_chisq, baseline_df);
}

// The overall baseline from the groups' baselines: F0 = chi0 / T, not for
// full-information fits, whose baseline the groups do not carry.
void fill_summed_baseline(const FitInputs& in, const FitFlags& flags, const GroupSums& sums,
                          FITVECTOR& overall) {
    const double total = in.total;
    overall.slot[FIT_BASEDF] = sums.baseline_df;
    overall.slot[FIT_BASELOGLIKE] = missing_value();
    if (flags.fiml && flags.baseline_usable && in.baseline_fit != nullptr &&
        in.baseline_fit->status == 0 && std::isgreater(total, 0.0)) {
        overall.slot[FIT_BASELOGLIKE] =
            total * (in.baseline_fit->value + in.baseline_fit->units_value);
        overall.slot[FIT_BASEFUNC] = sums.baseline_loglike / total;
        if (!sums.baseline_chisq_missing) {
            overall.slot[FIT_BASECHISQ] = sums.baseline_chisq;
            if (sums.baseline_df > 0)
                overall.slot[FIT_BASEPROBCHI] = upper_prob(sums.baseline_chisq, sums.baseline_df);
        }
        return;
    }
    if (flags.fiml || (flags.lsfiml && !flags.baseline_usable) || is_missing(sums.baseline_chisq) ||
        !std::isgreater(total, 0.0)) {
        overall.slot[FIT_BASEFUNC] = missing_value();
    } else {
        overall.slot[FIT_BASEFUNC] = sums.baseline_chisq / total;
    }
    if (!flags.fiml && !flags.lsfiml) {
        overall.slot[FIT_BASECHISQ] = sums.baseline_chisq;
        if (sums.baseline_df > 0 && !is_missing(sums.baseline_chisq))
            overall.slot[FIT_BASEPROBCHI] = upper_prob(sums.baseline_chisq, sums.baseline_df);
    }
}

// The variables of all groups, a name counting once.
double count_distinct_variables(const FitInputs& in) {
    const int group_count = static_cast<int>(in.groups.size());
    double nvar = group_count > 0 ? in.groups[0].p : 0;
    for (int g = 1; g < group_count; ++g) {
        const FitGroup& group = in.groups[g];
        for (int i = 0; i < group.p; ++i) {
            bool seen = false;
            if (group.variables != nullptr) {
                for (int h = 0; h < g && !seen; ++h) {
                    int index = 0;
                    const FitGroup& earlier = in.groups[h];
                    if (earlier.variables == nullptr) continue;
                    seen = find_name_in_list(group.variables[i].name, group.variables[i].length,
                                             earlier.variables, earlier.p, &index) != 0;
                }
            }
            if (!seen) nvar += 1;
        }
    }
    return nvar;
}

// Whether parameter i, used by the group, is held at an active bound.
bool at_active_bound(const FitInputs& in, const std::vector<int32_t>& usage, int32_t i) {
    return in.active > 0 && in.bound_codes != nullptr && i >= 0 && i < in.q &&
           i < static_cast<int32_t>(usage.size()) && usage[i] != 0 && in.bound_codes[i] != 0;
}

// The constraint rows that bind the group: equality rows not dropped and
// active inequality rows, each naming a parameter the group uses that is
// not at an active bound.
int count_active_rows(const FitInputs& in, const std::vector<int32_t>& usage) {
    const int rows = static_cast<int>(in.row_parms.size());
    if (rows <= 0 || in.row_status.empty()) return 0;
    const int equality_rows = in.equality_mix + in.equality_lin;
    int active_rows = 0;
    for (int r = 0; r < rows; ++r) {
        bool counts;
        if (r < equality_rows) {
            counts = !(in.dropped > 0 && r < static_cast<int>(in.row_dropped.size()) &&
                       in.row_dropped[r] == kDroppedRow);
        } else {
            counts =
                r < static_cast<int>(in.row_status.size()) && in.row_status[r] == kActiveInequality;
        }
        if (!counts) continue;
        bool names_used = false;
        for (int32_t i : in.row_parms[r]) {
            if (i >= 0 && i < static_cast<int32_t>(usage.size()) && usage[i] != 0 &&
                !at_active_bound(in, usage, i)) {
                names_used = true;
            }
        }
        if (names_used) ++active_rows;
    }
    return active_rows;
}

// Whether parameter i reaches no moment at the estimates.
bool unreached(const FitInputs& in, int32_t i) {
    return in.unreached != nullptr && i >= 0 && i < in.q && in.unreached[i] == 1;
}

// The active constraints and the effective parameter count
//     q_eff = q + A_b - E_lin - E_mix + D - A [- A_b - A_lin] - X - U,
// the bracket unless the df are not adjusted, X the parameters that only
// mean structures use in groups that analyse no means (each counted once),
// U the other parameters that reach no moment at the estimates: the data
// say nothing of either.  With several groups, each group's parameters
// (without those of X and U) and active constraints.
double count_effective_parameters(const FitInputs& in, FitVectors& vectors) {
    FITVECTOR& overall = vectors.overall();
    // An active bound that the equality rows already hold restricts nothing
    // they do not: a free mixing weight whose mixture's row leaves it one
    // value lies on its bound as well, and counting the bound beside the
    // row would take the parameter away twice.  Such bounds are left out of
    // the active bounds and the active constraints (held, of them
    // held_at_limit with a lower or upper bound) before the counts below.
    int32_t held = 0, held_at_limit = 0;
    for (int32_t i = 0;
         in.bound_codes != nullptr && i < in.q && i < static_cast<int32_t>(in.bounds_held.size());
         ++i) {
        if (in.bounds_held[i] == 0) continue;
        ++held;
        if (in.bound_codes[i] == 1 || in.bound_codes[i] == -1) ++held_at_limit;
    }
    const int32_t bounds_active = in.active_bounds - held_at_limit;
    const int32_t active = in.active - held;
    overall.slot[FIT_NACTCON] = in.equality_lin + bounds_active + in.active_lin - in.dropped;
    double effective_parms =
        in.q + bounds_active - in.equality_lin - in.equality_mix + in.dropped - active;
    if (!in.no_adjust_df) effective_parms -= bounds_active + in.active_lin;
    std::vector<uint8_t> seen(static_cast<size_t>(in.q), 0);
    double unanalysed_mean_parms = 0.0;
    for (int g = 0; g < static_cast<int>(in.groups.size()); ++g) {
        const FitGroup& group = in.groups[g];
        const std::vector<int32_t>& usage = group.usage;
        int used = 0, mean_only = 0, new_mean_only = 0, active_bounds = 0;
        for (int32_t i = 0; i < in.q && i < static_cast<int32_t>(usage.size()); ++i) {
            if (usage[i] != 0 && !unreached(in, i)) ++used;
            if (usage[i] == 2 && !unreached(in, i)) {
                ++mean_only;
                if (!seen[i]) {
                    ++new_mean_only;
                    seen[i] = 1;
                }
            }
        }
        if (in.active > 0 && in.bound_codes != nullptr) {
            for (int32_t i = 0; i < in.q; ++i)
                active_bounds += at_active_bound(in, usage, i) ? 1 : 0;
        }
        const int active_rows = count_active_rows(in, usage);
        if (group.single_model && !group.means) {
            unanalysed_mean_parms += new_mean_only;
            used -= mean_only;
        }
        if (vectors.several) {
            vectors.group(g).slot[FIT_NPARM] = used;
            vectors.group(g).slot[FIT_NACTCON] = active_bounds + active_rows;
        }
    }
    double unreached_parms = 0.0;
    for (int32_t i = 0; i < in.q; ++i) unreached_parms += unreached(in, i) ? 1.0 : 0.0;
    overall.slot[FIT_NPARM] = in.q - unanalysed_mean_parms - unreached_parms;
    effective_parms -= unanalysed_mean_parms + unreached_parms;
    return effective_parms;
}

// Each group's fit value F_g and chi-square n_g F_g (under FIML F_g as
// reported, with its units' part, and the chi-square against the group's
// saturated fit, whose sum over the groups is the model's).  Under ML and FIML a group that could
// not be evaluated makes the overall fit invalid, and every later group's
// value missing; false when the overall fit is invalid.  So does, under
// any method, a value whose chi-square (n_g + m_g) F_g would be beyond
// the square root of the largest double, where the indices' products of
// the chi-square with itself and with the counts overflow: at values far
// from the data's (a variance started hundreds of orders too small) F is
// a number, but no statistic.
bool fill_group_fit_values(FitInputs& in, const FitFlags& flags, FitVectors& vectors) {
    const int method = flags.effective_method;
    bool invalid = is_missing(in.fit_value);
    for (int g = 0; g < static_cast<int>(in.groups.size()); ++g) {
        FitGroup& group = in.groups[g];
        FITVECTOR& v = vectors.group(g);
        const double count = std::max(group.weight_count + group.incomplete, 1.0);
        if (invalid) {
            group.fit_value = missing_value();
        } else if ((group.failed && (method == METHOD_ML || method == METHOD_FIML)) ||
                   (!is_missing(group.fit_value) &&
                    !std::isless(std::fabs(group.fit_value), pelox::numeric::kSqrtHuge / count))) {
            invalid = true;
            group.fit_value = missing_value();
        }
        v.slot[FIT_FUNCVAL] = flags.fiml && !is_missing(group.fit_value)
                                  ? group.fit_value + group.units_value
                                  : group.fit_value;
        v.slot[FIT_DF] = missing_value();
        v.slot[FIT_PROBCHI] = missing_value();
        if (flags.fiml)
            v.slot[FIT_CHISQ] = fiml_group_chisq(group, flags, group.fit_value);
        else if (!is_missing(group.fit_value))
            v.slot[FIT_CHISQ] = group.weight_count * group.fit_value;
    }
    return !invalid;
}

// The model chi-square (1 - c) T F, under FIML (1 - c) T (F - F_sat) with a
// value within kZeroFimlChisq of zero read as zero, and the FIML
// log-likelihood T F.  Under FIML F and F_sat are taken in the groups'
// reference units, so that a change of units by powers of two leaves the
// chi-square bit for bit; the reported F adds the units' part.  A negative
// chi-square is reported and becomes missing.
double fill_model_chisq(const FitInputs& in, const FitFlags& flags, bool fit_valid,
                        FITVECTOR& overall) {
    const double total = in.total;
    double chisq = missing_value();
    overall.slot[FIT_FUNCVAL] = missing_value();
    if (fit_valid && !is_missing(in.fit_value)) {
        const double fit_value = in.fit_value;
        overall.slot[FIT_FUNCVAL] = fit_value;
        if (flags.fiml) {
            overall.slot[FIT_FUNCVAL] = fit_value + in.units_value;
            overall.slot[FIT_LOGLIKE] = total * (fit_value + in.units_value);
            if (in.saturated != nullptr && in.saturated->status == 0) {
                chisq = (1.0 - in.chi_c) * total * (fit_value - in.saturated->value);
                if (std::isless(std::fabs(chisq), kZeroFimlChisq)) chisq = 0.0;
            }
        } else {
            chisq = (1.0 - in.chi_c) * total * fit_value;
        }
    }
    overall.slot[FIT_CHISQ] = chisq;
    if (!is_missing(chisq) && std::isless(chisq, 0.0)) {
        host_emit_message(msg::kCatalogue, msg::kFitNegativeChisq, chisq);
        chisq = missing_value();
        overall.slot[FIT_CHISQ] = chisq;
    }
    return chisq;
}

// Each group's share, in percent, of an overall value: 0 when that value
// is not above the smallest double.
void fill_group_shares(FitVectors& vectors, int group_count, double overall_value, int value_slot,
                       int share_slot) {
    vectors.overall().slot[share_slot] = 100.0;
    for (int g = 0; g < group_count; ++g) {
        FITVECTOR& v = vectors.group(g);
        if (is_missing(v.slot[value_slot])) continue;
        v.slot[share_slot] = std::isgreater(overall_value, kFitTiny1)
                                 ? 100.0 * v.slot[value_slot] / overall_value
                                 : 0.0;
    }
}

// Each group's share of the chi-square and of the FIML log-likelihood.
void fill_group_contributions(const FitInputs& in, const FitFlags& flags, double chisq,
                              FitVectors& vectors) {
    const int group_count = static_cast<int>(in.groups.size());
    if (!is_missing(chisq) && std::isgreater(std::fabs(chisq), kFitTiny))
        fill_group_shares(vectors, group_count, chisq, FIT_CHISQ, FIT_CONTCHI);
    const double loglike = vectors.overall().slot[FIT_LOGLIKE];
    if (flags.fiml && !is_missing(loglike))
        fill_group_shares(vectors, group_count, loglike, FIT_LOGLIKE, FIT_CONTLIKE);
}

// A given baseline should fit worse, with more degrees of freedom, than the
// model: say so when it does not.
void check_given_baseline(const FITVECTOR& overall, double df) {
    if (!is_missing(overall.slot[FIT_BASEDF]) &&
        std::isgreater(df - overall.slot[FIT_BASEDF], kBaselineCheckTol)) {
        host_emit_message(msg::kCatalogue, msg::kFitBaseDfAbove);
    }
    if (!is_missing(overall.slot[FIT_FUNCVAL]) && !is_missing(overall.slot[FIT_BASEFUNC]) &&
        std::isgreater(overall.slot[FIT_FUNCVAL] - overall.slot[FIT_BASEFUNC], kBaselineCheckTol)) {
        host_emit_message(msg::kCatalogue, msg::kFitBaseDfBelow);
    }
}

}  // namespace

const char* model_information_result_name(int result) {
    switch (result) {
        case MODELINFO_DONE:
            return "done";
        case MODELINFO_NO_OBSERVATIONS:
            return "no observations";
        default:
            return "unknown model-information result";
    }
}

ModelInformationResult fill_model_information(FitInputs& in, const FitFlags& flags,
                                              std::vector<FITVECTOR>& vectors, FitTotals& totals) {
    FitVectors fit_vectors{vectors, vectors.size() > 1};
    FITVECTOR& overall = fit_vectors.overall();

    const GroupSums sums = fill_group_counts_and_baselines(in, flags, fit_vectors);
    fill_overall_counts(in, flags, sums, overall);
    if (in.baseline_given)
        fill_given_baseline(in, flags, sums, overall);
    else
        fill_summed_baseline(in, flags, sums, overall);
    overall.slot[FIT_NVAR] = count_distinct_variables(in);
    totals.q_eff = count_effective_parameters(in, fit_vectors);

    const bool fit_valid = fill_group_fit_values(in, flags, fit_vectors);
    // df = floor(M) - q_eff - r, the reduction r not under FIML.
    const double df = std::floor(sums.moments) - totals.q_eff - (flags.fiml ? 0.0 : in.df_reduce);
    overall.slot[FIT_DF] = df;
    const double chisq = fill_model_chisq(in, flags, fit_valid, overall);
    totals.chisq = chisq;
    if (fit_vectors.several) fill_group_contributions(in, flags, chisq, fit_vectors);

    if (!std::isgreaterequal(sums.observations + sums.incomplete, 1.0))
        return MODELINFO_NO_OBSERVATIONS;
    if (!flags.no_chisq && !is_missing(chisq) && df > 0)
        overall.slot[FIT_PROBCHI] = upper_prob(chisq, df);
    if (in.baseline_given && in.mode == FITMODE_OVERALL) check_given_baseline(overall, df);
    return MODELINFO_DONE;
}

}  // namespace pelox::estimate
