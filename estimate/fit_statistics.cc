// The absolute, parsimony and incremental fit indices: elliptic correction,
// Wilson-Hilferty Z, critical N, RMR, SRMR, GFI, AGFI, PGFI, RMSEA with its
// limits and close-fit probability, ECVI with its limits, information
// criteria, centrality and the indices against the baseline model.
#include <algorithm>
#include <cmath>
#include <memory_resource>
#include <new>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "estimate/fit_indices.h"
#include "host/message_numbers.h"
#include "numeric/fp_guard.h"
#include "numeric/gamma_chisq.h"
#include "numeric/noncentral_chisq.h"
#include "packed_index.h"
#include "pelox_codes.h"

using pelox::core::host_emit_message;

namespace pelox::estimate {

namespace {

constexpr double kNcTolerance = 8.881784197001256e-16;
constexpr double kMinCloseFitChisq = 1e-30;
constexpr double kCriticalLevel = 0.95;
constexpr double kMinChisqPerDf = 1.1102230246251569e-15;
constexpr double kCritRatioGuard = 2.225073858507202e-305;
constexpr double kLogTinyThird = -708.3964185;
constexpr double kCfiGuard = 1.110223024625157e-13;
constexpr double kTinyDf = 0.1;

using pelox::packed_index;
using pelox::packed_size;

bool present(double x) { return !is_missing(x); }

double upper_prob(double x, double d) {
    if (!present(x) || !present(d) || !std::isgreater(d, 0.0) || !std::isless(d, 2e9))
        return missing_value();
    return pelox::numeric::compute_chisq_upper_prob(x, static_cast<int>(std::floor(d)));
}

// λ with P(X <= x; d, λ) = p; missing when the search fails.
double noncentrality(double p, double x, double d) {
    pelox::numeric::NcChisqProb r{};
    r.p = p;
    r.x = x;
    r.df = d;
    r.tolerance = kNcTolerance;
    r.flags = pelox::numeric::kNcWantQuantileP;
    if (pelox::numeric::find_rmsea_noncentrality(&r) != 0 || !present(r.ncp) ||
        !std::isfinite(r.ncp))
        return missing_value();
    return r.ncp;
}

// RMSEA-type limit: 0 when P is below the tail probability, else from λ.
double limit(double P, double prob, double x, double d, double scale) {
    if (present(P) && std::isless(P, prob)) return 0.0;
    const double lambda = noncentrality(prob, x, d);
    if (!present(lambda) || std::isless(lambda, 0.0)) return missing_value();
    return std::sqrt(lambda * scale);
}

void rmsea(FITVECTOR& V0, const FitInputs& in, double chi2, double df, int k) {
    const double d = in.total * df;
    if (!std::isgreater(d, kFitTiny1)) return;
    const double P = present(V0.slot[FIT_PROBCHI]) ? 1.0 - V0.slot[FIT_PROBCHI] : missing_value();
    V0.slot[FIT_RMSEA] = chi2 - df > 0 ? std::sqrt(k * (chi2 - df) / d) : 0.0;
    V0.slot[FIT_RMSEA_UL] = limit(P, in.alpha_rmsea, chi2, df, k / d);
    V0.slot[FIT_RMSEA_LL] = limit(P, 1.0 - in.alpha_rmsea, chi2, df, k / d);
}

void close_fit(FITVECTOR& V0, const FitInputs& in, double chi2, double df, int k) {
    const double x = std::max(chi2, kMinCloseFitChisq);
    double lambda0 = in.total * df * in.close_fit * in.close_fit;
    if (k > 1) lambda0 /= k;
    pelox::numeric::NcChisqProb r{};
    r.x = x;
    r.df = df;
    r.ncp = lambda0;
    r.tolerance = kNcTolerance;
    r.flags = pelox::numeric::kNcWantLogCdf;
    if (pelox::numeric::solve_noncentral_chisq(&r) != 0 || !present(r.log_p) ||
        !std::isless(r.log_p, kFitExpLimit))
        return;
    V0.slot[FIT_PROBCLFIT] = 1.0 - std::exp(r.log_p);
}

void ecvi(FITVECTOR& V0, const FitInputs& in, const FitFlags& flags, double F, double df,
          double q_eff) {
    const double p = V0.slot[FIT_NVAR];
    double n1 = in.total;
    if (flags.effective_method == METHOD_ML) n1 = in.total - 1.0 - p;
    const double s = p * (p + 1) / 2;
    if (df < kTinyDf) {
        if (std::isgreater(n1, 2 * s * kFitTiny1)) V0.slot[FIT_ECVI] = 2 * s / n1;
        return;
    }
    if (flags.effective_method == METHOD_ML && !std::isgreater(n1, kFitTiny)) {
        host_emit_message(msg::kCatalogue, msg::kFitEcviCount);
        return;
    }
    if (std::isgreater(n1, 2 * q_eff * kFitTiny1)) V0.slot[FIT_ECVI] = F + 2 * q_eff / n1;
    const double u = q_eff + s;
    const double Q = upper_prob(n1 * F, df);
    const double P1 = present(Q) ? 1.0 - Q : missing_value();
    const bool room = std::isgreater(n1, u * kFitTiny1);
    auto ecvi_limit = [&](double prob) {
        if (present(P1) && std::isless(P1, prob)) return room ? u / n1 : missing_value();
        const double lambda = noncentrality(prob, n1 * F, df);
        return present(lambda) && room ? (lambda + u) / n1 : missing_value();
    };
    V0.slot[FIT_ECVI_UL] = ecvi_limit(in.alpha_ecvi);
    V0.slot[FIT_ECVI_LL] = ecvi_limit(1.0 - in.alpha_ecvi);
}

void critical_n(FITVECTOR& V0, const FitInputs& in, double chi2, double df) {
    double crit = missing_value();
    if (!(df > kTinyDf) || pelox::numeric::compute_chisq_quantile(kCriticalLevel, df, &crit) != 0 ||
        !present(crit)) {
        host_emit_message(msg::kCatalogue, msg::kFitNoCriticalN, df);
        return;
    }
    const double T = in.total;
    if (!std::isgreater(T, 0.0)) return;
    const double f = chi2 / T;
    if (!std::isgreater(std::fabs(f), std::fabs(crit) * kCritRatioGuard)) return;
    double e0 = -T;
    for (const FitGroup& g : in.groups) e0 += g.nobs + g.incomplete;
    if (in.chi_type == CHICORR_GIVEN || in.chi_type == CHICORR_NONE) {
        V0.slot[FIT_CN] = std::floor(crit / f + e0);
        return;
    }
    if (!std::isless(in.chi_c, 1.0)) return;
    const double fc = f / (1.0 - in.chi_c);
    V0.slot[FIT_CN] =
        search_critical_n(std::floor(crit / fc + e0), crit, fc, e0, in.chi_type, in.groups, T);
}

// One group's residual statistics: its GFI, the sums of squared raw and
// standardized residuals, and the count of standardized ones.
struct GroupResidualFit {
    double gfi = 0.0;
    double rss = 0.0;
    double srss = 0.0;
    double count = 0.0;
};

// The sums of squared residuals r (packed covariances, then the means),
// raw and standardized by the sample variances where they are positive.
void residual_sums(const FitGroup& grp, const double* r, GroupResidualFit& fit) {
    const int p = grp.p;
    const int c = packed_size(p);
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j <= i; ++j) {
            const double rij = r[packed_index(i, j)];
            fit.rss += rij * rij;
            const double sii = grp.s[packed_index(i, i)], sjj = grp.s[packed_index(j, j)];
            if (present(sii) && present(sjj) && std::isgreater(sii * sjj, kFitTiny)) {
                fit.srss += rij * rij / (sii * sjj);
                fit.count += 1;
            }
        }
    }
    if (!grp.means) return;
    for (int i = 0; i < p; ++i) {
        const double ri = r[c + i];
        fit.rss += ri * ri;
        const double sii = grp.s[packed_index(i, i)];
        if (present(sii) && std::isgreater(sii, kFitTiny)) {
            fit.srss += ri * ri / sii;
            fit.count += 1;
        }
    }
}

