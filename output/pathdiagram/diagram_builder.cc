// Drawing one path diagram: node set, links, path lists, layout, data
// object and graph.
#include "output/pathdiagram/diagram_builder.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/lineqs_language.h"
#include "output/pathdiagram/arrangement.h"
#include "output/pathdiagram/diagram_data.h"
#include "output/pathdiagram/diagram_fit_table.h"
#include "output/pathdiagram/diagram_titles.h"
#include "output/pathdiagram/path_marks.h"
#include "pelox_codes.h"
#include "procstate.h"

using pelox::evaluate::STDSOLEVAL;
using namespace pelox::core;

namespace pelox::output {

namespace {

// Draws one path diagram by turning the model's RAM form into a graph of nodes and link lists,
// applying the statement's labels and path marks, choosing a layout and sending a data object
// followed by the graph. build() holds the order: nodes come before the labels, error nodes and
// links that refer to them, and marks come before choose_layout, where a marked link weighs 0. The
// steps share one PDGRAPH, which lives for a single call. write_diagram_data fills the data
// reference that emit_graph then attaches to the graph.
constexpr int kNoMemory = -1999;

// Fallbacks for the design size. The wider value goes with a diagram that has fit entries; a fit
// table that was asked for but came out empty gets 600.
constexpr int kDesignHeight = 600;
constexpr int kDesignWidthWithFit = 720;
constexpr int kDesignWidth = 600;

// The text is borrowed from the model record, so a ModelName must not outlive it.
struct ModelName {
    int length;
    const char* text;
};
ModelName model_name(const MODELREC* m) {
    return {m->display_name_length, m->display_name != nullptr ? m->display_name : ""};
}

// A missing list and a failed lookup both give an empty string. Neither s nor the slot index is
// checked here, so callers test slot_list first.
std::string list_name(const STMTNODE* s, int slot, int n) {
    const char* text = nullptr;
    int length = 0;
    if (s->values[slot].extra == nullptr ||
        name_list_get(s->values[slot].extra, n, &text, &length) != 0)
        return std::string();
    return std::string(text, static_cast<size_t>(length));
}

// The tests run in this order because each one makes the next access valid, down to the slot index
// against nvalues.
bool slot_list(const STMTNODE* s, int slot) {
    return s != nullptr && s->values != nullptr && slot < s->nvalues &&
           s->values[slot].extra != nullptr;
}

// Positions count the endogenous variables first and the exogenous ones from n_endo on. The
// position is not range checked, and a variable without a name gives an empty string.
std::string variable_name(const RAMFORM& f, int32_t position) {
    const NAMEREF* r = f.variable_refs != nullptr ? f.variable_refs[position] : nullptr;
    if (r == nullptr || r->name == nullptr) return std::string();
    return std::string(r->name, static_cast<size_t>(trimmed_length(r->name, r->length)));
}

// STRUCTADD=: latent variables and the named observed ones; the number of
// observed variables it adds goes to *added.
std::vector<uint8_t> structural_selection(const STMTNODE* s, const RAMFORM& f, int* added) {
    // Left empty when there is no STRUCTADD= list, which build() passes on as a null pointer; that
    // differs from a vector of zeros.
    std::vector<uint8_t> selected;
    *added = 0;
    if (!slot_list(s, pdslot::kStructAdd)) return selected;
    const int32_t ne = f.n_endo, nx = f.n_exo;
    selected.assign(static_cast<size_t>(ne + nx), 0);
    for (int32_t i = 0; i < ne; ++i) {
        // The latent test uses the counter i, but the flag goes to the mapped position. With
        // n_endo 3, n_endo_obs 2 and endo_order {2, 0, 1}, only i = 2 passes and position 1 is
        // marked.
        const int32_t position = f.recursive && f.endo_order != nullptr ? f.endo_order[i] : i;
        if (i >= f.n_endo_obs) selected[position] = 1;
    }
    // Exogenous variables are not reordered, only shifted by ne: with ne 3, nx 2 and n_exo_obs 1,
    // position 4 is marked.
    for (int32_t u = f.n_exo_obs; u < nx; ++u) selected[ne + u] = 1;
    const int n = stmt_list_count(s, pdslot::kStructAdd);
    for (int k = 0; k < n; ++k) {
        const std::string name = list_name(s, pdslot::kStructAdd, k);
        bool found = false;
        for (int32_t v = 0; v < ne + nx && !found; ++v) {
            const std::string vn = variable_name(f, v);
            if (compare_names(vn.data(), static_cast<int>(vn.size()), name.data(),
                              static_cast<int>(name.size())) != 0)
                continue;
            found = true;
            // Counts a variable only on its first selection. A latent variable or a repeated name
            // is already marked and would otherwise be counted twice in the node bound of build().
            if (selected[v] == 0) ++*added;
            selected[v] = 1;
        }
        // An unknown name is reported and skipped; the names after it still apply.
        if (!found)
            host_emit_message(msg::kCatalogue, msg::kStructAddUnknown,
                              static_cast<int>(name.size()), name.c_str());
    }
    return selected;
}

// Names and texts are matched by their place in the two lists, and both lists must exist. The
// count comes from the names, so a text that cannot be fetched becomes an empty string.
std::vector<std::pair<std::string, std::string>> label_pairs(const STMTNODE* s) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!slot_list(s, pelox::grammar::diagramblock::kLabelNames) ||
        !slot_list(s, pelox::grammar::diagramblock::kLabelTexts))
        return pairs;
    const int n = stmt_list_count(s, pelox::grammar::diagramblock::kLabelNames);
    for (int k = 0; k < n; ++k)
        pairs.emplace_back(list_name(s, pelox::grammar::diagramblock::kLabelNames, k),
                           list_name(s, pelox::grammar::diagramblock::kLabelTexts, k));
    return pairs;
}

