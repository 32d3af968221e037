// Options a MODEL statement takes over from the PROC statement: data sets,
// data and print options, the mean structure, plot requests and LM tests.
#include "frame/model_options.h"

#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "frame/constraint_statements.h"
#include "host/message_numbers.h"
#include "proc_options.h"

using pelox::core::find_statement_in_scope;
using pelox::core::host_emit_message;
using pelox::core::kModelGroupBoundaries;

namespace pelox::frame {

using namespace procopt;

namespace {

// Fills in what a MODEL statement leaves open from the PROC statement, writing the result into the
// model's own statement node so that later steps need look only there. take_over_proc_options runs
// the helpers in order: data sets, plain options, mean structure, then plots. In general a value
// or a negative option on the MODEL statement wins over the PROC statement, but FIML and robust
// estimation force the mean structure. Some settings imply others, which is why the implied ones
// are worked out after inheritance.
constexpr OptFlag kInheritedDataFlags[] = {kBiasKur,  kRidge,    kPweight,       kKurtosis,
                                           kPcorr,    kResidual, kResidualTally, kSimple,
                                           kInWgtInv, kNoMissPat};
constexpr int kInheritedSlots[] = {
    kSlotNobs,       kSlotRdf,         kSlotEdf,      kSlotWridge,   kSlotWpenalty,
    kSlotMaxMissPat, kSlotPropMissPat, kSlotTMissPat, kSlotAlphaOut, kSlotAlphaLev,
    kSlotMaxOutlier, kSlotMaxLeverage, kSlotDemphas};
constexpr OptFlag kInheritedPrintFlags[] = {
    kPrintLevel42, kPrintLevel43x80, kPrintLevel43x10, kPrint43x08, kPrint52x04, kPrimat,
    kPdeterm,      kEffPart,         kPlatCov,         kGenPath,    kPestim,     kPinitial};
// The plot requests other than ALL.
constexpr OptFlag kPlotRequestBits[] = {kPlotCaseResidual, kPlotResidual,  kPlotResByLev, kPlotQq,
                                        kPlotPp,           kPlotResByPred, kPlotCresHist};

bool given(const STMTNODE* n, int k) { return n->values[k].given != 0; }
// Leaves the given mark alone, so a slot filled from the PROC statement still reads as not given
// on the MODEL statement. Callers that want it to count must set the mark themselves.
void copy_value(STMTNODE* to, const STMTNODE* from, int k) {
    to->values[k].value = from->values[k].value;
    to->values[k].extra = from->values[k].extra;
}

bool any_plot_request(const STMTNODE* n) {
    if (opt_on(n, kPlotsAll)) return true;
    for (OptFlag f : kPlotRequestBits) {
        if (opt_on(n, f)) return true;
    }
    return false;
}

void take_over_data_sets(const PROCSTATE* ps, MODELREC* m, STMTNODE* node, STMTNODE* proc) {
    if (!given(node, kSlotOutModel) || node->values[kSlotOutModel].value.dataset == nullptr) {
        // Only an OUTFILES entry for this model number counts here.
        void* ds = nullptr;
        void* proc_ds = nullptr;
        get_output_dataset(ps, OutfilesSet::model, m->number, &ds);
        get_output_dataset(ps, OutfilesSet::proc_model, m->number, &proc_ds);
        // A data set that equals the PROC statement's entry is not this model's own, so it is not
        // recorded as the model's OUTMODEL= data set.
        if (ds != nullptr && ds != proc_ds) {
            node->values[kSlotOutModel].value.dataset = ds;
            node->values[kSlotOutModel].given = 1;
            stmt_set_bit(node, kModelByteDataSets, kModelOutModelFromOutfiles, true);
        }
    }
    // Only the pointer is copied and the given mark stays off; the bit set below records where the
    // data set came from.
    if (node->values[kSlotOutEst].value.dataset == nullptr && given(proc, kSlotOutEst) &&
        proc->values[kSlotOutEst].value.dataset != nullptr) {
        node->values[kSlotOutEst].value.dataset = proc->values[kSlotOutEst].value.dataset;
        stmt_set_bit(node, kModelByteDataSets, kModelOutEstFromProc, true);
    }
}

void take_over_options(STMTNODE* node, STMTNODE* proc) {
    // Flags are only ever switched on here, so one set on the PROC statement cannot be undone by
    // its absence on the MODEL statement.
    for (OptFlag f : kInheritedDataFlags) {
        if (opt_on(proc, f)) opt_set(node, f, true);
    }
    for (int k : kInheritedSlots) {
        if (!given(node, k)) copy_value(node, proc, k);
    }
    // Unlike the slots above, this one is copied only if the PROC statement gave it, and it is
    // then marked as given.
    if (given(proc, kSlotVardef) && !given(node, kSlotVardef)) {
        copy_value(node, proc, kSlotVardef);
        node->values[kSlotVardef].given = 1;
    }
    // Tests the model's flag after inheritance, so a residual request that has just come from the
    // PROC statement brings its kind along. The ridge value below depends on the same order.
    if (opt_on(node, kResidual) && !given(node, kSlotResidualKind))
        copy_value(node, proc, kSlotResidualKind);
    if (opt_on(node, kRidge) && !given(node, kSlotRidge)) copy_value(node, proc, kSlotRidge);
    if (opt_on(node, kKurtosis)) opt_set(node, kSimple, true);
    if (opt_on(node, kMeanStr) || opt_on(proc, kMeanStructure)) opt_set(node, kMeanStructure, true);
    for (OptFlag f : kInheritedPrintFlags) {
        if (opt_on(proc, f)) opt_set(node, f, true);
    }
    // The model's own negative option is tested first and also clears the positive one, so
    // MODIFICATION on the PROC statement has no effect on a model with NOMOD. Standard errors
    // follow the same scheme.
    if (opt_on(node, kNoMod)) {
        opt_set(node, kModification, false);
    } else if (opt_on(proc, kModification)) {
        opt_set(node, kModification, true);
    }
    if (opt_on(node, kNoStdErr)) {
        opt_set(node, kStdErr, false);
    } else if (opt_on(proc, kStdErr)) {
        opt_set(node, kStdErr, true);
    }
    if (opt_on(proc, kOrderSpec) && !opt_on(node, kNoOrderSpec)) opt_set(node, kOrderSpec, true);
    if (node->values[kSlotResByPredVars].value.count == 0)
        copy_value(node, proc, kSlotResByPredVars);
}

// NOMEANSTR on the model normally blocks only the inheritance of MEANSTR. Under FIML or robust
// estimation it is switched off with a message and the mean structure is forced on; FIML is tested
// first, so one message appears even when both apply.
void settle_mean_structure(const MODELREC* m, PROCSTATE* ps, STMTNODE* node, STMTNODE* proc) {
    const bool fiml = ps->method == METHOD_FIML || ps->method == METHOD_LSFIML;
    const bool robust = opt_robust(proc);
    if (!opt_on(node, kNoMeanStr)) {
        if (opt_on(proc, kMeanStr)) opt_set(node, kMeanStr, true);
    } else if (fiml) {
        host_emit_message(msg::kCatalogue, msg::kNoMeanStrFiml, m->display_name_length,
                          m->display_name);
        opt_set(node, kNoMeanStr, false);
    } else if (robust) {
        host_emit_message(msg::kCatalogue, msg::kNoMeanStrRobust, m->display_name_length,
                          m->display_name);
        opt_set(node, kNoMeanStr, false);
    }
    if (fiml || robust) opt_set(node, kMeanStr, true);
}

void settle_plots(const MODELREC* m, PROCSTATE* ps, STMTNODE* node, STMTNODE* proc) {
    bool own = any_plot_request(node);
    // Requests from the PROC statement count only when graphics are enabled, so their absence
    // needs no message below; only the model's own requests do.
    bool inheritable = ps->graphics_enabled && any_plot_request(proc);
    auto note = [&](int message) {
        host_emit_message(msg::kCatalogue, message, m->display_name_length, m->display_name);
    };
    // PLOTS without any specific request is not an error if the PROC statement supplies some; the
    // note is for the case where nothing would be drawn.
    if (opt_on(node, kPlots) && !opt_on(node, kPlotsNone) && !own) {
        if (!inheritable) note(msg::kPlotsNothing);
    } else if (opt_on(proc, kNoPrint)) {
        if (own) {
            note(msg::kPlotsNoPrint);
            own = inheritable = false;
        }
    } else if (opt_on(node, kPlotsNone)) {
        if (own) {
            note(msg::kPlotsNone);
            own = inheritable = false;
        }
    } else if (own && !ps->graphics_enabled) {
        note(msg::kPlotsNoGraphics);
        own = inheritable = false;
    }
    // The result is the union of both statements. A model asking for kPlotQq under a PROC
    // statement asking for kPlotPp ends with both bits, and ALL on either one sets each bit in the
    // list.
    if (own || inheritable) {
        const bool all = opt_on(node, kPlotsAll) || opt_on(proc, kPlotsAll);
        for (OptFlag f : kPlotRequestBits) {
            if (all || (inheritable && opt_on(proc, f))) opt_set(node, f, true);
        }
    } else {
        // Clears the model's own requests as well, so later code does not find bits for plots that
        // were just refused.
        opt_set(node, kPlotsAll, false);
        for (OptFlag f : kPlotRequestBits) opt_set(node, f, false);
    }
}

}  // namespace

void take_over_proc_options(MODELREC* m, PROCSTATE* ps) {
    STMTNODE* node = m->statement;
    STMTNODE* proc = ps->options;
    take_over_data_sets(ps, m, node, proc);
    // Comes from the PROC statement alone. pelmd2 reads it again when it decides whether a
    // REFMODEL takes over a mean structure.
    m->covariance_analysis = opt_on(proc, kCovariance) ? 1 : 0;
    if (m->covariance_analysis) opt_set(node, kCovariance, true);
    take_over_options(node, proc);
    settle_mean_structure(m, ps, node, proc);
    settle_plots(m, ps, node, proc);
    STMTNODE* lm = nullptr;
    // The search starts behind the MODEL statement and is bounded by the model and group
    // boundaries. Because it runs after take_over_options, an LMTESTS statement turns modification
    // indices back on even if NOMOD had cleared them.
    if (find_statement_in_scope("LMTESTS ", "LMTEST  ", node->next, &lm, 3, kModelGroupBoundaries,
                                0)) {
        opt_set(node, kModification, true);
    }
}

}  // namespace pelox::frame
