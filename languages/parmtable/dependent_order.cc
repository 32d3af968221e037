// The recursive order of a RAM form's dependent variables: the cycle test
// over the paths among them and the order in which every path leads from an
// earlier to a later position, so that I - B is unit lower triangular.
#include <algorithm>
#include <vector>

#include "core/data/missing.h"
#include "languages/parmtable/ram_form_builder.h"

namespace pelox::languages {

namespace {

// A fixed path of value 0 is no path; a missing value is treated as a path.
bool fixed_is_path(double value) { return is_missing(value) || value != 0.0; }

// The paths of B as rows of sources: sources[first[i] .. first[i+1]) are
// the variables that lead into i, ascending and without repeats.
struct PathLists {
    std::vector<int32_t> first;
    std::vector<int32_t> sources;

    PathLists(int32_t n, const std::vector<std::pair<int32_t, int32_t>>& paths) : first(n + 1, 0) {
        std::vector<std::vector<int32_t>> rows(static_cast<size_t>(n));
        for (const auto& [row, column] : paths) rows[static_cast<size_t>(row)].push_back(column);
        for (int32_t i = 0; i < n; ++i) {
            auto& r = rows[static_cast<size_t>(i)];
            std::sort(r.begin(), r.end());
            r.erase(std::unique(r.begin(), r.end()), r.end());
            sources.insert(sources.end(), r.begin(), r.end());
            first[static_cast<size_t>(i) + 1] = static_cast<int32_t>(sources.size());
        }
    }
    bool is_source(int32_t i) const {
        return first[static_cast<size_t>(i)] == first[static_cast<size_t>(i) + 1];
    }
};

// Whether a chain of paths leads from target back into `from`, walking only
// variables numbered target or more: a cycle through target, whose lowest
// variable it is.  seen carries over between calls for the same target.
bool reaches_variable(const PathLists& g, int32_t from, int32_t target,
                      std::vector<uint8_t>& seen) {
    std::vector<int32_t> stack{from};
    seen[static_cast<size_t>(from)] = 1;
    while (!stack.empty()) {
        const int32_t v = stack.back();
        stack.pop_back();
        for (int32_t k = g.first[static_cast<size_t>(v)]; k < g.first[static_cast<size_t>(v) + 1];
             ++k) {
            const int32_t u = g.sources[static_cast<size_t>(k)];
            if (u == target) return true;
            if (u < target || seen[static_cast<size_t>(u)]) continue;
            seen[static_cast<size_t>(u)] = 1;
            stack.push_back(u);
        }
    }
    return false;
}

// Every cycle has a lowest variable i and leaves it by a path from some
// j >= i, the rest of it running over variables numbered i or more: so the
// test from each i over variables >= i finds every cycle.
bool has_cycle(const PathLists& g, int32_t n) {
    std::vector<uint8_t> seen(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        if (g.is_source(i)) continue;
        std::fill(seen.begin(), seen.end(), 0);
        for (int32_t k = g.first[static_cast<size_t>(i)]; k < g.first[static_cast<size_t>(i) + 1];
             ++k) {
            const int32_t j = g.sources[static_cast<size_t>(k)];
            if (j < i) continue;
            if (j == i) return true;
            if (!g.is_source(j) && !seen[static_cast<size_t>(j)] && reaches_variable(g, j, i, seen))
                return true;
        }
    }
    return false;
}

// A topological order (sources first, lowest index first among the ready
// variables); used only should the exchange repair exceed its bound.
void topological_order(const PathLists& g, int32_t n, int32_t* order) {
    std::vector<int32_t> pending(static_cast<size_t>(n));
    std::vector<std::vector<int32_t>> leads(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        pending[static_cast<size_t>(i)] =
            g.first[static_cast<size_t>(i) + 1] - g.first[static_cast<size_t>(i)];
        for (int32_t k = g.first[static_cast<size_t>(i)]; k < g.first[static_cast<size_t>(i) + 1];
             ++k) {
            leads[static_cast<size_t>(g.sources[static_cast<size_t>(k)])].push_back(i);
        }
    }
    std::vector<int32_t> ready;
    for (int32_t i = n - 1; i >= 0; --i) {
        if (pending[static_cast<size_t>(i)] == 0) ready.push_back(i);
    }
    int32_t position = 0;
    while (!ready.empty()) {
        std::sort(ready.begin(), ready.end(), std::greater<>());
        const int32_t v = ready.back();
        ready.pop_back();
        order[v] = position++;
        for (int32_t u : leads[static_cast<size_t>(v)]) {
            if (--pending[static_cast<size_t>(u)] == 0) ready.push_back(u);
        }
    }
}

}  // namespace

int order_dependent_variables(int32_t* order, int32_t nE, const SPARSEBLOCK& b) {
    std::vector<std::pair<int32_t, int32_t>> paths;
    for (int32_t k = 0; k < b.fixed_count; ++k) {
        const FIXEDENTRY& e = b.fixed_entries[k];
        if (fixed_is_path(e.value)) paths.emplace_back(e.row, e.column);
    }
    for (int32_t k = 0; k < b.parm_count; ++k)
        paths.emplace_back(b.parm_entries[k].row, b.parm_entries[k].column);
    const PathLists g(nE, paths);
    if (has_cycle(g, nE)) return 0;

    // Sources first in index order, then the others in index order.
    std::vector<int32_t> at(static_cast<size_t>(nE));  // the variable at each position
    int32_t position = 0;
    for (int32_t i = 0; i < nE; ++i) {
        if (g.is_source(i)) at[static_cast<size_t>(position++)] = i;
    }
    for (int32_t i = 0; i < nE; ++i) {
        if (!g.is_source(i)) at[static_cast<size_t>(position++)] = i;
    }
    for (int32_t p = 0; p < nE; ++p) order[at[static_cast<size_t>(p)]] = p;

    // Repair: the first path that leads from a later to an earlier position
    // exchanges the two variables; then the scan starts again.
    std::vector<std::pair<int32_t, int32_t>> edges;
    edges.reserve(paths.size());
    for (const auto& [row, column] : paths) edges.emplace_back(order[row], order[column]);
    const int64_t limit = static_cast<int64_t>(nE) * nE + static_cast<int64_t>(edges.size()) + 16;
    for (int64_t exchanges = 0;; ++exchanges) {
        auto wrong = std::find_if(edges.begin(), edges.end(),
                                  [](const auto& e) { return e.first < e.second; });
        if (wrong == edges.end()) break;
        if (exchanges >= limit) {
            topological_order(g, nE, order);
            return 1;
        }
        const int32_t a = wrong->first;
        const int32_t c = wrong->second;
        std::swap(at[static_cast<size_t>(a)], at[static_cast<size_t>(c)]);
        order[at[static_cast<size_t>(a)]] = a;
        order[at[static_cast<size_t>(c)]] = c;
        for (auto& e : edges) {
            for (int32_t* p : {&e.first, &e.second}) {
                if (*p == a)
                    *p = c;
                else if (*p == c)
                    *p = a;
            }
        }
    }
    return 1;
}

}  // namespace pelox::languages
