// The graph of one path diagram (PDGRAPH): its regular and error nodes, built
// from a model's RAM form, and its eight link lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model_forms.h"
#include "output/pathdiagram/path_layers.h"

namespace pelox::output {

// No error node, no variable, no parameter (an error link).
inline constexpr int32_t kPdNone = -10000;

struct PdNode {
    int32_t kind = 0;            // PdNodeKind
    int32_t variable = kPdNone;  // form position of the variable (regular nodes)
    int32_t partner = kPdNone;   // regular node: its error node's index; error node: its node
    bool structural = false;     // a node of the structural model (regular nodes)
    std::string id;              // unique within the diagram
    std::string label;           // shown
};

// Link kinds.
enum PdLinkKind : int32_t {
    PDLINK_OMITTED = -1,  // left out (OMITPATH=)
    PDLINK_NORMAL = 1,
    PDLINK_SECONDARY = 2,  // drawn without shaping the layout (means, DESTROYER=)
};
const char* pd_link_kind_name(int kind);

struct PDLINK {
    bool structural = false;
    int32_t kind = PDLINK_NORMAL;
    int32_t parameter = -1;     // -1 a fixed value, kPdNone an error link
    int32_t end_a = 0;          // dependent, row variable, variable of a mean or an error link
    int32_t end_b = 0;          // predictor, column variable, -1 the constant, the error node
    double stderr_value = 0.0;  // missing when there is none
    double value = 0.0;
};

// The eight link lists, in the order they are built.
enum PdLinkList : int32_t {
    PDLIST_EXO_PATHS = 0,
    PDLIST_ENDO_PATHS = 1,
    PDLIST_ENDO_COV = 2,
    PDLIST_EXO_COV = 3,
    PDLIST_EXO_ENDO_COV = 4,
    PDLIST_ERROR_LINKS = 5,
    PDLIST_ENDO_MEANS = 6,
    PDLIST_EXO_MEANS = 7,
    PDLIST_COUNT = 8,
};
const char* pd_link_list_name(int list);

struct PDGRAPH {
    std::vector<PdNode> nodes;   // regular nodes, endogenous first; position = index
    std::vector<PdNode> errors;  // error node h has position nodes.size() + h
    std::array<std::vector<PDLINK>, PDLIST_COUNT> lists;

    int32_t node_count() const { return static_cast<int32_t>(nodes.size()); }
    // The node at a position: regular, then error nodes; null beyond.
    const PdNode* at(int32_t position) const;
    bool has_latent() const;
};

// A fixed value below this in magnitude is drawn as 0.
inline constexpr double kPdZeroFixed = 1e-8;

// The regular nodes of a full or structural diagram of a RAM form, in form
// order: dependent variables (observed ones those before n_endo_obs in the
// language order), then independent ones.  Observed variables enter a
// structural diagram only when `selected` (one byte per form position, may
// be null) marks them.  Ids and labels are the variables' names.
void build_regular_nodes(PDGRAPH* g, const RAMFORM& form, bool structural, const uint8_t* selected);
// Replaces the labels of the nodes whose id equals a pair's name (as names,
// case-insensitive, trailing blanks ignored); a later pair wins.
void apply_label_pairs(PDGRAPH* g, const std::vector<std::pair<std::string, std::string>>& pairs);
// One error node per endogenous node.  A language that names the error
// terms gives each node its error's name (`error_names`, one per regular
// node, "" where none; empty when the language names none): id and label
// are that name.  Otherwise the k-th error node is "e<k>", labelled "e".
void build_error_nodes(PDGRAPH* g, const std::vector<std::string>& error_names = {});

// The link lists of the form's entries whose variables are nodes; values
// and standard errors by parameter index (stderrs may be null).  With error
// nodes, covariances of endogenous variables move to their error nodes and
// an error link joins each node to its error node.
void build_link_lists(PDGRAPH* g, const RAMFORM& form, const double* values, const double* stderrs);

// The ends of a link between form positions first and second (second -1:
// the constant); false when a variable is no node.
bool find_link_ends(const PDGRAPH& g, int32_t first, int32_t second, int32_t* end_a, int32_t* end_b,
                    bool* structural);

}  // namespace pelox::output