// GFI = 1 - q(s - sigma) / q(s) under the method's weight; under GLS with
// the weight S^-1 the denominator is p (plus the means' form).  False when
// the group has no implied moments or weight, or no memory for the work.
bool group_residual_fit(const FitGroup& grp, int method, std::pmr::memory_resource* memory,
                        GroupResidualFit& fit) {
    const int p = grp.p;
    const bool mg = grp.means;
    const int c = packed_size(p);
    const bool needs_w = method != METHOD_ULS;
    if (!grp.implied_ok || (needs_w && grp.w.empty())) return false;
    // The moments and the residuals, with the means row when mg.
    std::pmr::vector<double> s_aug(memory), r(memory);
    try {
        s_aug.reserve(static_cast<size_t>(c) + (mg ? p : 0));
        r.reserve(s_aug.capacity());
    } catch (const std::bad_alloc&) {
        host_emit_message(msg::kCatalogue, msg::kFitNoResidualMemory, grp.number,
                          std::string_view(grp.label));
        return false;
    }
    s_aug.assign(grp.s.begin(), grp.s.end());
    r.assign(grp.s.begin(), grp.s.end());
    if (mg) s_aug.insert(s_aug.end(), grp.s_means.begin(), grp.s_means.end());
    for (int e = 0; e < c; ++e) r[e] -= grp.implied[e];
    if (mg)
        for (int i = 0; i < p; ++i) r.push_back(grp.s_means[i] - grp.implied_means[i]);
    const double* w = grp.w.empty() ? nullptr : grp.w.data();
    double q0 = 0.0, q1 = 0.0;
    // At values far from the data's (a variance started hundreds of orders
    // too small, where the objective could not be evaluated) the weight's
    // products overflow: the index is then unknown, not a fault.
    const uint32_t fault = pelox::numeric::run_masked_for_flags([&] {
        if (method == METHOD_GLS && !grp.input_weight) {
            q0 = p;
            if (mg)
                for (int i = 0; i < p; ++i)
                    for (int j = 0; j < p; ++j)
                        q0 += grp.s_means[i] * w[packed_index(i, j)] * grp.s_means[j];
        } else {
            q0 = compute_residual_quadratic_form(w, s_aug.data(), p, mg, method);
        }
        q1 = compute_residual_quadratic_form(w, r.data(), p, mg, method);
    });
    if (fault != 0) q0 = q1 = missing_value();
    // Their squares overflow there as well (a variance started at 1e300
    // under the least-squares methods): RMR and SRMR are then unknown.
    if (pelox::numeric::run_masked_for_flags([&] { residual_sums(grp, r.data(), fit); }) != 0)
        fit.rss = fit.srss = missing_value();
    fit.gfi = missing_value();
    if (present(q1) && present(q0) && std::isgreater(std::fabs(q0), kFitTiny1)) {
        fit.gfi = std::isgreater(std::fabs(q1), kFitTiny) ? 1.0 - q1 / q0 : 1.0;
    }
    return true;
}

