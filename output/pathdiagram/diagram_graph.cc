// Nodes and link lists of one path diagram.
#include "output/pathdiagram/diagram_graph.h"

#include <cmath>

#include "core/data/missing.h"
#include "core/text/text_utils.h"

using pelox::core::compare_names;
using pelox::core::trimmed_length;

namespace pelox::output {

// Builds the nodes and link lists that a path diagram is drawn from, out of a model's RAM form.
// Regular nodes come first and keep the form position of their variable; labels may then be
// replaced, and error nodes may be added as partners of the endogenous ones. Links come last,
// because they refer to nodes by position and are moved to error nodes only if those already
// exist. Error positions start right after the regular nodes, so adding a regular node later would
// shift them.
const char* pd_link_kind_name(int kind) {
    switch (kind) {
        case PDLINK_OMITTED:
            return "omitted";
        case PDLINK_NORMAL:
            return "normal";
        case PDLINK_SECONDARY:
            return "secondary";
        default:
            return "unknown";
    }
}

const char* pd_link_list_name(int list) {
    switch (list) {
        case PDLIST_EXO_PATHS:
            return "paths from exogenous";
        case PDLIST_ENDO_PATHS:
            return "paths among endogenous";
        case PDLIST_ENDO_COV:
            return "endogenous covariances";
        case PDLIST_EXO_COV:
            return "exogenous covariances";
        case PDLIST_EXO_ENDO_COV:
            return "exogenous-endogenous covariances";
        case PDLIST_ERROR_LINKS:
            return "error links";
        case PDLIST_ENDO_MEANS:
            return "endogenous means";
        case PDLIST_EXO_MEANS:
            return "exogenous means";
        default:
            return "unknown";
    }
}

// Regular and error nodes share one run of positions: with 5 regular and 2 error nodes, 5 and 6
// are the error nodes and 7 gives null. The constant's end of -1 gives null as well, so callers
// must be ready for it.
const PdNode* PDGRAPH::at(int32_t position) const {
    if (position < 0) return nullptr;
    if (position < node_count()) return &nodes[position];
    const size_t h = static_cast<size_t>(position - node_count());
    return h < errors.size() ? &errors[h] : nullptr;
}

bool PDGRAPH::has_latent() const {
    for (const PdNode& n : nodes) {
        if (pd_node_is_latent(n.kind)) return true;
    }
    return false;
}

namespace {

std::string variable_name(const RAMFORM& form, int32_t position) {
    const NAMEREF* r = form.variable_refs != nullptr ? form.variable_refs[position] : nullptr;
    // A variable without a name still needs an id, so it is called after its one-based position:
    // position 2 becomes "v3".
    if (r == nullptr || r->name == nullptr) return "v" + std::to_string(position + 1);
    return std::string(r->name, static_cast<size_t>(trimmed_length(r->name, r->length)));
}

void add_node(PDGRAPH* g, const RAMFORM& form, int32_t position, int32_t kind, bool structural) {
    PdNode n;
    n.kind = kind;
    n.variable = position;
    n.structural = structural;
    n.id = n.label = variable_name(form, position);
    g->nodes.push_back(std::move(n));
}

// Searches by form position because a node's index can differ from it: observed variables may be
// left out and dependent ones reordered. The result is -1 for a variable that has no node.
int32_t node_of_variable(const PDGRAPH& g, int32_t variable) {
    for (int32_t k = 0; k < g.node_count(); ++k) {
        if (g.nodes[k].variable == variable) return k;
    }
    return -1;
}

bool same_name(const std::string& a, const std::string& b) {
    return compare_names(a.data(), static_cast<int>(a.size()), b.data(),
                         static_cast<int>(b.size())) == 0;
}

// Appends one link per entry of a block whose variables are nodes:
// parameter entries first, then fixed entries.  first/second map an
// entry's row and column to form positions (second -1: the constant).
template <class Ends>
void add_block_links(PDGRAPH* g, int list, const SPARSEBLOCK& block, const double* values,
                     const double* stderrs, int32_t kind, Ends&& ends) {
    std::vector<PDLINK>& out = g->lists[list];
    auto add = [&](int32_t parameter, int32_t row, int32_t column, double value, double se) {
        const auto [first, second] = ends(row, column);
        PDLINK link;
        // An entry with an end that is not in the diagram is dropped here, which is how a
        // structural diagram loses the links of its left-out observed variables.
        if (!find_link_ends(*g, first, second, &link.end_a, &link.end_b, &link.structural)) return;
        link.kind = kind;
        link.parameter = parameter;
        link.value = value;
        link.stderr_value = se;
        out.push_back(link);
    };
    for (int32_t i = 0; i < block.parm_count; ++i) {
        const PARMENTRY& e = block.parm_entries[i];
        // Both arrays are indexed by parameter, not by entry, so entries that share a parameter
        // get the same value and standard error.
        const double se = stderrs != nullptr ? stderrs[e.parm] : missing_value();
        add(e.parm, e.row, e.column, values[e.parm], se);
    }
    for (int32_t i = 0; i < block.fixed_count; ++i) {
        const FIXEDENTRY& e = block.fixed_entries[i];
        const double v = std::fabs(e.value) < kPdZeroFixed ? 0.0 : e.value;
        add(-1, e.row, e.column, v, missing_value());
    }
}

}  // namespace

void build_regular_nodes(PDGRAPH* g, const RAMFORM& form, bool structural,
                         const uint8_t* selected) {
    const int32_t ne = form.n_endo, nx = form.n_exo;
    for (int32_t i = 0; i < ne; ++i) {
        // The loop index i decides whether the variable is observed, while the mapped position
        // selects its name and its `selected` byte. With endo_order {2, 0, 1} and n_endo_obs 2,
        // positions 2 and 0 become observed nodes and position 1 a latent one.
        const int32_t position =
            form.recursive && form.endo_order != nullptr ? form.endo_order[i] : i;
        const bool observed = i < form.n_endo_obs;
        const bool chosen = selected != nullptr && selected[position] != 0;
        if (observed && structural && !chosen) continue;
        // In a full diagram the flag separates latent and selected variables from the other
        // observed ones; in a structural diagram every node that gets this far has it set.
        add_node(g, form, position, observed ? PDNODE_OBS_ENDO : PDNODE_LAT_ENDO,
                 !observed || structural || chosen);
    }
    for (int32_t u = 0; u < nx; ++u) {
        const int32_t position = ne + u;
        const bool observed = u < form.n_exo_obs;
        const bool chosen = selected != nullptr && selected[position] != 0;
        if (observed && structural && !chosen) continue;
        add_node(g, form, position, observed ? PDNODE_OBS_EXO : PDNODE_LAT_EXO,
                 !observed || structural || chosen);
    }
}

void apply_label_pairs(PDGRAPH* g, const std::vector<std::pair<std::string, std::string>>& pairs) {
    for (const auto& [name, label] : pairs) {
        for (PdNode& n : g->nodes) {
            // Matching uses the id, which stays unchanged, so a node that was already relabelled
            // can still be found by its variable name. Error nodes are not searched.
            if (same_name(n.id, name)) n.label = label;
        }
    }
}

void build_error_nodes(PDGRAPH* g, const std::vector<std::string>& error_names) {
    for (int32_t k = 0; k < g->node_count(); ++k) {
        PdNode& n = g->nodes[k];
        if (!pd_node_is_endogenous(n.kind)) continue;
        PdNode e;
        e.kind = n.kind == PDNODE_OBS_ENDO ? PDNODE_ERR_OBS : PDNODE_ERR_LAT;
        e.partner = k;
        // Names are looked up by regular node index k, not by error index, so the list must keep a
        // place for exogenous nodes too.
        const bool named = static_cast<size_t>(k) < error_names.size() && !error_names[k].empty();
        if (named) {
            e.id = e.label = error_names[k];
        } else {
            // The number counts the error nodes so far, named ones included: if the first has a
            // name, the second is still "e2".
            e.id = "e" + std::to_string(g->errors.size() + 1);
            e.label = "e";
        }
        // Taken before the push, so it is the index the new error node is about to get.
        n.partner = static_cast<int32_t>(g->errors.size());
        g->errors.push_back(std::move(e));
    }
}

bool find_link_ends(const PDGRAPH& g, int32_t first, int32_t second, int32_t* end_a, int32_t* end_b,
                    bool* structural) {
    *end_a = node_of_variable(g, first);
    if (*end_a < 0) return false;
    // Equal positions make a self-link, as for a variance, with both ends on one node.
    if (second == first) {
        *end_b = *end_a;
    } else if (second == -1) {
        *end_b = -1;
    } else {
        *end_b = node_of_variable(g, second);
        if (*end_b < 0) return false;
    }
    *structural = g.nodes[*end_a].structural;
    // A link between two different nodes is structural only if both are; a self-link or a link to
    // the constant follows end_a alone.
    if (*end_b >= 0 && *end_b != *end_a) *structural = *structural && g.nodes[*end_b].structural;
    return true;
}

// Expects empty lists: links are appended, and the covariance ends moved below must still be
// regular node positions when they are looked up.
void build_link_lists(PDGRAPH* g, const RAMFORM& form, const double* values,
                      const double* stderrs) {
    const int32_t ne = form.n_endo;
    const auto same = [](int32_t r, int32_t c) { return std::pair{r, c}; };
    // Block rows and columns count from 0 within their own group, so exogenous ones are shifted
    // past the dependent variables: with 3 of those, row 1 and column 0 give positions 1 and 3.
    const auto exo_col = [ne](int32_t r, int32_t c) { return std::pair{r, ne + c}; };
    const auto exo_both = [ne](int32_t r, int32_t c) { return std::pair{ne + r, ne + c}; };
    const auto exo_row = [ne](int32_t r, int32_t c) { return std::pair{ne + r, c}; };
    const auto endo_mean = [](int32_t r, int32_t) { return std::pair{r, -1}; };
    const auto exo_mean = [ne](int32_t r, int32_t) { return std::pair{ne + r, -1}; };
    add_block_links(g, PDLIST_EXO_PATHS, form.gamma, values, stderrs, PDLINK_NORMAL, exo_col);
    add_block_links(g, PDLIST_ENDO_PATHS, form.b, values, stderrs, PDLINK_NORMAL, same);
    add_block_links(g, PDLIST_ENDO_COV, form.pdd, values, stderrs, PDLINK_NORMAL, same);
    add_block_links(g, PDLIST_EXO_COV, form.pii, values, stderrs, PDLINK_NORMAL, exo_both);
    add_block_links(g, PDLIST_EXO_ENDO_COV, form.pid, values, stderrs, PDLINK_NORMAL, exo_row);
    add_block_links(g, PDLIST_ENDO_MEANS, form.wd, values, stderrs, PDLINK_SECONDARY, endo_mean);
    add_block_links(g, PDLIST_EXO_MEANS, form.wi, values, stderrs, PDLINK_SECONDARY, exo_mean);

    if (g->errors.empty()) return;
    const int32_t n = g->node_count();
    // Maps a regular node to the position of its error node, or to itself if it has none. With 5
    // regular nodes, a partner index of 1 gives position 6.
    const auto error_position = [&](int32_t node) {
        const int32_t e = g->nodes[node].partner;
        return e == kPdNone ? node : n + e;
    };
    for (PDLINK& l : g->lists[PDLIST_ENDO_COV]) {
        l.end_a = error_position(l.end_a);
        l.end_b = error_position(l.end_b);
    }
    // Only end_b moves, since exo_row puts the exogenous variable in end_a and the endogenous one
    // in end_b.
    for (PDLINK& l : g->lists[PDLIST_EXO_ENDO_COV]) l.end_b = error_position(l.end_b);
    for (size_t h = 0; h < g->errors.size(); ++h) {
        PDLINK link;
        link.end_a = g->errors[h].partner;
        link.end_b = n + static_cast<int32_t>(h);
        link.kind = PDLINK_NORMAL;
        // Set to kPdNone rather than -1, so that an error link is not taken for a fixed value
        // despite its constant 1.
        link.parameter = kPdNone;
        link.value = 1.0;
        link.stderr_value = missing_value();
        link.structural = g->nodes[link.end_a].structural;
        g->lists[PDLIST_ERROR_LINKS].push_back(link);
    }
}

}  // namespace pelox::output
