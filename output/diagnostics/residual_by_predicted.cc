// Residual by predicted value of the outcome variables of one group.
#include "output/diagnostics/residual_by_predicted.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/work_memory.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "output/diagnostics/case_rows.h"
#include "output/diagnostics/group_title_text.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// The name of the variable at reading position k.
std::string reading_name(const GROUPREC& g, int k) {
    const NAMEREF& n = g.var_list[g.read_order[g.nvar + k]];
    return std::string(n.name, static_cast<size_t>(trimmed_length(n.name, n.length)));
}

// The outcome variables to draw (0-based among the outcomes), in order.
std::vector<int> chosen_outcomes(const GROUPREC& g, int q, int p) {
    std::vector<int> out;
    const OPTSLOT& slot = g.node->values[procopt::kSlotResByPredVars];
    if (slot.value.count <= 0 || slot.extra == nullptr) {
        for (int k = 0; k < p; ++k) out.push_back(k);
        return out;
    }
    std::vector<bool> marked(static_cast<size_t>(p), false);
    const char* text = nullptr;
    int length = 0;
    for (int i = 0; name_list_get(slot.extra, i, &text, &length) == 0; ++i) {
        const int len = trimmed_length(text, length);
        int found = -1;
        for (int k = 0; k < q + p && found < 0; ++k) {
            const std::string name = reading_name(g, k);
            if (compare_names(name.data(), static_cast<int>(name.size()), text, len) == 0)
                found = k;
        }
        if (found < q) {
            host_emit_message(msg::kCatalogue, msg::kNotAnOutcome, g.title_len, g.title, len, text);
        } else if (marked[found - q]) {
            host_emit_message(msg::kCatalogue, msg::kRepeatedVariable, g.title_len, g.title, len,
                              text);
        } else {
            marked[found - q] = true;
            out.push_back(found - q);
        }
    }
    return out;
}

// One record's residuals and predicted values of the p outcomes: v = y - a
// - B'x, projected by U when there are factors; r into cells[0..p), y - r
// into cells[p..2p).  v is work of p.
void record_residuals(const CaseResidualWeights& w, const double* buffer, double* v,
                      double* cells) {
    const SCOREPARTITION& part = w.partition;
    const int q = part.n_exogenous_observed, p = part.n_endogenous_observed;
    const int m = part.n_factors;
    const double* a = w.intercepts.data();
    const double* b = part.exogenous_effects;
    const double* u = w.record.residual_projector;
    const double* x = buffer;
    const double* y = buffer + q;
    for (int j = 0; j < p; ++j) {
        double s = y[j] - a[j];
        for (int i = 0; i < q; ++i) s -= x[i] * b[i * p + j];
        v[j] = s;
    }
    for (int j = 0; j < p; ++j) {
        double r = v[j];
        if (m > 0 && u != nullptr) {
            r = 0.0;
            for (int k = 0; k < p; ++k) r += u[j * p + k] * v[k];
        }
        cells[j] = r;
        cells[p + j] = y[j] - r;
    }
}

// One graph per chosen outcome, residual by predicted value, in a folder of
// their own; names holds "res<k>" and "pred<k>" per outcome.
void emit_residual_graphs(PROCSTATE* ps, const GROUPREC* g, int q, int p,
                          const std::vector<std::string>& names, OUTDATAREF& ref) {
    const std::string title = group_graph_title(*g);
    OUTOBJ* folder = nullptr;
    for (int k : chosen_outcomes(*g, q, p)) {
        if (folder == nullptr)
            open_output_folder(ps, &folder, 0, "ResidualOnFit", msg::kLabelFolder);
        const std::string var = reading_name(*g, q + k);
        std::vector<OUTATTR> a2 = {
            out_attr_literal(OUTATTR_NAME, "ResidualByPredicted"),
            out_attr_text(OUTATTR_LABEL,
                          host_make_message_text(msg::kCatalogue, msg::kLabelGraph,
                                                 static_cast<int>(var.size()), var.c_str())),
            out_attr_literal(OUTATTR_DESCRIPTION, var.c_str()),
            out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.Graphics.ResidualByPredicted")};
        add_template_var(a2, "YVAR", out_attr_literal(OUTATTR_VALUE, names[2 * k].c_str()));
        add_template_var(a2, "XVAR", out_attr_literal(OUTATTR_VALUE, names[2 * k + 1].c_str()));
        add_template_var(
            a2, "_TitleText",
            out_attr_counted(OUTATTR_VALUE, title.data(), static_cast<int>(title.size())));
        add_template_var(a2, "_Varname", out_attr_literal(OUTATTR_VALUE, var.c_str()));
        a2.push_back(out_attr_counted_array(OUTATTR_DATA_REFS, &ref, 1));
        send_output(ps->output_manager, OUT_EMIT_GRAPH, static_cast<int32_t>(a2.size()), a2.data());
    }
    close_output_folder(&folder);
}

}  // namespace