// Residual-based indices of every group and their weighted sums.
void residual_indices(std::vector<FITVECTOR>& vectors, const FitInputs& in, const FitFlags& flags) {
    const bool several = vectors.size() > 1;
    FITVECTOR& V0 = vectors[0];
    auto Vg = [&](int g) -> FITVECTOR& { return several ? vectors[g + 1] : vectors[0]; };
    const int method = flags.effective_method;
    double G = 0.0, R2 = 0.0, S2 = 0.0, Mw = 0.0, Cw = 0.0;
    bool error = false, stop = false;
    const double T = in.total;
    // The groups are weighted by their share of T: without a count there is no weight.
    const bool weighted = std::isgreater(T, 0.0);
    if (!weighted) error = true;
    for (int g = 0; g < static_cast<int>(in.groups.size()); ++g) {
        const FitGroup& grp = in.groups[g];
        FITVECTOR& v = Vg(g);
        if (!stop && grp.failed && method == METHOD_ML) stop = true;
        if (stop) {
            v.slot[FIT_GFI] = missing_value();
            G = R2 = S2 = missing_value();
            continue;
        }
        v.slot[FIT_RMSR] = missing_value();
        v.slot[FIT_SRMR] = missing_value();
        GroupResidualFit fit;
        if (!group_residual_fit(grp, method, in.work_memory, fit)) {
            error = true;
            continue;
        }
        v.slot[FIT_GFI] = fit.gfi;
        const double wg = weighted ? (grp.weight_count + grp.incomplete) / T : 0.0;
        const double eg = packed_size(grp.p) + (grp.means ? grp.p : 0);
        G = present(G) && present(fit.gfi) ? G + wg * fit.gfi : missing_value();
        R2 = present(R2) && present(fit.rss) ? R2 + wg * fit.rss : missing_value();
        S2 = present(S2) && present(fit.srss) ? S2 + wg * fit.srss : missing_value();
        Mw += wg * eg;
        Cw += wg * fit.count;
        if (present(fit.rss)) v.slot[FIT_RMSR] = std::sqrt(fit.rss / eg);
        v.slot[FIT_SRMR] =
            fit.count >= 1 && present(fit.srss) ? std::sqrt(fit.srss / fit.count) : missing_value();
    }
    if (error) {
        V0.slot[FIT_RMSR] = V0.slot[FIT_SRMR] = V0.slot[FIT_GFI] = missing_value();
        return;
    }
    V0.slot[FIT_GFI] = G;
    V0.slot[FIT_RMSR] = present(R2) && !std::isless(std::fabs(Mw), kFitTiny1) ? std::sqrt(R2 / Mw)
                                                                              : missing_value();
    V0.slot[FIT_SRMR] = present(S2) && !std::isless(std::fabs(Cw), kFitTiny1) ? std::sqrt(S2 / Cw)
                                                                              : missing_value();
}

