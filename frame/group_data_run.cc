// Pass 1 of the group data phase as the run driver runs it.
#include "frame/group_data_run.h"

#include "core/host/host_bindings.h"
#include "core/host/host_rc.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "datasets/datasets_phase.h"
#include "frame/fault_context.h"
#include "group_outputs.h"
#include "host/message_numbers.h"
#include "output/diagnostics/diagnostics_phase.h"
#include "proc_options.h"

using namespace pelox::core;
using pelox::datasets::write_statistics_rows;
using pelox::datasets::write_weight_dataset;
using namespace pelox::data;
using pelox::output::print_data_summary_table;

namespace pelox::frame {

using namespace procopt;

namespace {

// Whether the group's moments are too few for its moment tables: raw
// data with fewer than two observations.
bool too_few_for_moments(const GROUPREC* g) { return g->raw_data && g->data_nobs < 2.0; }

// The group's own folder of descriptive tables: "Group<n>", labelled with
// the group number, as a subsection (folder mode 1).
void open_group_folder(PROCSTATE* ps, const GROUPREC* g) {
    char name[32] = "Group";
    const int k = host_format_integer(g->number, 0, name + 5, static_cast<int>(sizeof name) - 5);
    int length = 5;
    for (int c = 5; c < 5 + k; ++c)
        if (name[c] != ' ') name[length++] = name[c];
    OUTATTR a[4] = {
        out_attr_handle_out(),
        out_attr_bool(OUTATTR_FOLDER_MODE, true),
        out_attr_text(OUTATTR_NAME, host_make_text(name, length)),
        out_attr_text(OUTATTR_LABEL, host_make_message_text(msg::kCatalogue, msg::kGroupFolderLabel,
                                                            static_cast<int64_t>(g->number))),
    };
    send_output(ps->output_manager, OUT_OPEN_FOLDER, 4, a);
    ps->group_folder = out_attr_handle_value(a[0]);
}

// Descriptive tables of the moments as the descriptive pass left them.
void print_moment_tables(PROCSTATE* ps, GROUPREC* g, const GroupDescription& d) {
    const GroupDataRequests& r = d.requests;
    const int means = d.input.means ? 1 : 0;
    if (r.simple) {
        if (stmt_bit(g->node, kGroupByteData, kGroupNoCompleteBit))
            host_emit_message(msg::kCatalogue, msg::kNoCompleteForSimple, g->title_len, g->title);
        else if (too_few_for_moments(g))
            host_emit_message(msg::kCatalogue, msg::kNoSimpleStatistics, g->title_len, g->title);
        else
            print_data_summary_table(ps, SUMMARY_SIMPLE, r.kurtosis ? 1 : 0, d.adjust, g);
    }
    if (r.kurtosis) print_data_summary_table(ps, SUMMARY_KURTOSIS, 0, 0.0, g);
    if (r.moments) {
        if (too_few_for_moments(g)) {
            host_emit_message(msg::kCatalogue, msg::kNoMomentTables, g->title_len, g->title);
        } else {
            print_data_summary_table(ps, SUMMARY_MOMENTS, MOMENTS_PLAIN, d.adjust, g);
            if (means) print_data_summary_table(ps, SUMMARY_MEANS, MOMENTS_PLAIN, 0.0, g);
        }
    }
    if (r.patterns) print_data_summary_table(ps, SUMMARY_MISSING_PATTERNS, 0, 0.0, g);
}

// The moment tables of the robust set, once it is the analysed one.
void print_robust_moment_tables(PROCSTATE* ps, GROUPREC* g, const GroupDescription& d) {
    if (!d.robust_two_stage || !d.requests.moments) return;
    if (too_few_for_moments(g)) {
        host_emit_message(msg::kCatalogue, msg::kNoRobustMomentTables, g->title_len, g->title);
        return;
    }
    print_data_summary_table(ps, SUMMARY_MOMENTS, MOMENTS_ROBUST, d.adjust, g);
    if (d.input.means) print_data_summary_table(ps, SUMMARY_MEANS, MOMENTS_ROBUST, 0.0, g);
}

// The moments the model is fitted to once RIDGE= has changed them, with
// their determinant: the sample's tables above no longer show them.
void print_ridged_moment_tables(PROCSTATE* ps, GROUPREC* g, const GroupDescription& d) {
    if (!d.ridged || !d.requests.moments || too_few_for_moments(g)) return;
    print_data_summary_table(ps, SUMMARY_MOMENTS,
                             g->alt_cov != nullptr ? MOMENTS_RIDGED_ROBUST : MOMENTS_RIDGED,
                             d.adjust, g);
}

// The weight matrix written (OUTWGT=), printed and inverted; a matrix
// that cannot be inverted makes the group's data unusable, or a two-stage
// method goes on as ULS.
void weight_step(PROCSTATE* ps, GROUPREC* g, GroupDescription* d) {
    if (d->requests.outwgt && !d->input_weight) write_weight_dataset(ps, g, ps->method);
    const int means = d->input.means ? 1 : 0;
    if (d->requests.weights) print_data_summary_table(ps, SUMMARY_WEIGHTS, means, 0.0, g);
    invert_group_description(ps, g, d);
    if (d->requests.weights && !d->given_inverse)
        print_data_summary_table(ps, SUMMARY_WEIGHT_DETERMINANT, 0, d->weight_log_det, g);
    settle_weight_inversion(ps, g, d);
}

// The end of a described group: its matrices left for the fit, its folder
// closed, and the step stopped on a serious return code.
void finish(PROCSTATE* ps, GROUPREC* g) {
    finish_group_description(g);
    if (ps->group_folder != nullptr) close_output_folder(&ps->group_folder);
    if (ps->rc > RC_OTHER) host_stop_step(ps->rc, 0);
}

}  // namespace

GroupDataInput group_data_input(const GROUPREC& g) {
    if (g.model == nullptr) return {GroupUse::descriptive_only, true};
    return {GroupUse::fitted, g.model->mean_structure != 0};
}

namespace {

int describe(PROCSTATE* ps, GROUPREC* g, GroupDataInput input) {
    GroupDescription d = begin_group_description(ps, g, input);
    if (d.requests.outstat) write_statistics_rows(ps, g, nullptr, STATROWS_OBSERVED);
    if (!sample_group_description(ps, g, &d)) return d.result;
    if (d.moments.arrived_rows_wanted)
        write_statistics_rows(ps, g, &d.moments.arrived_rows, STATROWS_MOMENTS);
    if (!analyse_group_description(g, &d)) return d.result;
    if (d.moments.weight.write_as_read) write_weight_dataset(ps, g, d.moments.weight.method);
    if (!settle_group_description(ps, g, &d)) return d.result;

    if (g->number > 0 && d.requests.any_table()) open_group_folder(ps, g);
    print_moment_tables(ps, g, d);
    if (!take_group_robust_set(ps, g, &d)) {
        finish(ps, g);
        return d.result;
    }
    print_robust_moment_tables(ps, g, d);
    if (d.requests.outstat) {
        STATROWREQ rows;
        const StatisticsRowsKind kind = observed_moment_rows(ps, g, d, &rows);
        if (kind != STATROWS_NONE) write_statistics_rows(ps, g, &rows, kind);
    }
    const bool weights = ridge_group_description(ps, g, &d);
    print_ridged_moment_tables(ps, g, d);
    if (weights) weight_step(ps, g, &d);
    finish(ps, g);
    return d.result;
}

}  // namespace

int describe_group_data(PROCSTATE* ps, GROUPREC* g, GroupDataInput input) {
    FaultContext fault(ps, g);
    return fault.run([&] { return describe(ps, g, input); });
}

}  // namespace pelox::frame