// Latent variables are those beyond the observed count on each side: 4 endogenous with 3 observed
// and 2 exogenous with none observed give 1 + 2 = 3.
int latent_count(const RAMFORM& f) { return (f.n_endo - f.n_endo_obs) + (f.n_exo - f.n_exo_obs); }

// The mask is indexed like g.nodes and must come from the same graph. Only the value 1 produces a
// message.
void report_isolated(const std::vector<int32_t>& mask, const PDGRAPH& g, const MODELREC* model,
                     int number) {
    const ModelName m = model_name(model);
    for (size_t k = 0; k < mask.size(); ++k) {
        if (mask[k] != 1) continue;
        const std::string& id = g.nodes[k].id;
        host_emit_message(msg::kCatalogue, number, m.length, m.text, static_cast<int>(id.size()),
                          id.c_str());
    }
}

// Marks the links of one path list; returns how many it marked.
int apply_path_list(const STMTNODE* s, PDGRAPH* g, const MODELREC* model, bool structural, int base,
                    int32_t kind, const char* option) {
    int marked = 0;
    const ModelName m = model_name(model);
    // A pair that cannot be marked gets its own message and does not stop the rest; only
    // successful marks count towards the result.
    for (const PdPathPair& pair : read_path_pairs(s, base)) {
        const int result = mark_path_pair(g, pair, kind);
        if (result == PDMARK_DONE) {
            ++marked;
            continue;
        }
        // The message depends on two things: whether an end is not a node or the link is absent,
        // and whether the diagram is structural or full.
        const int number = result == PDMARK_NOT_A_NODE
                               ? (structural ? msg::kPathNotNodeStruct : msg::kPathNotNodeFull)
                               : (structural ? msg::kPathNoLinkStruct : msg::kPathNoLinkFull);
        const char* arrow = pd_arrow_text(pair.arrow);
        host_emit_message(msg::kCatalogue, number, m.length, m.text,
                          static_cast<int>(pair.left.size()), pair.left.c_str(), 4, arrow,
                          static_cast<int>(pair.right.size()), pair.right.c_str(),
                          static_cast<int>(std::strlen(option)), option);
    }
    return marked;
}

void apply_path_lists(const STMTNODE* s, PDGRAPH* g, const MODELREC* model, bool structural) {
    std::vector<int32_t> mask;
    // Filled before any link is marked, so that the later updates start from the state without
    // marks.
    update_isolation_mask(&mask, *g);
    // Isolated nodes are looked for only when at least one link was marked, since otherwise this
    // list changed nothing.
    if (apply_path_list(s, g, model, structural, pelox::grammar::diagramblock::kOmitBase,
                        PDLINK_OMITTED, "OMITPATH=") > 0) {
        update_isolation_mask(&mask, *g);
        report_isolated(mask, *g, model,
                        structural ? msg::kIsolatedOmitStruct : msg::kIsolatedOmitFull);
    }
    // Runs after OMITPATH=, so it sees the links already omitted and the mask as that step left
    // it.
    if (apply_path_list(s, g, model, structural, pelox::grammar::diagramblock::kDestroyerBase,
                        PDLINK_SECONDARY, "DESTROYER=") > 0) {
        update_isolation_mask(&mask, *g);
        report_isolated(mask, *g, model,
                        structural ? msg::kIsolatedDestroyStruct : msg::kIsolatedDestroyFull);
    }
}

