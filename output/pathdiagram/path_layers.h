// The layer structure of a diagram's directed paths: node and edge records
// of the arrangement and classify_path_layers, which the automatic choice
// of a layout reads.
#pragma once

#include <cstdint>
#include <span>

namespace pelox::output {

// Kinds of the nodes of a path diagram.  Observed nodes are -6 and -2,
// latent ones -7 and -3; error nodes -4 (of an observed variable) and -5.
enum PdNodeKind : int32_t {
    PDNODE_OBS_EXO = -2,
    PDNODE_LAT_EXO = -3,
    PDNODE_ERR_OBS = -4,
    PDNODE_ERR_LAT = -5,
    PDNODE_OBS_ENDO = -6,
    PDNODE_LAT_ENDO = -7,
};
const char* pd_node_kind_name(int kind);
inline bool pd_node_is_latent(int kind) {
    return kind == PDNODE_LAT_ENDO || kind == PDNODE_LAT_EXO;
}
inline bool pd_node_is_endogenous(int kind) {
    return kind == PDNODE_OBS_ENDO || kind == PDNODE_LAT_ENDO;
}

// One directed edge between node positions: the dependent node (target),
// the predictor (source), and its weight in the layout (1 for a normal
// link, 0 for a link that must not shape it).
struct PDEDGE {
    int32_t target;
    int32_t source;
    double weight;
};

// Results of classify_path_layers.
enum PdLayerClass : int32_t {
    PDLAYERS_NONE_REACHED = 1,   // no endogenous node lies below a source
    PDLAYERS_CYCLE = 3,          // the paths among endogenous nodes loop
    PDLAYERS_LAYERED = 4,        // every reached node sits one layer below its predictors
    PDLAYERS_INCONSISTENT = 5,   // some path skips a layer
    PDLAYERS_NO_MEMORY = -1999,  // working storage could not be obtained
};
const char* pd_layer_class_name(int code);

// A product of 0/1 path counts above this holds at least one path.
inline constexpr double kPathCountTiny = 2.2250738585072014e-308;

// Sorts the n endogenous nodes (positions 0 .. n-1, kinds[0 .. n-1]) into
// layers: exogenous_paths are the edges from exogenous predictors,
// endogenous_paths those among endogenous nodes; only edges of positive
// weight count.  Nodes without a predictor form layer 1, the targets of
// exogenous paths layer 2, and each further layer holds the targets of the
// one above.  *grouped is set when one layer holds both latent and observed
// nodes.  Returns a PdLayerClass code; a loop among the endogenous paths
// (found by powers of their adjacency matrix) gives PDLAYERS_CYCLE.
int classify_path_layers(bool* grouped, std::span<const PDEDGE> exogenous_paths,
                         std::span<const PDEDGE> endogenous_paths, std::span<const int32_t> kinds,
                         int n);

}  // namespace pelox::output
