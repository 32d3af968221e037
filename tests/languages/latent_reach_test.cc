// The search for latent variables that reach no target, on small graphs
// whose answer is plain: chains, feedback loops, a variable on itself, and
// variables joined to nothing.
#include "languages/latent_reach.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace pelox::languages {
namespace {

// A graph of n variables with these targets and paths (cause, effect).
VariableGraph graph(int n, const std::vector<int>& targets,
                    const std::vector<std::pair<int, int>>& paths) {
    VariableGraph g;
    g.target.assign(static_cast<size_t>(n), 0);
    g.causes.resize(static_cast<size_t>(n));
    for (int t : targets) g.target[static_cast<size_t>(t)] = 1;
    for (const auto& [u, v] : paths) g.causes[static_cast<size_t>(v)].push_back(u);
    return g;
}

TEST(LatentReach, VariablesReachingNoTarget) {
    const struct {
        const char* what;
        VariableGraph g;
        std::vector<int32_t> left;
    } cases[] = {
        {"no variable", graph(0, {}, {}), {}},
        {"a chain into a target", graph(3, {0}, {{2, 1}, {1, 0}}), {}},
        {"a path out of a target leads nowhere", graph(2, {0}, {{0, 1}}), {1}},
        {"a variable joined to nothing", graph(3, {0}, {{1, 0}}), {2}},
        {"a loop that reaches a target", graph(3, {0}, {{1, 2}, {2, 1}, {2, 0}}), {}},
        {"a loop that reaches none", graph(4, {0}, {{1, 0}, {2, 3}, {3, 2}}), {2, 3}},
        {"a variable on itself", graph(2, {0}, {{1, 1}}), {1}},
        {"only targets", graph(2, {0, 1}, {}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(variables_reaching_no_target(c.g), c.left);
    }
}

}  // namespace
}  // namespace pelox::languages