std::vector<PDEDGE> layout_edges(const std::vector<PDLINK>& links) {
    std::vector<PDEDGE> edges;
    edges.reserve(links.size());
    // An omitted or secondary link stays in the edge list with weight 0, so it remains known to
    // the layout without shaping it.
    for (const PDLINK& l : links)
        edges.push_back({l.end_a, l.end_b, l.kind == PDLINK_NORMAL ? 1.0 : 0.0});
    return edges;
}

// The error names a LINEQS model gives its dependents, one per regular node
// ("" for an exogenous node); empty for the other languages, whose error
// nodes are numbered.
std::vector<std::string> language_error_names(const PDGRAPH& g, const RAMFORM& f,
                                              const MODELREC* model) {
    std::vector<std::string> names;
    if (effective_language(model) != LANG_LINEQS) return names;
    names.resize(g.nodes.size());
    for (size_t k = 0; k < g.nodes.size(); ++k) {
        if (!pd_node_is_endogenous(g.nodes[k].kind)) continue;
        const std::string v = variable_name(f, g.nodes[k].variable);
        const NAMEREF* e =
            pelox::languages::lineqs_error_term(model, v.data(), static_cast<int32_t>(v.size()));
        // One dependent without an error term discards the names collected so far. The empty
        // result is the same as for other languages, so the nodes are numbered rather than partly
        // named.
        if (e == nullptr) return {};
        names[k].assign(e->name, static_cast<size_t>(trimmed_length(e->name, e->length)));
    }
    return names;
}

// Only the directed paths take part; covariances and means have no say. The kinds keep the order
// of g.nodes because the edge ends are positions in it.
int choose_layout(const PDOPTIONS& o, const PDGRAPH& g, const MODELREC* model) {
    std::vector<int32_t> kinds;
    for (const PdNode& n : g.nodes) kinds.push_back(n.kind);
    const std::vector<PDEDGE> a = layout_edges(g.lists[PDLIST_EXO_PATHS]);
    const std::vector<PDEDGE> b = layout_edges(g.lists[PDLIST_ENDO_PATHS]);
    return choose_arrangement(o.arrangement, effective_language(model), kinds, a, b);
}

// Any kind other than initial and standardized falls to the default, where the full diagram has no
// suffix at all.
const char* name_suffix(int kind, bool structural) {
    switch (kind) {
        case PDKIND_INITIAL:
            return structural ? "StructInit" : "Init";
        case PDKIND_STANDARDIZED:
            return structural ? "StructStand" : "Stand";
        default:
            return structural ? "Struct" : "";
    }
}

int emit_graph(PROCSTATE* ps, const STMTNODE* s, const PDOPTIONS& o, const MODELREC& model,
               int kind, bool structural, int arrangement, OUTDATAREF* ref) {
    std::vector<PdFitEntry> fit;
    // Initial values have no fit to show, so that kind leaves the list empty, which also selects
    // the narrow width and sets _FitStat to 0.
    if (o.fit_table && ps->fit_copy != nullptr && kind != PDKIND_INITIAL)
        fit = pd_fit_entries(ps->fit_copy, ps->method, read_pd_fit_requests(s), o.fit_decimals);
    // One suffix serves both names to keep them in step: a structural standardized diagram gives
    // PathDiagramStructStand and the template Vetr.Pelox.Graphics.PathDiagramStructStand.
    const std::string suffix = name_suffix(kind, structural);
    const std::string name = "PathDiagram" + suffix;
    const std::string templ = "Vetr.Pelox.Graphics.PathDiagram" + suffix;
    const std::string description = pd_description(o, model, kind, structural);
    // A title given by the user wins over the no-title option.
    const bool titled = o.title != nullptr || !o.no_title;
    const std::string title =
        titled ? pd_long_title(o, model, pd_group_names(*ps, model), kind, structural)
               : std::string();
    const int height = static_cast<int>(pd_slot_number(s, pdslot::kDesignHeight, kDesignHeight));
    const int width = static_cast<int>(
        pd_slot_number(s, pdslot::kDesignWidth, fit.empty() ? kDesignWidth : kDesignWidthWithFit));
    const char* algorithm = pd_arrangement_name(arrangement);

    // The strings behind these attributes are locals declared earlier, so they live until
    // send_output has returned.
    std::vector<OUTATTR> a = {
        out_attr_counted(OUTATTR_NAME, name.data(), static_cast<int>(name.size())),
        out_attr_message(OUTATTR_LABEL, msg::kTextGraphLabel),
        out_attr_counted(OUTATTR_DESCRIPTION, description.data(),
                         static_cast<int>(description.size())),
        out_attr_counted(OUTATTR_TEMPLATE, templ.data(), static_cast<int>(templ.size())),
        out_attr_counted_array(OUTATTR_DATA_REFS, ref, 1)};
    add_template_int(a, "_DesignHeight", height);
    add_template_int(a, "_DesignWidth", width);
    add_template_var(a, "_pdalg", out_attr_literal(OUTATTR_VALUE, algorithm));
    // An untitled graph passes a null pointer, not an empty text.
    add_template_var(
        a, "_TitleText",
        titled ? out_attr_counted(OUTATTR_VALUE, title.data(), static_cast<int>(title.size()))
               : out_attr_pointer(OUTATTR_VALUE, nullptr));
    add_template_int(a, "_FitStat", fit.empty() ? 0 : 1);
    // Filled completely before the next loop takes c_str() pointers from it, so no later push_back
    // can move a string whose address was handed out.
    std::vector<std::string> names;
    names.reserve(2 * kPdFitPositions);
    for (int k = 0; k < kPdFitPositions; ++k) {
        names.push_back("FitStatLab" + std::to_string(k + 1));
        names.push_back("FitStatVal" + std::to_string(k + 1));
    }
    // Every label and value position is sent, with unused ones empty. Entries beyond
    // kPdFitPositions are left out.
    static const std::string kEmpty;
    for (int k = 0; k < kPdFitPositions; ++k) {
        const bool have = static_cast<size_t>(k) < fit.size();
        const std::string& label = have ? fit[k].label : kEmpty;
        const std::string& value = have ? fit[k].value : kEmpty;
        add_template_var(
            a, names[2 * k].c_str(),
            out_attr_counted(OUTATTR_VALUE, label.data(), static_cast<int>(label.size())));
        add_template_var(
            a, names[2 * k + 1].c_str(),
            out_attr_counted(OUTATTR_VALUE, value.data(), static_cast<int>(value.size())));
    }
    return send_output(ps->output_manager, OUT_EMIT_GRAPH, static_cast<int32_t>(a.size()),
                       a.data());
}

