// GROUP statements and the default group: records, variable statements and
// the options a group inherits from its model.
#include "frame/group_statements.h"

#include <cstring>

#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "frame/display_names.h"
#include "frame/proc_option_checks.h"
#include "host/message_numbers.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::frame {

using namespace procopt;

namespace {

// Builds the group records and later completes their options from a model. Either
// init_default_group fills record 0 from the PROC statement, or process_group_variable_statements
// walks the GROUP statements and reads the variable lists in each one's scope, falling back on the
// PROC lists. Afterwards inherit_group_options merges a model statement into the group's own
// statement node, plot requests last. That merge writes into the parsed node itself, so the group
// record must already point at it.
constexpr int kSite = 1140;
constexpr int kMaxLabel = 256;

// These flags are only ever added: a model that has one turns it on for the group, and a model
// without it leaves the group's own setting alone.
constexpr OptFlag kAddedFlags[] = {kBiasKur, kRidge,   kKurtosis, kPcorr,
                                   kSimple,  kPweight, kResidual, kResidualTally};
// The same table drives the test for a plot request, the inheritance and the clearing, so a plot
// bit missing here would escape all three.
constexpr OptFlag kPlotBits[] = {kPlotResidual, kPlotResByLev,  kPlotQq,          kPlotPp,
                                 kPlotCresHist, kPlotResByPred, kPlotCaseResidual};
// Each slot is decided on its own, and the copy does not ask whether the model gave it, so
// whatever the model's slot holds is taken over.
constexpr int kCopiedWhenAbsent[] = {
    kSlotRdf,      kSlotWridge,   kSlotWpenalty, kSlotMaxMissPat, kSlotPropMissPat,
    kSlotTMissPat, kSlotAlphaOut, kSlotAlphaLev, kSlotMaxOutlier, kSlotMaxLeverage};

// A pool-150 copy of a PROC-scope list; count 0 and null for an empty one.
NAMEREF* copy_list(const NAMEREF* list, int32_t count, int32_t* out_count) {
    // Negative counts are state markers rather than sizes, so they also end here as an empty list
    // instead of reaching the allocation.
    if (list == nullptr || count <= 0) {
        *out_count = 0;
        return nullptr;
    }
    auto* copy = pool_array<NAMEREF>(kPoolGroups, count, kSite);
    // The bytewise copy gives the group its own array, so replacing entries in it leaves the PROC
    // array untouched.
    std::memcpy(copy, list, static_cast<size_t>(count) * sizeof(NAMEREF));
    *out_count = count;
    return copy;
}

bool is_fiml(const PROCSTATE* ps) {
    return ps->method == METHOD_FIML || ps->method == METHOD_LSFIML;
}

bool given(const STMTNODE* n, int k) { return n->values[k].given != 0; }
// Leaves the given mark alone: the target still counts as unspecified, and a later merge may
// overwrite it. The extra pointer is shared, not duplicated.
void copy_value(STMTNODE* to, const STMTNODE* from, int k) {
    to->values[k].value = from->values[k].value;
    to->values[k].extra = from->values[k].extra;
}

bool any_plot(const STMTNODE* n) {
    if (opt_on(n, kPlotsAll)) return true;
    for (OptFlag f : kPlotBits) {
        if (opt_on(n, f)) return true;
    }
    return false;
}

void read_group_scope(PROCSTATE* ps, GROUPREC* g) {
    STMTNODE* first = g->node->next;
    const char* b = kGroupModelBoundaries;
    // A successful read that leaves kStateDeleted in the count means the group has no list of its
    // own, and the PROC list is copied. The same convention holds for FREQ, PARTIAL and WEIGHT
    // below.
    if (read_name_list_statement(ps, &g->var_list, &g->nvar, "VAR     ", 3, first, 3, b, g,
                                 SCOPE_GROUP) &&
        g->nvar == kStateDeleted) {
        g->var_list = copy_list(ps->proc_var, ps->var_count, &g->nvar);
    }
    if (read_single_name_statement(ps, &g->freq_list, &g->nfreq, "FREQ    ", 4, first, 3, b, g,
                                   SCOPE_GROUP) &&
        g->nfreq == kStateDeleted) {
        g->freq_list = copy_list(ps->proc_freq, ps->freq_count, &g->nfreq);
    }
    if (read_name_list_statement(ps, &g->partial_list, &g->npartial, "PARTIAL ", 7, first, 3, b, g,
                                 SCOPE_GROUP)) {
        if (g->npartial == kStateDeleted) {
            g->partial_list = copy_list(ps->proc_partial, ps->partial_count, &g->npartial);
        } else if (g->npartial > 0) {
            // The message names just the first variable, but the whole list is dropped. FIML is
            // tested first, so a FIML step with robust options gets only the FIML message.
            const NAMEREF& p = g->partial_list[0];
            bool drop = false;
            if (is_fiml(ps)) {
                host_emit_message(msg::kCatalogue, msg::kFimlDropsVariable, g->title_len, g->title,
                                  7, "PARTIAL", p.length, p.name);
                drop = true;
            } else if (opt_robust(ps->options)) {
                host_emit_message(msg::kCatalogue, msg::kRobustDropsPartial, g->title_len, g->title,
                                  p.length, p.name);
                drop = true;
            }
            if (drop) {
                g->npartial = 0;
                g->partial_list = nullptr;
            }
        }
    }
    if (read_single_name_statement(ps, &g->weight_list, &g->nweight, "WEIGHT  ", 6, first, 3, b, g,
                                   SCOPE_GROUP)) {
        if (g->nweight == kStateDeleted) {
            g->weight_list = copy_list(ps->proc_weight, ps->weight_count, &g->nweight);
        } else if (g->nweight > 0 && is_fiml(ps)) {
            const NAMEREF& w = g->weight_list[0];
            host_emit_message(msg::kCatalogue, msg::kFimlDropsVariable, g->title_len, g->title, 6,
                              "WEIGHT", w.length, w.name);
            g->nweight = 0;
            g->weight_list = nullptr;
        }
    }
    read_name_list_statement(ps, &g->missvar_list, &g->nmissvar, "MISSVAR ", 7, first, 3, b, g,
                             SCOPE_GROUP);
    // MISSVAR has no PROC-scope list to fall back on, so the marker simply becomes an empty list.
    if (g->nmissvar == kStateDeleted) {
        g->nmissvar = 0;
        g->missvar_list = nullptr;
    }
    // A reader left a count unsettled after an error: no list.
    for (int32_t* c : {&g->nvar, &g->nfreq, &g->npartial, &g->nweight}) {
        if (*c < 0) *c = 0;
    }
}

void inherit_plots(GROUPREC* g, const STMTNODE* s, PROCSTATE* ps) {
    STMTNODE* node = g->node;
    bool own = any_plot(node);
    // Model plots count only while graphics are enabled, so the later graphics check has to deal
    // with the group's own requests alone.
    bool inherited = ps->graphics_enabled && any_plot(s);
    auto note = [&](int message) {
        // The default group has number 0 and no title, so it gets no notes.
        if (g->number > 0) host_emit_message(msg::kCatalogue, message, g->title_len, g->title);
    };
    if (!opt_on(node, kPlots) || opt_on(node, kPlotsNone) || own) {
        if (opt_on(ps->options, kNoPrint)) {
            if (own) {
                note(msg::kPlotsNoPrint);
                own = inherited = false;
            }
        } else if (opt_on(node, kPlotsNone) && own) {
            note(msg::kPlotsNone);
            own = inherited = false;
        }
    } else if (!inherited) {
        // Reached when PLOTS is on without NONE, and neither the group nor the model names a plot.
        note(msg::kPlotsNothing);
    }
    if (!ps->graphics_enabled && own) {
        note(msg::kPlotsNoGraphics);
        own = inherited = false;
    }
    if (node->values[kSlotResByPredVars].value.count == 0) copy_value(node, s, kSlotResByPredVars);
    if (own || inherited) {
        // ALL is expanded into the single bits. Otherwise the sets are united: a group asking for
        // kPlotQq under a model with kPlotPp ends up with both.
        const bool all = opt_on(node, kPlotsAll) || opt_on(s, kPlotsAll);
        for (OptFlag f : kPlotBits) {
            if (all || (inherited && opt_on(s, f))) opt_set(node, f, true);
        }
    } else {
        // ALL must go together with the single bits, or any_plot would still report a request for
        // this node.
        opt_set(node, kPlotsAll, false);
        for (OptFlag f : kPlotBits) opt_set(node, f, false);
    }
}

}  // namespace