void note_no_residual_by_predicted(const GROUPREC& g) {
    // A step without GROUP statements numbers its one group 0; to the user it
    // is group 1, as everywhere else it is named.
    host_emit_message(msg::kCatalogue, msg::kNoOutcomeToPlot, std::max<int32_t>(g.number, 1),
                      g.label_len, g.label);
}

int print_residual_by_predicted(PROCSTATE* ps, GROUPREC* g, const CaseResidualWeights& w) {
    // The rows are read through the group's case reader: without one there
    // is nothing to read them with, a fault of the set-up, not of the data.
    if (g->reordered_var_list == nullptr || g->reordered_buffer == nullptr) {
        raise_rc(ps, RC_MATRIX_ERRORS);
        host_stop_step(ps->rc, 0);
    }
    const SCOREPARTITION& part = w.partition;
    const int q = part.n_exogenous_observed, p = part.n_endogenous_observed;
    if (p == 0) {
        note_no_residual_by_predicted(*g);
        return 0;
    }
    // The row cells (residuals, then predicted values) and the unprojected
    // residuals, had before anything is printed.
    WorkVector<double> cells(work_memory()), v(work_memory());
    try {
        cells.assign(static_cast<size_t>(2 * p), 0.0);
        v.assign(static_cast<size_t>(p), 0.0);
    } catch (const std::bad_alloc&) {
        return kResidualByPredictedNoMemory;
    }

    OUTATTR scope[] = {out_attr_counted(OUTATTR_DATA_OBJECT_TYPE, "DS", 2)};
    send_output(ps->output_manager, OUT_DATA_OBJECT_SCOPE, 1, scope);
    ResultsTable t(ps, "CResPredData", host_make_message_text(msg::kCatalogue, msg::kLabelData));
    int32_t group_cell = g->number;
    std::vector<std::string> names;
    if (g->number >= 1) t.int_column("Group", &group_cell);
    for (int k = 0; k < p; ++k) {
        names.push_back("res" + std::to_string(k + 1));
        names.push_back("pred" + std::to_string(k + 1));
    }
    for (int k = 0; k < p; ++k) {
        for (int j = 0; j < 2; ++j) {
            const std::string& name = names[2 * k + j];
            t.column({out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                      out_attr_literal(OUTATTR_NAME, name.c_str()),
                      out_attr_literal(OUTATTR_LABEL, name.c_str())},
                     &cells[j * p + k]);
        }
    }
    t.end_columns();
    OUTDATAREF ref{};
    OUTATTR bind[] = {out_attr_handle_out(OUTATTR_POSITIONAL),
                      out_attr_handle(OUTATTR_DATA_OBJECT, t.handle()),
                      out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.CResPredData"),
                      out_attr_pointer(OUTATTR_DATA_REF_OUT, &ref)};
    send_output(ps->output_manager, OUT_BIND_TEMPLATE, 4, bind);
    OUTOBJ* bound = out_attr_handle_value(bind[0]);

    for_each_case_row(g, [&](const double* buffer) {
        if (!case_row_usable(*g, buffer)) return;
        record_residuals(w, buffer, v.data(), cells.data());
        t.row();
    });
    end_rows_and_render(ps->output_manager, t.handle(), bound);
    send_output(ps->output_manager, OUT_DATA_OBJECT_SCOPE, 0, nullptr);
    emit_residual_graphs(ps, g, q, p, names, ref);
    return 0;
}

}  // namespace pelox::output
