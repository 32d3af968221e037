/*
 * Settles which standardized form a group gets, at most one, and collects the message numbers that
 * explain a departure from the request. Analyses of correlations are decided first, in a branch
 * that returns on its own. Otherwise an explicit request is checked against method and covariance
 * matrix, and without a request a default is chosen silently.
 */
#include "output/diagnostics/residual_kinds.h"

#include "host/message_numbers.h"
#include "output/diagnostics/residual_standardization.h"
#include "pelox_codes.h"

namespace pelox::output {

namespace {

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
        if (d.variance_standardized) say(msg::kNoVarStdForCorrelations);
        // A variance-standardized request that fails this test or the next ends with no form at
        // all, since its flag is cleared below; only under WLS with the right rescaling is another
        // form put in its place.
        if (in.method != METHOD_WLS) {
            if (d.asymptotic || d.normalized) say(msg::kCorrelationsNeedWls);
            d.asymptotic = d.normalized = false;
        } else if (in.corr_rescale != kRescaleByCorrelations) {
            if (d.asymptotic || d.normalized) say(msg::kCorrelationsNeedRescale);
            d.asymptotic = d.normalized = false;
        } else if (d.variance_standardized) {
            if (in.cov_missing) {
                say(msg::kNormalizedInstead);
                d.normalized = true;
            } else {
                say(msg::kAsymForCorrelations);
                d.asymptotic = true;
            }
        } else if (d.asymptotic && in.cov_missing) {
            // Set only when an asymptotic request is downgraded, not when a variance-standardized
            // one is replaced.
            d.correlation_note = true;
            say(msg::kNormalizedInstead);
            d.asymptotic = false;
            d.normalized = true;
        }
        d.variance_standardized = false;
        return d;
    }
    if (in.requested != 0) {
        // This fallback clears the asymptotic flag, so the next test cannot fire as well and one
        // message at most results. Quiet suppresses the message, never the fallback.
        if ((d.asymptotic || d.normalized) && !method_allows_standardized(in.method)) {
            if (!in.quiet) say(msg::kMethodHasNoRule);
            d.asymptotic = d.normalized = false;
            d.variance_standardized = true;
        }
        if (d.asymptotic && in.cov_missing) {
            if (!in.quiet) say(msg::kAsymNeedsCovariance);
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

}  // namespace pelox::output
