// OMITPATH= and DESTROYER=: the links a PATHDIAGRAM statement leaves out of a
// diagram or keeps out of its layout, and the nodes that marking isolates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/pathdiagram/diagram_graph.h"

namespace pelox::output {

// Arrow codes of a path-list item.
enum PdArrow : int32_t {
    PDARROW_RIGHT = 1,     // "===>"
    PDARROW_LEFT = 2,      // "<==="
    PDARROW_BOTH = 3,      // "<==>"
    PDARROW_FROM_ONE = 4,  // "1 ===> names"
};
const char* pd_arrow_text(int code);

// One pair of a path list: left name ("1" for the constant), arrow, right name.
struct PdPathPair {
    std::string left;
    int32_t arrow = PDARROW_RIGHT;
    std::string right;
};

// The pairs of a path list as the statement holds them in five slots from
// base: every left name of an item with every right name, left names outer.
std::vector<PdPathPair> read_path_pairs(const STMTNODE* statement, int base);

// What marking one pair found.
enum PdMarkResult : int32_t {
    PDMARK_DONE = 0,
    PDMARK_NOT_A_NODE = 1,  // a name is no node id
    PDMARK_NO_LINK = 2,     // the nodes have no such link
};
const char* pd_mark_result_name(int result);

// Finds the link a pair names and gives it `kind` (PDLINK_OMITTED or
// PDLINK_SECONDARY): "<===" and "===>" among the paths, "<==>" among the
// covariances, a path from the constant among the means.
int mark_path_pair(PDGRAPH* g, const PdPathPair& pair, int32_t kind);

// The isolation mask, one entry per regular node, from the normal paths and
// covariances between two different nodes (variances, error links, means
// and marked links join nothing).  Created from an empty vector: 0 for a
// connected node, 1 otherwise.  Updated: 0 connected now, 1 connected at the
// previous update and isolated now (the nodes to report), -1 isolated at
// both.
void update_isolation_mask(std::vector<int32_t>* mask, const PDGRAPH& g);

}  // namespace pelox::output