void init_default_group(PROCSTATE* ps) {
    GROUPREC* g = &ps->groups[0];
    g->node = ps->options;
    g->number = 0;
    g->label = nullptr;
    g->label_len = 0;
    g->title = nullptr;
    g->title_len = 0;
    g->missvar_list = nullptr;
    g->nmissvar = 0;
    g->var_list = ps->proc_var;
    g->partial_list = ps->proc_partial;
    g->freq_list = ps->proc_freq;
    g->weight_list = ps->proc_weight;
    // The PROC counts can hold negative markers; clamping turns those into empty lists.
    g->nvar = max_int(ps->var_count, 0);
    g->npartial = max_int(ps->partial_count, 0);
    g->nfreq = max_int(ps->freq_count, 0);
    g->nweight = max_int(ps->weight_count, 0);
}

void process_group_variable_statements(PROCSTATE* ps) {
    STMTNODE* node = ps->options;
    int k = 0;
    // The search resumes after the last GROUP found, and k advances with it. ps->groups must
    // already have room for a record per GROUP statement, since nothing here grows it.
    while (find_statement_in_scope("GROUP   ", nullptr, node->next, &node, 0, nullptr, 1)) {
        GROUPREC* g = &ps->groups[k];
        g->node = node;
        g->number = static_cast<int32_t>(node->values[kGroupSlotNumber].value.number);
        const OPTSLOT& label = node->values[kGroupSlotLabel];
        if (label.given && label.extra != nullptr) {
            g->label = static_cast<const char*>(label.extra);
            // The label points at the statement's text, which must outlive the record. A
            // 300-character label is used as its first 256.
            g->label_len = min_int(label.value.count, kMaxLabel);
        }
        g->nmissvar = 0;
        g->missvar_list = nullptr;
        // The title has to exist before the scope is read, because the messages issued there print
        // it.
        g->title = make_display_name(msg::kGroupName, g->number, kPoolGroups, &g->title_len);
        read_group_scope(ps, g);
        // Checked after each group, so a serious return code stops the step before the next GROUP
        // statement is read.
        if (ps->rc >= 1000) host_stop_step(ps->rc, 0);
        ++k;
    }
    ps->group_count = k;
}