int build(PROCSTATE* ps, const STMTNODE* s, const PDOPTIONS& o, bool structural, int kind,
          STDSOLEVAL* standardized, MODELREC* model) {
    // The cast below is valid only for the RAM form; any other model ends quietly with 0.
    if (model->internal_form != FORM_RAM || model->form_record == nullptr) return 0;
    const RAMFORM& form = *static_cast<const RAMFORM*>(model->form_record);

    int added = 0;
    // Evaluated for the full diagram too, so unknown STRUCTADD= names are reported there as well.
    const std::vector<uint8_t> selected = structural_selection(s, form, &added);
    const std::vector<std::pair<std::string, std::string>> pairs = label_pairs(s);
    // Decides only whether nodes are built at all. With 4 endogenous (3 observed), 2 latent
    // exogenous and 1 added variable, the structural bound is 3 + 1 = 4 and the full one is 6.
    const int bound = structural ? latent_count(form) + added : form.n_endo + form.n_exo;
    PDGRAPH g;
    if (bound > 0)
        build_regular_nodes(&g, form, structural, selected.empty() ? nullptr : selected.data());
    if (g.nodes.empty()) {
        // Nothing is sent, so the step's later output is not caught in an
        // unfinished data object.
        const ModelName m = model_name(model);
        host_emit_message(msg::kCatalogue, structural ? msg::kNoNodeStruct : msg::kNoNodeFull,
                          m.length, m.text);
        return 0;
    }
    apply_label_pairs(&g, pairs);
    if (o.error_nodes) build_error_nodes(&g, language_error_names(g, form, model));
    build_link_lists(&g, form, ps->parm_values, ps->parm_stderr);
    if (s != nullptr) apply_path_lists(s, &g, model, structural);

    // Must follow the path marks and precede the data object, so that an arrangement that draws
    // nothing sends neither object nor graph.
    const int arrangement = choose_layout(o, g, model);
    if (!pd_arrangement_draws(arrangement)) return 0;

    // The context points at the local graph and at the caller's options, so it must not be kept
    // after this call.
    PdLabelContext c;
    c.options = &o;
    c.kind = kind;
    c.graph = &g;
    c.form = &form;
    c.model = model;
    c.parameter_names = ps->parm_names;
    c.has_stderrs = ps->parm_stderr != nullptr;
    c.standardized = standardized;
    OUTDATAREF ref{};
    write_diagram_data(ps, &c, structural, &ref);
    return emit_graph(ps, s, o, *model, kind, structural, arrangement, &ref);
}

}  // namespace

int build_path_diagram(PROCSTATE* ps, const STMTNODE* statement, const PDOPTIONS& o,
                       bool structural, int kind, STDSOLEVAL* standardized, MODELREC* model) {
    // Only a failed allocation is turned into a status; other exceptions pass through to the
    // caller.
    try {
        return build(ps, statement, o, structural, kind, standardized, model);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

}  // namespace pelox::output
