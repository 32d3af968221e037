#include "output/diagnostics/residual_kinds.h"

#include "output/diagnostics/residual_standardization.h"
#include "pelox_codes.h"

namespace {

constexpr int kMsgAsymNeedsCovariance = 2196;
constexpr int kMsgNormalizedInstead = 2197;
constexpr int kMsgMethodHasNoRule = 2198;
constexpr int kMsgNoVarStdForCorrelations = 2201;
constexpr int kMsgAsymForCorrelations = 2202;
constexpr int kMsgCorrelationsNeedWls = 2203;
constexpr int kMsgCorrelationsNeedRescale = 2204;
constexpr int kRescaleByCorrelations = 3;

}  // namespace

bool method_allows_standardized(int method) {
    return method == METHOD_GLS || method == METHOD_ML || method == METHOD_FIML ||
           method == METHOD_WLS;
}

ResidualKindDecision decide_residual_kinds(const ResidualKindRequest& in) {
    ResidualKindDecision d;
    d.variance_standardized = in.requested == RESKIND_VARIANCE_STANDARDIZED;
    d.asymptotic = in.requested == RESKIND_ASYMPTOTICALLY_STANDARDIZED;
    d.normalized = in.requested == RESKIND_NORMALIZED;
    auto say = [&d](int number) { d.messages.push_back(number); };
    if (in.correlation_metric) {
        if (d.variance_standardized) say(kMsgNoVarStdForCorrelations);
        if (in.method != METHOD_WLS) {
            if (d.asymptotic || d.normalized) say(kMsgCorrelationsNeedWls);
            d.asymptotic = d.normalized = false;
        } else if (in.corr_rescale != kRescaleByCorrelations) {
            if (d.asymptotic || d.normalized) say(kMsgCorrelationsNeedRescale);
            d.asymptotic = d.normalized = false;
        } else if (d.variance_standardized) {
            if (in.cov_missing) {
                say(kMsgNormalizedInstead);
                d.normalized = true;
            } else {
                say(kMsgAsymForCorrelations);
                d.asymptotic = true;
            }
        } else if (d.asymptotic && in.cov_missing) {
            d.correlation_note = true;
            say(kMsgNormalizedInstead);
            d.asymptotic = false;
            d.normalized = true;
        }
        d.variance_standardized = false;
        return d;
    }
    if (in.requested != 0) {
        if ((d.asymptotic || d.normalized) && !method_allows_standardized(in.method)) {
            if (!in.quiet) say(kMsgMethodHasNoRule);
            d.asymptotic = d.normalized = false;
            d.variance_standardized = true;
        }
        if (d.asymptotic && in.cov_missing) {
            if (!in.quiet) say(kMsgAsymNeedsCovariance);
            d.asymptotic = d.normalized = false;
            d.variance_standardized = true;
        }
        return d;
    }
    if (method_allows_standardized(in.method) && !in.cov_missing)
        d.asymptotic = true;
    else
        d.variance_standardized = true;
    return d;
}