int inherit_group_options(PROCSTATE* ps, GROUPREC* group, MODELREC* model) {
    STMTNODE* s = model->statement;
    STMTNODE* node = group->node;
    // With one node serving as both model and group statement there is nothing to merge.
    if (s == node) return 0;
    for (OptFlag f : kAddedFlags) {
        if (opt_on(s, f)) opt_set(node, f, true);
    }
    if (opt_on(s, kInWgtInv) && stmt_bit(node, kGroupByteData, kGroupInWgtBit))
        opt_set(node, kInWgtInv, true);
    // NOBS and EDF travel as a pair. If the group gives EDF and the model NOBS=200, the 200 is not
    // copied, so the two never come from different statements.
    if (!given(node, kSlotNobs) && !given(node, kSlotEdf)) {
        copy_value(node, s, kSlotNobs);
        copy_value(node, s, kSlotEdf);
    }
    if (!given(node, kSlotVardef) && given(s, kSlotVardef)) {
        copy_value(node, s, kSlotVardef);
        // Unlike the other copied slots, this one is marked as given, so a second merge with
        // another model keeps the first model's value.
        node->values[kSlotVardef].given = 1;
    }
    // Must follow the kAddedFlags loop, which may just have switched on kResidual; the ridge test
    // below depends on it in the same way.
    if (!given(node, kSlotResidualKind) && opt_on(node, kResidual))
        copy_value(node, s, kSlotResidualKind);
    if (!given(node, kSlotRidge) && opt_on(node, kRidge)) copy_value(node, s, kSlotRidge);
    // Any missing-pattern setting of the group's own blocks the model's kNoMissPat, which would
    // otherwise contradict it.
    if (opt_on(s, kNoMissPat) && !given(node, kSlotMaxMissPat) && !given(node, kSlotPropMissPat) &&
        !given(node, kSlotTMissPat)) {
        opt_set(node, kNoMissPat, true);
    }
    for (int k : kCopiedWhenAbsent) {
        if (!given(node, k)) copy_value(node, s, k);
    }
    inherit_plots(group, s, ps);
    return 0;
}

}  // namespace pelox::frame
