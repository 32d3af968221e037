// The status of a step over its BY groups.
#include "frame/by_group_status.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/host/host_bindings.h"
#include "core/output/output_folders.h"
#include "host/message_numbers.h"
#include "proc_options.h"

using pelox::core::host_by_group_line;
using pelox::core::host_emit_message;
using pelox::core::set_output_by_line;

namespace pelox::frame {

namespace {

// Whether the method computes standard errors and a Hessian the status
// variables report on (ULS and DWLS do not, nor a model without free
// parameters).
bool reports_se(const PROCSTATE& ps) {
    return ps.indep_parm_count > 0 && ps.method != METHOD_ULS && ps.method != METHOD_DWLS;
}

bool optimization_failed(const PROCSTATE& ps) {
    return ps.options != nullptr && opt_on(ps.options, procopt::kOptFailed);
}

bool standard_errors_failed(const PROCSTATE& ps) {
    return ps.options != nullptr && opt_on(ps.options, procopt::kSeFailed) && reports_se(ps);
}

// "3, 17, 25" and, past the listed ones, " and 12 more".
std::string listed_by_groups(const BYGROUPSTATUS& by) {
    std::string text;
    for (int32_t k = 0; k < by.listed_count; ++k) {
        if (k > 0) text += ", ";
        text += std::to_string(by.listed[k]);
    }
    if (by.failed > by.listed_count)
        text += " and " + std::to_string(by.failed - by.listed_count) + " more";
    return text;
}

std::string_view by_line(const BYGROUPSTATUS& by) {
    return {by.line, static_cast<size_t>(by.line_length)};
}

}  // namespace

void begin_by_group(PROCSTATE* ps, HOSTDS* data) {
    BYGROUPSTATUS& by = ps->by_status;
    ++by.count;
    by.line_length = 0;
    if (ps->by_count <= 0 || data == nullptr) return;
    by.line_length = std::max(0, host_by_group_line(data, by.line, kByLineSize));
    set_output_by_line(by.line_length, by.line);
}

void end_by_group(PROCSTATE* ps) {
    if (ps->by_status.line_length > 0) set_output_by_line(0, "");
    ps->by_status.line_length = 0;
}

void note_unusable_by_group(PROCSTATE* ps) {
    raise_rc(ps, RC_GROUP_DATA);
    if (ps->by_count <= 0) return;
    host_emit_message(msg::kCatalogue, msg::kByGroupDataUnusable, ps->by_status.count,
                      by_line(ps->by_status));
}

void note_by_group_outcome(PROCSTATE* ps) {
    BYGROUPSTATUS& by = ps->by_status;
    const bool opt = optimization_failed(*ps);
    const bool se = standard_errors_failed(*ps);
    if (ps->hessian_problem != 0 && reports_se(*ps)) ++by.hessian_problems;
    by.opt_failed += opt ? 1 : 0;
    by.se_failed += se ? 1 : 0;
    if (!opt && !se) return;
    ++by.failed;
    if (by.listed_count < kListedByGroups) by.listed[by.listed_count++] = by.count;
    if (ps->by_count <= 0) return;
    host_emit_message(msg::kCatalogue,
                      opt ? msg::kByGroupOptimizationFailed : msg::kByGroupStandardErrorsFailed,
                      by.count, by_line(by));
}

void report_failed_by_groups(const PROCSTATE* ps) {
    const BYGROUPSTATUS& by = ps->by_status;
    if (ps->by_count <= 0 || by.failed == 0) return;
    const std::string listed = listed_by_groups(by);
    // The summary says what the status line will say: a return code other
    // than 0 speaks for the step, and step_status then keeps the OK values.
    if (ps->rc != RC_NO_PROBLEM) {
        host_emit_message(msg::kCatalogue, msg::kByGroupsFailedBesideReturnCode, by.failed,
                          by.count, by.opt_failed, by.se_failed, std::string_view(listed),
                          std::string_view(return_code_macro_value(ps->rc)));
        return;
    }
    host_emit_message(msg::kCatalogue, msg::kByGroupsFailed, by.failed, by.count, by.opt_failed,
                      by.se_failed, std::string_view(listed));
}

StepStatus step_status(const PROCSTATE& ps) {
    StepStatus status;
    if (ps.rc != RC_NO_PROBLEM) return status;
    // The status bits are those of the last run, the counts those of the BY
    // groups noted so far.
    const BYGROUPSTATUS& by = ps.by_status;
    if (optimization_failed(ps) || by.opt_failed > 0) status.opt = "OPT_FAIL";
    if (standard_errors_failed(ps) || by.se_failed > 0) status.se = "SE_FAIL";
    if (reports_se(ps) && (ps.hessian_problem != 0 || by.hessian_problems > 0))
        status.hess = "HESS_MP";
    return status;
}

}  // namespace pelox::frame
