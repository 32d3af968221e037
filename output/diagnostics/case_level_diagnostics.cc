// The case-level diagnostics of a group read from observations: the
// residual and leverage distances of its rows and the outputs on them, in
// the group's "Diagnostics" folder.
#include <new>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/work_memory.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "output/diagnostics/case_diagnostic_tables.h"
#include "output/diagnostics/case_ranking.h"
#include "output/diagnostics/case_residuals.h"
#include "output/diagnostics/diagnostics_phase.h"
#include "output/diagnostics/residual_by_predicted.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "procstate.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

struct CaseRequest {
    bool print = false;
    CasePlotSwitches plots;
    bool by_predicted = false;
    bool tables() const { return print || plots.any(); }
    bool any() const { return tables() || by_predicted; }
};

// CASERESIDUAL asks for every case-level plot.
CaseRequest case_request(const STMTNODE* node) {
    using namespace procopt;
    CaseRequest r;
    const bool all = opt_on(node, kPlotCaseResidual);
    r.print = opt_on(node, kResidual);
    r.plots.leverage = all || opt_on(node, kPlotResByLev);
    r.plots.quantile = all || opt_on(node, kPlotQq);
    r.plots.percentile = all || opt_on(node, kPlotPp);
    r.plots.histogram = all || opt_on(node, kPlotCresHist);
    r.by_predicted = all || opt_on(node, kPlotResByPred);
    return r;
}

const RAMFORM* ram_form(const GROUPREC& g) {
    if (g.model == nullptr || !g.has_model || g.model->internal_form != FORM_RAM) return nullptr;
    return static_cast<const RAMFORM*>(g.model->form_record);
}

// The residual and leverage distances, one each per row read.
struct CaseDistances {
    WorkVector<double> resdist{work_memory()}, levdist{work_memory()};
    WorkVector<int32_t> ranks{work_memory()};
    bool have_distances = false, have_ranks = false;
};

// Why a group's case-level diagnostics cannot be formed.  The case
// residuals and leverages are those of the outcome variables given the
// predictors and latent scores, which only a model of paths (the RAM form)
// tells apart; and they are distances in the units of the rows.
enum class CaseBlock {
    kNone,          // they can be formed
    kNoOutcome,     // no observed variable that a path or a factor points to
    kCosan,         // COSAN matrices name no outcomes, predictors or latent scores
    kCorrelations,  // a model of correlations does not describe the rows' units
    kNoModel,       // no model is fitted to the group
    kNoCases,       // the group's data are moments, not observations
};

CaseBlock case_block(const GROUPREC& g, const RAMFORM* form) {
    if (g.model == nullptr || !g.has_model) return CaseBlock::kNoModel;
    if (form != nullptr && form->n_endo_obs < 1) return CaseBlock::kNoOutcome;
    if (form == nullptr) {
        if (g.model->internal_form == FORM_PATTERN) return CaseBlock::kNoOutcome;
        if (g.model->internal_form == FORM_COSAN) return CaseBlock::kCosan;
        return CaseBlock::kNoModel;
    }
    if (g.model->covariance_analysis == 0) return CaseBlock::kCorrelations;
    return CaseBlock::kNone;
}

// The case-level plots asked for by name, as the PLOTS= option names them:
// "PLOTS=RESBYLEV" or "PLOTS=(RESBYLEV QQ)".  CASERESIDUAL (which PLOTS=ALL
// sets) stands for all of them.  Empty when none is asked for.
std::string requested_plots(const STMTNODE* node, bool with_by_predicted) {
    using namespace procopt;
    std::vector<const char*> names;
    if (opt_on(node, kPlotCaseResidual)) {
        names.push_back("CASERESIDUAL");
    } else {
        const struct {
            OptFlag flag;
            const char* name;
        } plots[] = {{kPlotResByLev, "RESBYLEV"},
                     {kPlotQq, "QQ"},
                     {kPlotPp, "PP"},
                     {kPlotCresHist, "CRESHIST"}};
        for (const auto& p : plots)
            if (opt_on(node, p.flag)) names.push_back(p.name);
        if (with_by_predicted && opt_on(node, kPlotResByPred)) names.push_back("RESBYPRED");
    }
    if (names.empty()) return {};
    std::string text = names.size() > 1 ? "PLOTS=(" : "PLOTS=";
    for (size_t i = 0; i < names.size(); ++i) text += (i > 0 ? " " : "") + std::string(names[i]);
    return names.size() > 1 ? text + ")" : text;
}