// Under FIML the function values are -2 ln L / N, which carry the
// saturated model's likelihood; the index compares the discrepancies, so the
// saturated value comes off both (elsewhere the saturated value is zero).
double nfi(double F0, double F, double saturated) {
    if (!present(saturated)) return missing_value();
    F0 -= saturated;
    F -= saturated;
    if (!present(F0) || !present(F) ||
        !std::isgreater(std::fabs(F0), std::fabs(F0 - F) * kFitTiny1)) {
        return missing_value();
    }
    return (F0 - F) / F0;
}

}  // namespace

double search_critical_n(double o, double crit, double fc, double e0, int32_t type,
                         const std::vector<FitGroup>& groups, double total) {
    const int32_t k = static_cast<int32_t>(groups.size());
    auto h = [&](double oo, double n) {
        const double w = oo / (total + e0);
        const double c = compute_chisq_correction(type, n, groups, k, w);
        return std::isfinite(c) ? c : 0.0;
    };
    auto x_at = [&](double oo, double n) { return (oo - e0) * fc * (1.0 - h(oo, n)); };
    if (!std::isfinite(o)) return missing_value();
    double x = x_at(o, std::max(1.0, o - e0));
    if (!present(x)) return missing_value();
    if (crit == x) return o;
    const double s = crit > x ? 1.0 : -1.0;
    // The step count is bounded and o stays a double: beyond 2^53 a step of
    // one no longer changes o, and the search would never end.
    for (int step = 0;; ++step) {
        if (step >= kCriticalNMaxSteps) return missing_value();
        const double next = o + s;
        if (next == o) return missing_value();
        o = next;
        x = x_at(o, o - e0);
        if (!present(x) || !std::isgreater((crit - x) * s, 0.0)) break;
    }
    if (s > 0) o -= 1.0;
    return o;
}

