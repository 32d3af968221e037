// A latent variable whose scale nothing sets (no fixed loading, no fixed
// variance, as a lavaan user writes a factor): warning 8424 names it and the
// first variable it points to, in every language of the RAM form, and the
// step still ends as an unidentified model ends, with HESS_MP and exit
// status 0.  Whatever sets the scale (a fixed path into or out of it, a
// fixed variance, a constraint on its loadings, a loading shared with a
// model where the scale is set) leaves it unnamed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr int kLatentScaleNotSet = 8424;

using Named = std::vector<std::pair<std::string, std::string>>;  // latent, first effect

// The latent variables warning 8424 names, in name order.
Named unscaled(const PeloxRun& r) {
    Named out;
    for (const auto& m : step_messages(r, 0, kLatentScaleNotSet)) {
        EXPECT_EQ(m["severity"], "warning") << m;
        out.emplace_back(m["args"][1].get<std::string>(), m["args"][2].get<std::string>());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(LatentScale, AFactorWithoutScaleIsNamed) {
    const struct {
        const char* what;
        const char* statements;
        Named named;
    } cases[] = {
        {"PATH, every loading free",
         "path visual ===> x1-x3, textual ===> x4-x6, speed ===> x7-x9;",
         {{"speed", "x7"}, {"textual", "x4"}, {"visual", "x1"}}},
        {"PATH, the loadings equal but free", "path f ===> x1-x3 = l l l;", {{"f", "x1"}}},
        {"PATH, a factor predicted by a covariate", "path f ===> x1-x3, f <=== x7;", {{"f", "x1"}}},
        {"LINEQS",
         "lineqs x1 = l1 f + e1, x2 = l2 f + e2, x3 = l3 f + e3; variance f = vf, e1-e3 = u1-u3;",
         {{"f", "x1"}}},
        {"FACTOR", "factor f ===> x1-x3 = l1 l2 l3;", {{"f", "x1"}}},
        {"LISMOD",
         "lismod yvar = x1-x3, etavar = f; matrix _lambday_ [1 to 3, 1] = l1 l2 l3;"
         " matrix _psi_ [1,1] = vf;",
         {{"f", "x1"}}},
        {"RAM",
         "ram var = x1-x3 f, _A_ 1 4 l1, _A_ 2 4 l2, _A_ 3 4 l3, _P_ 4 4 vf;",
         {{"f", "x1"}}},
        {"PATH, the first loading fixed", "path f ===> x1-x3 = 1.0;", {}},
        {"PATH, the variance fixed", "path f ===> x1-x3; pvar f = 1.0;", {}},
        {"PATH, a fixed path into the factor", "path f ===> x1-x3, f <=== x7 = 1.0;", {}},
        {"PATH, effect coding", "path f ===> x1-x3 = l1 l2 l3; lincon l1 + l2 + l3 = 3;", {}},
        {"exploratory FACTOR", "factor n=2;", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r =
            run_pelox("--work " + source_path("examples/data") + " " +
                      write_program("scale.pelox",
                                    std::string("proc pelox data=holzinger_swineford_1939;\n   ") +
                                        c.statements + "\nrun;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(unscaled(r), c.named) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        if (!c.named.empty()) {
            EXPECT_EQ(r.exit_code, 0) << r.log;
            EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_HESS"], "HESS_MP") << r.log;
        }
    }
}

// Two groups with the loadings shared: the factor variance fixed in the
// first group sets the scale of the second group's factor too; with no
// variance fixed, the two factors can only be rescaled together, and both
// are named.
TEST(LatentScale, ASharedLoadingCarriesTheScaleAcrossModels) {
    const std::string groups =
        "proc pelox;\n"
        "   group 1 / data=holzinger_swineford_first_half;\n"
        "   group 2 / data=holzinger_swineford_second_half;\n"
        "   model 1 / group=1;\n"
        "      path f ===> x1-x3 = l1 l2 l3;\n";
    const struct {
        const char* what;
        const char* first_variance;
        size_t named;
    } cases[] = {{"the first group's variance fixed", "      pvar f = 1.0;\n", 0},
                 {"no variance fixed", "", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_pelox(
            "--work " + source_path("examples/data") + " " +
            write_program(
                "scale_groups.pelox",
                groups + c.first_variance +
                    "   model 2 / group=2;\n      path f ===> x1-x3 = l1 l2 l3;\nrun;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(unscaled(r).size(), c.named) << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
