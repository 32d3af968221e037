// The model-information block of the fit vectors and the chi-square:
// counts of observations, variables, moments, parameters and active
// constraints, the baseline fit, the fit value, the chi-square with its
// correction, the degrees of freedom and each group's share.
#include <cmath>

#include "estimate/fit_indices.h"
#include "frame/host_bindings.h"
#include "frame/missing.h"
#include "frame/statement_scope.h"
#include "modelrec.h"
#include "numeric/gamma_chisq.h"
#include "pelox_codes.h"

namespace {

// Messages (catalogue 352).
constexpr int kMsgFitBaseDfBelow = 1983;
constexpr int kMsgFitBaseDfAbove = 1984;
constexpr int kMsgFitNegativeChisq = 1988;

constexpr double kZeroFimlChisq = 1e-6;
constexpr double kBaselineCheckTol = 1e-6;
constexpr int32_t kDroppedRow = -10000;
constexpr int32_t kActiveInequality = 1;

// Q(x, floor(d)) for d > 0 and x present, else missing.
double upper_prob(double x, double d) {
    if (is_missing(x) || is_missing(d) || !std::isgreater(d, 0.0) || !std::isless(d, 2e9))
        return missing_value();
    return pelox::compute_chisq_upper_prob(x, static_cast<int>(std::floor(d)));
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

int fill_model_information(FitInputs& in, const FitFlags& flags, std::vector<FITVECTOR>& vectors,
                           FitTotals& totals) {
    const int k = static_cast<int>(in.groups.size());
    const bool several = vectors.size() > 1;
    FITVECTOR& V0 = vectors[0];
    auto Vg = [&](int g) -> FITVECTOR& { return several ? vectors[g + 1] : vectors[0]; };
    const double T = in.total;
    const int method = flags.effective_method;

    // 1. Group loop 1: counts and baseline values.
    double M = 0.0, N = 0.0, m = 0.0, df0 = 0.0, B3 = 0.0;
    const bool marker = flags.fiml || flags.lsfiml;
    for (int g = 0; g < k; ++g) {
        FitGroup& G = in.groups[g];
        FITVECTOR& v = Vg(g);
        const int p = G.p;
        v.slot[FIT_NVAR] = p;
        v.slot[FIT_NMOMENTS] = p * (p + 1) / 2 + (G.means ? p : 0);
        M += v.slot[FIT_NMOMENTS];
        N += G.nobs;
        m += G.incomplete;
        v.slot[FIT_NOBS] = G.nobs;
        v.slot[FIT_NIOBS] = G.incomplete;
        v.slot[FIT_BASEDF] = p * (p - 1) / 2;
        df0 += v.slot[FIT_BASEDF];
        v.slot[FIT_BASESTATUS] = flags.baseline_usable ? 1 : -1;
        v.slot[FIT_SATSTATUS] = 0;
        if (in.baseline_given) continue;
        if (flags.fiml || flags.lsfiml) {
            // The saturated and baseline values of full-information fits come
            // with those fits; without them the slots stay missing.
            v.slot[FIT_SATSTATUS] = in.saturated_status;
            continue;
        }
        std::vector<double> s_aug(G.s);
        if (G.means) s_aug.insert(s_aug.end(), G.s_means.begin(), G.s_means.end());
        const double f0 = compute_baseline_fit_value(
            method, method == METHOD_GLS && G.input_weight, s_aug.data(),
            G.w.empty() ? nullptr : G.w.data(), p, G.log_det, G.means, &G);
        v.slot[FIT_BASEFUNC] = f0;
        v.slot[FIT_BASECHISQ] = is_missing(f0) ? missing_value() : G.weight_count * f0;
        B3 = add_or_missing(B3, v.slot[FIT_BASECHISQ]);
    }

    // 2. Overall model information.
    V0.slot[FIT_NOBS] = N;
    V0.slot[FIT_NIOBS] = m;
    V0.slot[FIT_NMOMENTS] = M;
    V0.slot[FIT_BASESTATUS] = flags.baseline_usable ? 1 : -1;
    if (flags.fiml || flags.lsfiml) {
        V0.slot[FIT_SATSTATUS] = in.saturated_status;
        if (flags.saturated_usable && in.saturated != nullptr) {
            V0.slot[FIT_SATFUNC] = in.saturated->value;
            V0.slot[FIT_SATLOGLIKE] = T * in.saturated->value;
        } else {
            V0.slot[FIT_SATFUNC] = missing_value();
            V0.slot[FIT_SATLOGLIKE] = missing_value();
        }
    }

    // 3. Overall baseline.
    if (in.baseline_given) {
        const BASELINEFIT& b = in.baseline;
        double d0 = b.df;
        if (is_missing(d0)) d0 = M - b.parm_count + b.active_constraints;
        V0.slot[FIT_BASEDF] = d0;
        const double f0 = b.value;
        V0.slot[FIT_BASELOGLIKE] = flags.fiml && !is_missing(f0) ? T * f0 : missing_value();
        V0.slot[FIT_BASEFUNC] = f0;
        double chi0 = flags.saturated_usable && !is_missing(f0) ? T * f0 : missing_value();
        if (flags.fiml) {
            chi0 = flags.saturated_usable && in.saturated != nullptr && !is_missing(f0)
                       ? T * f0 - T * in.saturated->value
                       : missing_value();
        }
        V0.slot[FIT_BASECHISQ] = chi0;
        if (!is_missing(d0) && std::isgreater(d0, 0.0) && !is_missing(chi0))
            V0.slot[FIT_BASEPROBCHI] = upper_prob(chi0, d0);
    } else {
        V0.slot[FIT_BASEDF] = df0;
        V0.slot[FIT_BASELOGLIKE] = missing_value();
        if (flags.fiml || (flags.lsfiml && !flags.baseline_usable) || is_missing(B3) ||
            !std::isgreater(T, 0.0)) {
            V0.slot[FIT_BASEFUNC] = missing_value();
        } else {
            V0.slot[FIT_BASEFUNC] = B3 / T;
        }
        if (!marker && !flags.lsfiml) {
            V0.slot[FIT_BASECHISQ] = B3;
            if (df0 > 0 && !is_missing(B3)) V0.slot[FIT_BASEPROBCHI] = upper_prob(B3, df0);
        }
    }

    // 4. Variables of all groups: a name counts once.
    double nvar = k > 0 ? in.groups[0].p : 0;
    for (int g = 1; g < k; ++g) {
        const FitGroup& G = in.groups[g];
        for (int i = 0; i < G.p; ++i) {
            bool seen = false;
            if (G.variables != nullptr) {
                for (int h = 0; h < g && !seen; ++h) {
                    int index = 0;
                    const FitGroup& H = in.groups[h];
                    if (H.variables == nullptr) continue;
                    seen = find_name_in_list(G.variables[i].name, G.variables[i].length,
                                             H.variables, H.p, &index) != 0;
                }
            }
            if (!seen) nvar += 1;
        }
    }
    V0.slot[FIT_NVAR] = nvar;

    // 5. Active constraints and effective parameters.
    V0.slot[FIT_NACTCON] = in.equality_lin + in.active_bounds + in.active_lin - in.dropped;
    double q_eff =
        in.q + in.active_bounds - in.equality_lin - in.equality_mix + in.dropped - in.active;
    if (!in.no_adjust_df) q_eff -= in.active_bounds + in.active_lin;
    std::vector<uint8_t> seen(static_cast<size_t>(in.q), 0);
    double X = 0.0;
    const int rows = static_cast<int>(in.row_parms.size());
    const int equality_rows = in.equality_mix + in.equality_lin;
    for (int g = 0; g < k; ++g) {
        FitGroup& G = in.groups[g];
        const std::vector<int32_t>& usage = G.usage;
        int np = 0, mo = 0, fresh = 0, ab = 0;
        for (int32_t i = 0; i < in.q && i < static_cast<int32_t>(usage.size()); ++i) {
            if (usage[i] != 0) ++np;
            if (usage[i] == 2) {
                ++mo;
                if (!seen[i]) {
                    ++fresh;
                    seen[i] = 1;
                }
            }
        }
        auto bound_active = [&](int32_t i) {
            return in.active > 0 && in.bound_codes != nullptr && i >= 0 && i < in.q &&
                   i < static_cast<int32_t>(usage.size()) && usage[i] != 0 &&
                   in.bound_codes[i] != 0;
        };
        if (in.active > 0 && in.bound_codes != nullptr) {
            for (int32_t i = 0; i < in.q; ++i) ab += bound_active(i) ? 1 : 0;
        }
        int counting = 0;
        if (rows > 0 && !in.row_status.empty()) {
            for (int r = 0; r < rows; ++r) {
                bool counts;
                if (r < equality_rows) {
                    counts = !(in.dropped > 0 && r < static_cast<int>(in.row_dropped.size()) &&
                               in.row_dropped[r] == kDroppedRow);
                } else {
                    counts = r < static_cast<int>(in.row_status.size()) &&
                             in.row_status[r] == kActiveInequality;
                }
                if (!counts) continue;
                bool names_used = false;
                for (int32_t i : in.row_parms[r]) {
                    if (i >= 0 && i < static_cast<int32_t>(usage.size()) && usage[i] != 0 &&
                        !bound_active(i)) {
                        names_used = true;
                    }
                }
                if (names_used) ++counting;
            }
        }
        if (G.single_model && !G.means) {
            X += fresh;
            np -= mo;
        }
        if (several) {
            Vg(g).slot[FIT_NPARM] = np;
            Vg(g).slot[FIT_NACTCON] = ab + counting;
        }
    }
    V0.slot[FIT_NPARM] = in.q - X;
    q_eff -= X;
    totals.q_eff = q_eff;

    // 6. Fit values, group loop 2.
    bool invalid = is_missing(in.fit_value);
    for (int g = 0; g < k; ++g) {
        FitGroup& G = in.groups[g];
        FITVECTOR& v = Vg(g);
        if (invalid) {
            G.fit_value = missing_value();
        } else if (G.failed && (method == METHOD_ML || method == METHOD_FIML)) {
            invalid = true;
            G.fit_value = missing_value();
        }
        v.slot[FIT_FUNCVAL] = G.fit_value;
        v.slot[FIT_DF] = missing_value();
        v.slot[FIT_PROBCHI] = missing_value();
        if (!flags.fiml && !is_missing(G.fit_value))
            v.slot[FIT_CHISQ] = G.weight_count * G.fit_value;
    }

    // 7. Degrees of freedom.
    const double df = std::floor(M) - q_eff - (flags.fiml ? 0.0 : in.df_reduce);
    V0.slot[FIT_DF] = df;

    // 8. Chi-square.
    double chi2 = missing_value();
    V0.slot[FIT_FUNCVAL] = missing_value();
    if (!invalid && !is_missing(in.fit_value)) {
        const double F = in.fit_value;
        V0.slot[FIT_FUNCVAL] = F;
        if (flags.fiml) {
            V0.slot[FIT_LOGLIKE] = T * F;
            if (in.saturated != nullptr && in.saturated->status == 0) {
                chi2 = (1.0 - in.chi_c) * T * (F - in.saturated->value);
                if (std::isless(std::fabs(chi2), kZeroFimlChisq)) chi2 = 0.0;
            }
        } else {
            chi2 = (1.0 - in.chi_c) * T * F;
        }
    }
    V0.slot[FIT_CHISQ] = chi2;
    if (!is_missing(chi2) && std::isless(chi2, 0.0)) {
        host_emit_message(352, kMsgFitNegativeChisq, chi2);
        chi2 = missing_value();
        V0.slot[FIT_CHISQ] = chi2;
    }
    totals.chisq = chi2;

    // 9. Contributions of the groups.
    if (several) {
        if (!is_missing(chi2) && std::isgreater(std::fabs(chi2), kFitTiny)) {
            V0.slot[FIT_CONTCHI] = 100.0;
            for (int g = 0; g < k; ++g) {
                FITVECTOR& v = Vg(g);
                if (is_missing(v.slot[FIT_CHISQ])) continue;
                v.slot[FIT_CONTCHI] =
                    std::isgreater(chi2, kFitTiny1) ? 100.0 * v.slot[FIT_CHISQ] / chi2 : 0.0;
            }
        }
        if (flags.fiml && !is_missing(V0.slot[FIT_LOGLIKE])) {
            const double L = V0.slot[FIT_LOGLIKE];
            V0.slot[FIT_CONTLIKE] = 100.0;
            for (int g = 0; g < k; ++g) {
                FITVECTOR& v = Vg(g);
                if (is_missing(v.slot[FIT_LOGLIKE])) continue;
                v.slot[FIT_CONTLIKE] =
                    std::isgreater(L, kFitTiny1) ? 100.0 * v.slot[FIT_LOGLIKE] / L : 0.0;
            }
        }
    }

    // The call ends quietly when there is no observation.
    if (!std::isgreaterequal(N + m, 1.0)) return 1;

    // 10. p-value.
    if (!flags.no_chisq && !is_missing(chi2) && df > 0) V0.slot[FIT_PROBCHI] = upper_prob(chi2, df);

    // 11. The given baseline against the model.
    if (in.baseline_given && in.mode == FITMODE_OVERALL) {
        if (!is_missing(V0.slot[FIT_BASEDF]) &&
            std::isgreater(df - V0.slot[FIT_BASEDF], kBaselineCheckTol)) {
            host_emit_message(352, kMsgFitBaseDfAbove);
        }
        if (!is_missing(V0.slot[FIT_FUNCVAL]) && !is_missing(V0.slot[FIT_BASEFUNC]) &&
            std::isgreater(V0.slot[FIT_FUNCVAL] - V0.slot[FIT_BASEFUNC], kBaselineCheckTol)) {
            host_emit_message(352, kMsgFitBaseDfBelow);
        }
    }
    return 0;
}
