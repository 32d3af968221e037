// Automatic choice of a path diagram's layout algorithm.
#include "output/pathdiagram/arrangement.h"

#include <new>
#include <vector>

#include "pelox_codes.h"

namespace pelox::output {

// Picks the layout of a path diagram and gives layout codes their names. choose_arrangement
// settles the plain cases from the request, the language and the node kinds, then lets
// classify_path_layers judge the paths. If that finds them inconsistent, it tries once more with
// only the latent-to-latent edges weighted.
const char* pd_arrangement_name(int code) {
    switch (code) {
        case PDALG_NONE:
        case -1:
            return "none";
        case PDALG_FIX:
            return "fix";
        case PDALG_FLOW:
            return "flow";
        case PDALG_GROUPEDFLOW:
            return "groupedflow";
        default:
            return "grip";
    }
}

namespace {

// A node index outside kinds, such as -1, counts as not latent, so its edge loses its weight.
bool both_ends_latent(const PDEDGE& e, std::span<const int32_t> kinds) {
    const auto latent = [&](int32_t node) {
        return node >= 0 && static_cast<size_t>(node) < kinds.size() &&
               pd_node_is_latent(kinds[node]);
    };
    return latent(e.target) && latent(e.source);
}

// The edges with the weight of every edge that does not join two latent
// nodes set to 0.
std::vector<PDEDGE> latent_only(std::span<const PDEDGE> edges, std::span<const int32_t> kinds) {
    // Works on a copy, leaving the caller's edges and their number unchanged.
    std::vector<PDEDGE> out(edges.begin(), edges.end());
    for (PDEDGE& e : out) {
        if (!both_ends_latent(e, kinds)) e.weight = 0.0;
    }
    return out;
}

}  // namespace

int choose_arrangement(int requested, int language, std::span<const int32_t> kinds,
                       std::span<const PDEDGE> exogenous_paths,
                       std::span<const PDEDGE> endogenous_paths) {
    // An explicit request wins even for languages that would otherwise get no diagram layout.
    if (requested != PDALG_AUTOMATIC) return requested;
    if (language == LANG_COSAN || language == LANG_MSTRUCT) return PDALG_NONE;
    if (language == LANG_FACTOR) return PDALG_FLOW;

    int n = 0;
    for (int32_t kind : kinds) n += pd_node_is_endogenous(kind) ? 1 : 0;
    // Without an endogenous node there are no layers to classify.
    if (n == 0) return PDALG_GRIP;

    bool grouped = false;
    const int layers = classify_path_layers(&grouped, exogenous_paths, endogenous_paths, kinds, n);
    if (layers == PDLAYERS_LAYERED) return grouped ? PDALG_GROUPEDFLOW : PDALG_FLOW;
    if (layers != PDLAYERS_INCONSISTENT) return PDALG_GRIP;

    try {
        const std::vector<PDEDGE> a = latent_only(exogenous_paths, kinds);
        const std::vector<PDEDGE> b = latent_only(endogenous_paths, kinds);
        bool unused = false;
        // The grouping flag is ignored here: a layered latent part always gives the grouped flow.
        return classify_path_layers(&unused, a, b, kinds, n) == PDLAYERS_LAYERED ? PDALG_GROUPEDFLOW
                                                                                 : PDALG_GRIP;
    } catch (const std::bad_alloc&) {
        // Running out of memory for the copies falls back to grip instead of failing.
        return PDALG_GRIP;
    }
}

}  // namespace pelox::output
