// The messages of a group's weight matrix that cannot be formed or inverted.
#include "data/weight_failure.h"

#include <string_view>

#include "core/data/vardef_divisor.h"
#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "zma/zma.h"

using pelox::core::host_emit_message;
using pelox::core::host_make_message_text;
using pelox::core::host_text_content;

namespace pelox::data {

namespace {

// The error of a one-stage method, whose group ends without its weights.
void report_one_stage_error(const GROUPREC& g, WeightStepResult why, double n) {
    switch (why) {
        case WEIGHT_TOO_FEW:
        case WEIGHT_DIVISOR_TOO_SMALL:
            // The error names both rules of the count.
            host_emit_message(msg::kCatalogue, msg::kTooFewForWeights, g.title_len, g.title, n);
            return;
        case WEIGHT_NOT_INVERTIBLE:
            host_emit_message(msg::kCatalogue, msg::kWeightNotInvertible, g.title_len, g.title);
            return;
        default:
            host_emit_message(msg::kCatalogue, msg::kWeightUnavailable, g.title_len, g.title);
            return;
    }
}

// The text of the failure's reason, for the warning: "cannot be formed
// (...)" with the rule the group's data broke, or "cannot be inverted (...)".
HOSTTEXT* reason_text(const GROUPREC& g, WeightStepResult why, double n) {
    switch (why) {
        case WEIGHT_TOO_FEW:
            return host_make_message_text(msg::kCatalogue, msg::kWeightNotFormedReason, n);
        case WEIGHT_DIVISOR_TOO_SMALL: {
            // The divisor of the fourth-order moments, D(0) of VARDEF=.
            const char* vardef = g.node->values[procopt::kSlotVardef].value.text;
            const double d0 = pelox::core::compute_vardef_divisor(vardef, n, 0.0, g.sum_weights_g);
            return host_make_message_text(msg::kCatalogue, msg::kWeightDivisorReason, d0);
        }
        case WEIGHT_NOT_INVERTIBLE:
            return host_make_message_text(msg::kCatalogue, msg::kWeightNotInvertedReason);
        default:
            return host_make_message_text(msg::kCatalogue, msg::kWeightUnusableReason);
    }
}

std::string_view failure_reason(const GROUPREC& g, WeightStepResult why, double n) {
    HOSTTEXT* text = reason_text(g, why, n);
    int length = 0;
    const char* chars = host_text_content(text, &length);
    if (chars == nullptr) return {};
    return {chars, static_cast<size_t>(length)};
}

}  // namespace

void report_weight_failure(const PROCSTATE& ps, const GROUPREC& g, int32_t method,
                           WeightStepResult why, double n) {
    if (!is_two_stage_method(method)) {
        report_one_stage_error(g, why, n);
        return;
    }
    const std::string_view reason = failure_reason(g, why, n);
    const std::string_view name(method_name(method));
    if (ps.by_count <= 0) {
        host_emit_message(msg::kCatalogue, msg::kTwoStageWeightsFallBack, g.title_len, g.title,
                          name, reason);
        return;
    }
    const BYGROUPSTATUS& by = ps.by_status;
    host_emit_message(msg::kCatalogue, msg::kByGroupTwoStageWeightsFallBack, g.title_len, g.title,
                      by.count, std::string_view(by.line, static_cast<size_t>(by.line_length)),
                      name, reason);
}

bool fall_back_to_uls_stage(PROCSTATE* ps, GROUPREC* g, int32_t method, WeightStepResult why,
                            double n) {
    report_weight_failure(*ps, *g, method, why, n);
    if (!is_two_stage_method(method)) return false;
    ps->method = METHOD_ULS;
    if (g->weight_matrix >= 0) pelox::zma::zmakey(g->weight_matrix, 'r');
    return true;
}

}  // namespace pelox::data
