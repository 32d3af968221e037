// Which standardized residuals a group gets: the kinds its residual-kind
// option asks for, checked against the method, the metric of the analysis
// and whether the covariance matrix of the estimates is usable.
#pragma once

#include <vector>

namespace pelox::output {

struct ResidualKindRequest {
    int method = 0;     // the current method (two-stage already resolved)
    int requested = 0;  // residual-kind option: 0 not given, else a ResidualKindCode
    bool correlation_metric = false;
    int corr_rescale = 0;      // 1 to 3 (0 already resolved by the caller)
    bool cov_missing = false;  // no usable covariance matrix of the estimates
    bool quiet = false;        // first stage of a two-stage run: no 2196, 2198
};

struct ResidualKindDecision {
    bool variance_standardized = false;
    bool asymptotic = false;
    bool normalized = false;
    bool correlation_note = false;  // message 2189 is due (once per call)
    std::vector<int> messages;      // group messages, in order
};

// The methods whose residuals have a variance rule.
bool method_allows_standardized(int method);

ResidualKindDecision decide_residual_kinds(const ResidualKindRequest& in);

}  // namespace pelox::output
