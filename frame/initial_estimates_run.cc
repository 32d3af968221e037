// The initial estimates as the run driver runs them.
#include "frame/initial_estimates_run.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/output/output_calls.h"
#include "data/fiml_available_cases.h"
#include "frame/fault_context.h"
#include "host/message_numbers.h"
#include "packed_index.h"
#include "proc_options.h"
#include "start/group_start_moments.h"

using namespace pelox::start;
using namespace pelox::core;
using pelox::data::every_case_moments;

namespace pelox::frame {

namespace {

// The "InitEstMethods" table: one row per method that gave start values.
void print_methods_table(PROCSTATE* ps, const std::vector<int32_t>& methods) {
    if (ps->output_manager == nullptr) return;
    auto text = [](const char* s) { return host_make_text(s, static_cast<int>(std::strlen(s))); };
    OUTATTR a[] = {
        out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
        out_attr_counted(OUTATTR_OBJECT_KIND, "data", 4),
        out_attr_handle_out(),
        out_attr_int(OUTATTR_POSITION, -1),
        out_attr_text(OUTATTR_NAME, text("InitEstMethods")),
        out_attr_text(OUTATTR_LABEL, host_make_message_text(msg::kCatalogue, msg::kTextMethods))};
    if (send_output(ps->output_manager, OUT_NEW_OBJECT, 6, a) < 0) return;
    OUTOBJ* table = static_cast<OUTOBJ*>(a[2].v.p);
    if (table == nullptr) return;
    int32_t row_number = 0;
    int32_t method = 0;
    OUTATTR c1[] = {out_attr_text(OUTATTR_NAME, text("N")),
                    out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_INT), out_attr_cell(&row_number)};
    OUTATTR c2[] = {out_attr_text(OUTATTR_NAME, text("InitMethod")),
                    out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_INT), out_attr_cell(&method)};
    send_output(table, OUT_ADD_COLUMN, 3, c1);
    send_output(table, OUT_ADD_COLUMN, 3, c2);
    send_output(table, OUT_END_COLUMNS, 0, nullptr);
    OUTATTR b[] = {
        blank_attr(OUTATTR_POSITIONAL, OUTTYPE_HANDLE), out_attr_handle(OUTATTR_POSITIONAL, table),
        out_attr_text(OUTATTR_VAR_NAME, text("HeaderText")),
        out_attr_text(OUTATTR_VALUE, host_make_message_text(
                                         msg::kCatalogue, methods.size() == 1 ? msg::kTextOneMethod
                                                                              : msg::kTextMethods)),
        out_attr_text(OUTATTR_TEMPLATE, text("Vetr.Pelox.InitEstMethods"))};
    send_output(ps->output_manager, OUT_BIND_TEMPLATE, 5, b);
    OUTOBJ* bound = static_cast<OUTOBJ*>(b[0].v.p);
    for (const int32_t code : methods) {
        method = code;
        row_number += 1;
        send_output(table, OUT_ADD_ROW, 0, nullptr);
    }
    end_rows_and_render(ps->output_manager, table, bound);
    release_output_slot(&bound);
    release_output_slot(&table);
}

constexpr int kSiteStartMoments = 3526;
constexpr int kSiteTypedStarts = 3527;

// Keeps which start values were given, for the messages of the run that
// starts from them (a start the user typed is named as such; one the
// step computed is not blamed on the user).
void keep_typed_starts(PROCSTATE* ps, const std::vector<uint8_t>& given) {
    if (ps->parm_count <= 0) return;
    if (ps->typed_starts == nullptr)
        ps->typed_starts = pool_array<uint8_t>(kPoolStepLists, ps->parm_count, kSiteTypedStarts);
    for (int32_t k = 0; k < ps->parm_count; ++k)
        ps->typed_starts[k] = static_cast<size_t>(k) < given.size() ? given[k] : 0;
}

// The available-case moments over every observation for each FIML group
// that takes its start values from them by `rule` (kept in the group for
// this BY group); a group whose pass fails, or whose moments cannot stand
// in, keeps its moment matrix.
void form_start_moments(PROCSTATE* ps, StartRule rule) {
    ps->start_rule = rule;
    for (int32_t gi = 0; gi < ps->group_count; ++gi) {
        GROUPREC& g = ps->groups[gi];
        g.start_moments = nullptr;
        if (!takes_available_case_starts(g, rule)) continue;
        std::vector<double> cov, means;
        if (every_case_moments(&g, &cov, &means) != 0 || !usable_start_moments(g, cov.data()))
            continue;
        const int64_t ncov = pelox::packed_size(g.nvar);
        auto* moments = pool_array<double>(kPoolGroupMoments, ncov + g.nvar, kSiteStartMoments);
        std::copy(cov.begin(), cov.end(), moments);
        std::copy(means.begin(), means.end(), moments + ncov);
        g.start_moments = moments;
    }
}

}  // namespace

bool run_initial_estimates(PROCSTATE* ps, StartRequest request, StartRule rule) {
    FaultContext fault(ps, FaultPhase::start_values);
    bool usable = true;
    fault.run([&] {
        form_start_moments(ps, rule);
        StartValuesOutcome outcome = compute_start_values(ps, request);
        if (request.keep_typed && !request.quiet) keep_typed_starts(ps, outcome.given);
        if (outcome.request.report_methods && !outcome.methods.empty() &&
            opt_on(ps->options, procopt::kPrintLevel65x20))
            print_methods_table(ps, outcome.methods);
        finish_start_values(ps, outcome);
        usable = outcome.usable;
    });
    return usable;
}

bool start_rule_matters(const PROCSTATE* ps) {
    if (ps->method != METHOD_FIML) return false;
    for (int32_t gi = 0; gi < ps->group_count; ++gi)
        if (needs_available_case_starts(ps->groups[gi])) return true;
    return false;
}

}  // namespace pelox::frame