namespace {

// The chi-square corrected for elliptic kurtosis: chi2 / kappa with
// kappa = 1 + (Mardia's excess) / (p(p + 2)).
void elliptic_chisq(FITVECTOR& V0, const FitGroup& first, double chi2, double df) {
    const double p1 = first.p;
    const double kappa = 1.0 + first.kurtosis / (p1 * (p1 + 2));
    if (!std::isgreater(std::fabs(kappa), kFitSqrtTiny)) return;
    V0.slot[FIT_ELLIPTIC] = chi2 / kappa;
    if (df > 0) V0.slot[FIT_PROBELLIPTIC] = upper_prob(chi2 / kappa, df);
}

// The normal approximation of the chi-square by its cube root (Wilson and
// Hilferty 1931).
void z_test(FITVECTOR& V0, double chi2, double df) {
    const double r = chi2 / df;
    const double y = std::isgreater(r, kFitTiny) ? std::log(r) / 3.0 : kLogTinyThird;
    const double v = 2.0 / (9.0 * df);
    if (!std::isgreater(v, kFitSqrtTiny) || !std::isgreater(std::sqrt(v), kFitTiny1)) return;
    if (y >= kFitExpLimit)
        V0.slot[FIT_ZTEST] = missing_value();
    else if (!std::isgreater(r, kFitTiny))
        V0.slot[FIT_ZTEST] = (v - 1.0) / std::sqrt(v);
    else
        V0.slot[FIT_ZTEST] = (std::exp(y) - 1.0 + v) / std::sqrt(v);
}

// AIC, CAIC and SBC from -2 ln L (FIML) or the chi-square.
void information_criteria(FITVECTOR& V0, const FitFlags& flags, double chi2, double q_eff,
                          double nobs) {
    const double L = flags.fiml && present(V0.slot[FIT_LOGLIKE]) ? V0.slot[FIT_LOGLIKE] : chi2;
    if (!present(L)) return;
    V0.slot[FIT_AIC] = L + 2 * q_eff;
    if (std::isgreater(nobs, 0.0)) {
        V0.slot[FIT_CAIC] = L + (1 + std::log(nobs)) * q_eff;
        V0.slot[FIT_SBC] = L + q_eff * std::log(nobs);
    }
}

// The normed fit index of vector v, of group `group` (-1: overall).  Under
// FIML the three values come from the fits themselves where they are
// known, in the groups' reference units: their differences then do not
// round with the data's units.  A given baseline value is the user's
// reported one, and is compared with the reported values.
double vector_nfi(const FITVECTOR& v, const FitInputs& in, const FitFlags& flags, int group) {
    if (!flags.fiml) return nfi(v.slot[FIT_BASEFUNC], v.slot[FIT_FUNCVAL], 0.0);
    const bool fitted = !in.baseline_given && present(v.slot[FIT_FUNCVAL]) &&
                        present(v.slot[FIT_BASEFUNC]) && present(v.slot[FIT_SATFUNC]);
    if (fitted && group < 0 && in.baseline_fit != nullptr && in.saturated != nullptr)
        return nfi(in.baseline_fit->value, in.fit_value, in.saturated->value);
    if (fitted && group >= 0 && group < static_cast<int>(in.groups.size())) {
        const FitGroup& g = in.groups[group];
        return nfi(g.baseline_value, g.fit_value, g.saturated_value);
    }
    return nfi(v.slot[FIT_BASEFUNC], v.slot[FIT_FUNCVAL], v.slot[FIT_SATFUNC]);
}

// The indices against the baseline model: Bentler's CFI, the non-normed
// and normed fit indices, the parsimonious NFI and Bollen's indices.
void incremental_indices(FITVECTOR& V0, const FitInputs& in, const FitFlags& flags, double chi2,
                         double df) {
    const double chi0 = V0.slot[FIT_BASECHISQ];
    const double df0 = V0.slot[FIT_BASEDF];
    const bool both = present(chi2) && present(chi0) && present(df0);
    if (both) {
        const double a = std::max(0.0, chi2 - df), b = std::max(0.0, chi0 - df0),
                     d = std::max(a, b);
        if (!(d < kCfiGuard * df0) && std::fabs(a) * kFitTiny1 < std::fabs(d))
            V0.slot[FIT_BENTLERCFI] = 1.0 - a / d;
    }
    if (both && df0 > 0 && df > 0 && V0.slot[FIT_NOBS] > 1) {
        const double r0 = chi0 / df0, num = r0 - chi2 / df, den = r0 - 1.0;
        if (std::fabs(den) > std::fabs(num) * kFitTiny1) V0.slot[FIT_BENTLERNNFI] = num / den;
    }
    V0.slot[FIT_BENTLERNFI] = vector_nfi(V0, in, flags, -1);
    if (flags.no_chisq || !both) return;
    if (df0 > 0 && std::fabs(chi0) > std::fabs(chi2) * kFitTiny1)
        V0.slot[FIT_PNFI] = (df / df0) * (1.0 - chi2 / chi0);
    if (df0 > 0 && df > 0 && std::fabs(chi0) > kFitTiny) {
        if (std::fabs(chi0 * df) > std::fabs(chi2 * df0) * kFitTiny1) {
            V0.slot[FIT_BOLLENNFI] = 1.0 - (chi2 * df0) / (chi0 * df);
        }
    }
    if (std::fabs(chi0 - df) > std::fabs(chi0 - chi2) * kFitTiny1) {
        V0.slot[FIT_BOLLENNNFI] = (chi0 - chi2) / (chi0 - df);
    }
}

}  // namespace

