// The nodes and links of a diagram built from a small RAM form written out
// by hand, and the marking of named links with the nodes it isolates.
#include "output/pathdiagram/diagram_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "output/pathdiagram/path_marks.h"
#include "tests/output_test_util.h"

using namespace pelox::output;

namespace pelox::test {
namespace {

// y1, y2 observed and f latent dependent variables, x observed and xi
// latent independent ones (form positions 0-2 and 3-4):
//   x -> y1 (parameter 0), y1 -> y2 fixed at 1e-9, xi -> f (parameter 1),
//   f -> y2 (parameter 2); variances of y1 (3) and xi (4); a covariance of
//   y1 and y2 (5) and of x with y2 (6).
struct SmallForm {
    std::vector<NAMEREF> names;
    std::vector<NAMEREF*> refs;
    PARMENTRY gamma[2] = {{0, 0, 0}, {1, 2, 1}};
    FIXEDENTRY b_fixed[1] = {{1, 0, 1e-9}};
    PARMENTRY b[1] = {{2, 1, 2}};
    PARMENTRY pdd[2] = {{3, 0, 0}, {5, 1, 0}};
    PARMENTRY pii[1] = {{4, 1, 1}};
    PARMENTRY pid[1] = {{6, 0, 1}};
    double values[7] = {0.5, 0.6, 0.7, 1.1, 1.2, 0.3, 0.2};
    double stderrs[7] = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
    RAMFORM form{};

    SmallForm() {
        for (const char* n : {"y1", "y2", "f", "x", "xi"})
            names.push_back({n, static_cast<int32_t>(std::string(n).size()), 0});
        for (NAMEREF& n : names) refs.push_back(&n);
        form.n_endo = 3;
        form.n_endo_obs = 2;
        form.n_exo = 2;
        form.n_exo_obs = 1;
        form.variable_refs = refs.data();
        form.gamma = {nullptr, 0, 2, gamma, nullptr};
        form.b = {nullptr, 1, 1, b, b_fixed};
        form.pdd = {nullptr, 0, 2, pdd, nullptr};
        form.pii = {nullptr, 0, 1, pii, nullptr};
        form.pid = {nullptr, 0, 1, pid, nullptr};
    }
    PDGRAPH graph(bool structural, bool errors, const uint8_t* selected = nullptr) {
        PDGRAPH g;
        build_regular_nodes(&g, form, structural, selected);
        if (errors) build_error_nodes(&g);
        build_link_lists(&g, form, values, stderrs);
        return g;
    }
};

// Names compare through the host, so the tests run with one in-process.
class DiagramGraph : public OutputTest {};
class PathMarks : public OutputTest {};

std::vector<std::string> ids(const PDGRAPH& g) {
    std::vector<std::string> out;
    for (const PdNode& n : g.nodes) out.push_back(n.id);
    for (const PdNode& n : g.errors) out.push_back(n.id);
    return out;
}

TEST_F(DiagramGraph, FullDiagramNodesAndLinks) {
    SmallForm s;
    const PDGRAPH g = s.graph(false, false);
    EXPECT_EQ(ids(g), (std::vector<std::string>{"y1", "y2", "f", "x", "xi"}));
    EXPECT_EQ(g.nodes[0].kind, PDNODE_OBS_ENDO);
    EXPECT_EQ(g.nodes[2].kind, PDNODE_LAT_ENDO);
    EXPECT_EQ(g.nodes[4].kind, PDNODE_LAT_EXO);
    ASSERT_EQ(g.lists[PDLIST_EXO_PATHS].size(), 2u);
    // Parameter entries first, then the fixed one, whose tiny value is 0.
    const std::vector<PDLINK>& paths = g.lists[PDLIST_ENDO_PATHS];
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].parameter, 2);
    EXPECT_EQ(paths[1].parameter, -1);
    EXPECT_EQ(paths[1].value, 0.0);
    EXPECT_TRUE(std::isnan(paths[1].stderr_value));
    // A variance joins a node to itself.
    const PDLINK& var = g.lists[PDLIST_ENDO_COV][0];
    EXPECT_EQ(var.end_a, var.end_b);
    EXPECT_EQ(g.lists[PDLIST_EXO_COV][0].end_a, 4);
    EXPECT_TRUE(g.lists[PDLIST_ERROR_LINKS].empty());
}

