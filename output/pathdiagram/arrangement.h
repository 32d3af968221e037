// The layout algorithm of a path diagram: its codes, their names in the
// graph's _pdalg variable, and the automatic choice by the model's language
// and the layers of its directed paths.
#pragma once

#include <cstdint>
#include <span>

#include "output/pathdiagram/path_layers.h"

namespace pelox::output {

// Arrangement codes.  Any other non-zero code except -1 draws with "grip";
// 0 and -1 draw nothing.
enum PdArrangement : int32_t {
    PDALG_NONE = 0,
    PDALG_FIX = 1,
    PDALG_FLOW = 2,
    PDALG_GROUPEDFLOW = 3,
    PDALG_GRIP = 4,
    PDALG_AUTOMATIC = 9,
};
// "fix", "flow", "groupedflow" or "grip"; "none" for 0 and -1.
const char* pd_arrangement_name(int code);
// True when the code draws a diagram (every code except 0 and -1).
inline bool pd_arrangement_draws(int code) { return code != 0 && code != -1; }

// The arrangement of one diagram.  A requested code other than
// PDALG_AUTOMATIC is used unchanged.  Automatic: COSAN and MSTRUCT models
// are not drawn (0), FACTOR models flow; otherwise the layers of the
// directed paths decide (classify_path_layers): a consistent layering flows
// ("groupedflow" when a layer mixes latent and observed nodes); a layering
// that some path skips is tried again on the paths among latent nodes
// alone, which give "groupedflow" when they layer; everything else
// (cycles, nothing layered, no endogenous node) gives "grip".
// language is the model's language code (the referenced model's for a
// reference model); kinds holds the PdNodeKind of every regular node, the
// endogenous ones first; the edges' weights are those of the links (0 for a
// link that must not shape the layout).
int choose_arrangement(int requested, int language, std::span<const int32_t> kinds,
                       std::span<const PDEDGE> exogenous_paths,
                       std::span<const PDEDGE> endogenous_paths);

}  // namespace pelox::output