// Says which case-level plots are not drawn and why.  RESIDUAL alone is not
// named: it asks for the residual tables first, and those are printed.
void note_not_formed(const GROUPREC& g, const CaseRequest& want, CaseBlock why) {
    int number = 0;
    switch (why) {
        case CaseBlock::kNoOutcome:
            // The residual-by-predicted plot has a note of its own.
            if (want.by_predicted) note_no_residual_by_predicted(g);
            number = msg::kCasePlotsNoOutcome;
            break;
        case CaseBlock::kCosan:
            number = msg::kCasePlotsCosan;
            break;
        case CaseBlock::kCorrelations:
            number = msg::kCasePlotsCorrelations;
            break;
        case CaseBlock::kNoCases:
            number = msg::kCasePlotsNoCases;
            break;
        case CaseBlock::kNone:
        case CaseBlock::kNoModel:
            return;
    }
    const std::string plots = requested_plots(g.node, why != CaseBlock::kNoOutcome);
    if (plots.empty()) return;
    host_emit_message(msg::kCatalogue, number, g.title_len, g.title, static_cast<int>(plots.size()),
                      plots.c_str());
}

void group_diagnostics(PROCSTATE* ps, GROUPREC* g, const CaseRequest& want) {
    const RAMFORM* form = ram_form(*g);
    const CaseBlock why = case_block(*g, form);
    if (why != CaseBlock::kNone) {
        note_not_formed(*g, want, why);
        return;
    }
    const int64_t rows = static_cast<int64_t>(g->nobs_read_g);
    // Lack of memory is reported once for the group.
    bool memory_noted = false;
    auto note_no_memory = [&] {
        if (!memory_noted)
            host_emit_message(msg::kCatalogue, msg::kCaseDiagnosticsNoMemory, g->title_len,
                              g->title);
        memory_noted = true;
    };
    CaseDistances d;
    if (want.tables()) {
        try {
            d.resdist.resize(static_cast<size_t>(rows));
            d.levdist.resize(static_cast<size_t>(rows));
            d.have_distances = true;
        } catch (const std::bad_alloc&) {
            note_no_memory();
        }
    }
    CaseResidualWeights weights;
    const int rc = compute_case_residuals(
        ps, g->model, g, d.have_distances ? d.resdist.data() : nullptr,
        d.have_distances ? d.levdist.data() : nullptr, rows, &weights, ps->method);
    if (rc == kCaseResidualsNoMemory) {
        note_no_memory();
        return;
    }
    if (rc == kCaseResidualsNoDf) return;
    if (rc != 0) {
        host_emit_message(msg::kCatalogue, msg::kCaseWeightsFailed, g->title_len, g->title, rc);
        return;
    }
    if (d.have_distances) {
        try {
            d.ranks = rank_distances(d.resdist.data(), rows);
            d.have_ranks = true;
        } catch (const std::bad_alloc&) {
            host_emit_message(msg::kCatalogue, msg::kCaseRankNoMemory, g->title_len, g->title);
        }
    }
    OUTOBJ* folder = nullptr;
    open_output_folder(ps, &folder, 0, "Diagnostics", msg::kLabelDiagnostics);
    if (d.have_distances &&
        print_case_diagnostic_tables(ps, g, weights, d.resdist.data(), d.levdist.data(),
                                     d.have_ranks ? d.ranks.data() : nullptr, rows, form->n_exo > 0,
                                     want.plots) != 0)
        host_emit_message(msg::kCatalogue, msg::kTablesNotFormed, g->title_len, g->title);
    if (want.by_predicted &&
        print_residual_by_predicted(ps, g, weights) == kResidualByPredictedNoMemory)
        note_no_memory();
    close_output_folder(&folder);
}

}  // namespace

bool case_diagnostics_wanted(const GROUPREC& g) {
    return g.node != nullptr && g.raw_data && case_request(g.node).any();
}

void note_case_plots_without_rows(const GROUPREC& g) {
    if (g.node == nullptr || g.raw_data) return;
    const CaseRequest want = case_request(g.node);
    if (want.any()) note_not_formed(g, want, CaseBlock::kNoCases);
}

void print_group_case_diagnostics(PROCSTATE* ps, GROUPREC* g, bool* fiml_noted) {
    if (!case_diagnostics_wanted(*g)) return;
    if (ps->method == METHOD_FIML || ps->method == METHOD_LSFIML) {
        if (!*fiml_noted) host_emit_message(msg::kCatalogue, msg::kFimlNoCaseDiagnostics);
        *fiml_noted = true;
        return;
    }
    if (g->nobs < 2.0) return;
    group_diagnostics(ps, g, case_request(g->node));
}

}  // namespace pelox::output