TEST_F(DiagramGraph, ErrorNodesTakeTheDependentCovariances) {
    SmallForm s;
    const PDGRAPH g = s.graph(false, true);
    EXPECT_EQ(ids(g), (std::vector<std::string>{"y1", "y2", "f", "x", "xi", "e1", "e2", "e3"}));
    EXPECT_EQ(g.errors[2].kind, PDNODE_ERR_LAT);
    EXPECT_EQ(g.errors[1].label, "e");
    // The covariance of y1 and y2 runs between e1 and e2 (positions 5, 6).
    const PDLINK& cov = g.lists[PDLIST_ENDO_COV][1];
    EXPECT_EQ(cov.end_a, 6);
    EXPECT_EQ(cov.end_b, 5);
    // x with y2 ends at e2.
    EXPECT_EQ(g.lists[PDLIST_EXO_ENDO_COV][0].end_a, 3);
    EXPECT_EQ(g.lists[PDLIST_EXO_ENDO_COV][0].end_b, 6);
    ASSERT_EQ(g.lists[PDLIST_ERROR_LINKS].size(), 3u);
    EXPECT_EQ(g.lists[PDLIST_ERROR_LINKS][2].end_a, 2);
    EXPECT_EQ(g.lists[PDLIST_ERROR_LINKS][2].end_b, 7);
    EXPECT_EQ(g.lists[PDLIST_ERROR_LINKS][2].parameter, kPdNone);
}

TEST_F(DiagramGraph, StructuralDiagramKeepsLatentAndSelectedNodes) {
    SmallForm s;
    EXPECT_EQ(ids(s.graph(true, false)), (std::vector<std::string>{"f", "xi"}));
    const uint8_t selected[5] = {0, 1, 1, 0, 1};
    const PDGRAPH g = s.graph(true, false, selected);
    EXPECT_EQ(ids(g), (std::vector<std::string>{"y2", "f", "xi"}));
    EXPECT_TRUE(g.nodes[0].structural);
    // Links to variables outside the diagram are dropped.
    EXPECT_EQ(g.lists[PDLIST_ENDO_PATHS].size(), 1u);
    EXPECT_EQ(g.lists[PDLIST_EXO_PATHS].size(), 1u);
}

TEST_F(DiagramGraph, LaterLabelPairWins) {
    SmallForm s;
    PDGRAPH g = s.graph(false, false);
    apply_label_pairs(&g, {{"Y1", "first"}, {"y1", "second"}, {"nothere", "x"}});
    EXPECT_EQ(g.nodes[0].label, "second");
    EXPECT_EQ(g.nodes[0].id, "y1");
}

TEST_F(PathMarks, MarksTheNamedLinksAndReportsWhatItIsolates) {
    SmallForm s;
    PDGRAPH g = s.graph(false, false);
    std::vector<int32_t> mask;
    update_isolation_mask(&mask, g);
    EXPECT_EQ(mask, (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(mark_path_pair(&g, {"y1", PDARROW_LEFT, "x"}, PDLINK_OMITTED), PDMARK_DONE);
    EXPECT_EQ(mark_path_pair(&g, {"x", PDARROW_RIGHT, "y1"}, PDLINK_OMITTED), PDMARK_DONE)
        << "naming a link twice marks it again";
    EXPECT_EQ(g.lists[PDLIST_EXO_PATHS][0].kind, PDLINK_OMITTED);
    EXPECT_EQ(mark_path_pair(&g, {"y2", PDARROW_LEFT, "x"}, PDLINK_OMITTED), PDMARK_NO_LINK);
    EXPECT_EQ(mark_path_pair(&g, {"y9", PDARROW_LEFT, "x"}, PDLINK_OMITTED), PDMARK_NOT_A_NODE);
    EXPECT_EQ(mark_path_pair(&g, {"x", PDARROW_BOTH, "y2"}, PDLINK_SECONDARY), PDMARK_DONE);
    update_isolation_mask(&mask, g);
    // x lost its path and its covariance: connected before, isolated now.
    EXPECT_EQ(mask[3], 1);
    EXPECT_EQ(mask[0], 0) << "y1 keeps its covariance with y2";
    update_isolation_mask(&mask, g);
    EXPECT_EQ(mask[3], -1) << "isolated before: not reported again";
}

}  // namespace
}  // namespace pelox::test