void fill_fit_statistics(FitInputs& in, const FitFlags& flags, std::vector<FITVECTOR>& vectors,
                         const FitTotals& totals, bool elliptic_shown) {
    FITVECTOR& V0 = vectors[0];
    const int k = static_cast<int>(in.groups.size());
    const double chi2 = totals.chisq;
    const double df = V0.slot[FIT_DF];
    const double F = V0.slot[FIT_FUNCVAL];
    const double df0 = V0.slot[FIT_BASEDF];
    const double q_eff = totals.q_eff;
    const bool overall = in.mode == FITMODE_OVERALL;
    const bool chi_ok = present(chi2) && present(df);
    // More parameters than moments: the model is not identified, its
    // chi-square of 0 is no test, and an index that weighs it by the
    // degrees of freedom or against the baseline's would praise the fit of
    // a model the data cannot determine.
    const bool negative_df = std::isless(df, 0.0);

    if (overall && !flags.no_chisq && chi_ok && !negative_df) {
        rmsea(V0, in, chi2, df, k);
        close_fit(V0, in, chi2, df, k);
    }
    if (k == 1 && !flags.means && !flags.no_chisq && overall && present(F))
        ecvi(V0, in, flags, F, df, q_eff);
    if (overall && elliptic_shown && present(chi2) && !in.groups.empty() &&
        present(in.groups[0].kurtosis))
        elliptic_chisq(V0, in.groups[0], chi2, df);
    if (overall && negative_df) host_emit_message(msg::kCatalogue, msg::kFitNegativeDf, df);
    if (overall && !flags.no_chisq && chi_ok && !negative_df &&
        std::isgreater(std::fabs(chi2), kMinChisqPerDf * df)) {
        critical_n(V0, in, chi2, df);
    }
    if (in.saturated_status != SATURATED_FAILED) residual_indices(vectors, in, flags);

    if (!overall) {
        // vectors[0] is the overall one, and with several groups group g's
        // is vectors[g + 1].
        for (size_t i = 0; i < vectors.size(); ++i)
            vectors[i].slot[FIT_BENTLERNFI] =
                vector_nfi(vectors[i], in, flags, i == 0 ? -1 : static_cast<int>(i) - 1);
        return;
    }
    if (chi_ok && std::isgreater(df, kFitTiny1) && !flags.no_chisq) z_test(V0, chi2, df);
    const double gfi = V0.slot[FIT_GFI];
    if (present(gfi) && present(df) && df > kTinyDf)
        V0.slot[FIT_AGFI] = 1.0 - (V0.slot[FIT_NMOMENTS] / df) * (1.0 - gfi);
    const double nobs = V0.slot[FIT_NOBS] + V0.slot[FIT_NIOBS];
    if (!flags.no_chisq) information_criteria(V0, flags, chi2, q_eff, nobs);
    if (negative_df) return;
    if (present(gfi) && present(df0) && df0 > 0) V0.slot[FIT_PGFI] = (df / df0) * gfi;
    if (present(chi2) && std::isgreater(nobs, 0.0)) {
        const double z = -0.5 * (chi2 - df) / nobs;
        if (z < kFitExpLimit) V0.slot[FIT_CENTRALITY] = std::exp(z);
    }
    incremental_indices(V0, in, flags, chi2, df);
}

int fill_fit_vectors(FitInputs& in, const FitFlags& flags, std::vector<FITVECTOR>& vectors,
                     bool elliptic_shown) {
    for (FITVECTOR& v : vectors) std::fill(v.slot, v.slot + kFitSlots, missing_value());
    FitTotals totals;
    if (fill_model_information(in, flags, vectors, totals) != MODELINFO_DONE) return 1;
    fill_fit_statistics(in, flags, vectors, totals, elliptic_shown);
    return 0;
}

}  // namespace pelox::estimate
