// Layers of a diagram's directed paths and the cycle test among them.
#include "output/pathdiagram/path_layers.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace pelox::output {

const char* pd_node_kind_name(int kind) {
    switch (kind) {
        case PDNODE_OBS_EXO:
            return "observed exogenous";
        case PDNODE_LAT_EXO:
            return "latent exogenous";
        case PDNODE_ERR_OBS:
            return "error of observed";
        case PDNODE_ERR_LAT:
            return "error of latent";
        case PDNODE_OBS_ENDO:
            return "observed endogenous";
        case PDNODE_LAT_ENDO:
            return "latent endogenous";
        default:
            return "unknown";
    }
}

const char* pd_layer_class_name(int code) {
    switch (code) {
        case PDLAYERS_NONE_REACHED:
            return "none reached";
        case PDLAYERS_CYCLE:
            return "cycle";
        case PDLAYERS_LAYERED:
            return "layered";
        case PDLAYERS_INCONSISTENT:
            return "inconsistent";
        case PDLAYERS_NO_MEMORY:
            return "no memory";
        default:
            return "unknown";
    }
}

namespace {

// Position of node among the numbered ones, appended when new.
int number_node(std::vector<int32_t>& numbered, int32_t node) {
    for (size_t k = 0; k < numbered.size(); ++k) {
        if (numbered[k] == node) return static_cast<int>(k);
    }
    numbered.push_back(node);
    return static_cast<int>(numbered.size()) - 1;
}

// True when the edges of non-zero weight among endogenous nodes hold a
// directed cycle.  M[s][t] = 1 for an edge s -> t; v starts as the column of
// node i (its predictors) and is multiplied by M, so that v[k] counts the
// walks from k to i; a cycle through i shows as a walk from i's own
// dependents back to i.  At most m-1 products per node suffice, since a
// path without repeated nodes has fewer than m edges.
bool has_cycle(std::span<const PDEDGE> edges) {
    std::vector<int32_t> numbered;
    std::vector<std::pair<int, int>> arcs;
    for (const PDEDGE& e : edges) {
        if (e.weight == 0.0) continue;
        const int t = number_node(numbered, e.target);
        const int s = number_node(numbered, e.source);
        arcs.emplace_back(s, t);
    }
    const size_t m = numbered.size();
    if (m == 0) return false;
    std::vector<double> adj(m * m, 0.0);  // row s, column t
    for (const auto& [s, t] : arcs) adj[s * m + t] = 1.0;
    std::vector<double> v(m), w(m);
    for (size_t i = 0; i < m; ++i) {
        for (size_t k = 0; k < m; ++k) v[k] = adj[k * m + i];
        if (v[i] > kPathCountTiny) return true;
        for (size_t pass = 0; pass + 1 < m; ++pass) {
            double back = 0.0;
            for (size_t k = 0; k < m; ++k) back += v[k] * adj[i * m + k];
            if (back > kPathCountTiny) return true;
            double total = 0.0;
            for (size_t r = 0; r < m; ++r) {
                double sum = 0.0;
                for (size_t k = 0; k < m; ++k) sum += adj[r * m + k] * v[k];
                w[r] = sum;
                total += sum;
            }
            if (total < kPathCountTiny) break;
            v.swap(w);
        }
    }
    return false;
}

bool is_endo_position(int32_t node, int n) { return node >= 0 && node < n; }

// The level of a node in layer `layer`: negative for a latent node.
int32_t level_for(int32_t kind, int32_t layer) { return pd_node_is_latent(kind) ? -layer : layer; }

}  // namespace

int classify_path_layers(bool* grouped, std::span<const PDEDGE> exogenous_paths,
                         std::span<const PDEDGE> endogenous_paths, std::span<const int32_t> kinds,
                         int n) {
    *grouped = false;
    if (n <= 0) return PDLAYERS_NONE_REACHED;
    try {
        if (has_cycle(endogenous_paths)) return PDLAYERS_CYCLE;

        std::vector<int32_t> level(n, 0);
        std::vector<bool> has_predictor(n, false);
        for (const auto list : {exogenous_paths, endogenous_paths}) {
            for (const PDEDGE& e : list) {
                if (e.weight > 0.0 && is_endo_position(e.target, n)) has_predictor[e.target] = true;
            }
        }
        int sources = 0;
        for (int j = 0; j < n; ++j) {
            if (has_predictor[j]) continue;
            level[j] = level_for(kinds[j], 1);
            ++sources;
        }

        int reached = 0;
        for (const PDEDGE& e : exogenous_paths) {
            if (!(e.weight > 0.0) || !is_endo_position(e.target, n)) continue;
            if (level[e.target] == 0) ++reached;
            level[e.target] = level_for(kinds[e.target], 2);
        }

        bool inconsistent = false;
        for (int32_t layer = 2, pass = 0; pass < n - sources - 1; ++layer, ++pass) {
            int fresh = 0;
            for (const PDEDGE& e : endogenous_paths) {
                if (!(e.weight > 0.0) || !is_endo_position(e.target, n) ||
                    !is_endo_position(e.source, n) || std::abs(level[e.source]) != layer) {
                    continue;
                }
                if (level[e.target] == 0) {
                    level[e.target] = level_for(kinds[e.target], layer + 1);
                    ++reached;
                    ++fresh;
                } else if (std::abs(level[e.target]) != layer + 1) {
                    inconsistent = true;
                }
            }
            if (fresh == 0) break;
        }

        for (int j = 0; j < n && !*grouped; ++j) {
            for (int k = j + 1; k < n; ++k) {
                if (level[j] != level[k] && std::abs(level[j]) == std::abs(level[k])) {
                    *grouped = true;
                    break;
                }
            }
        }
        if (inconsistent) return PDLAYERS_INCONSISTENT;
        return reached == 0 ? PDLAYERS_NONE_REACHED : PDLAYERS_LAYERED;
    } catch (const std::bad_alloc&) {
        return PDLAYERS_NO_MEMORY;
    }
}

}  // namespace pelox::output
