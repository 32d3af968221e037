// The modification-index phase run from a program: what it prints around
// the LM sets, and the methods for which it does not run.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

const std::string kThreeFactor =
    "   var x1-x9;\n"
    "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
    "        textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed   ===> x7-x9 = 1.0 l8 l9;\n";

PeloxRun run_three_factor(const std::string& options, const std::string& extra = "") {
    const std::string prog =
        write_program("lm_phase.pelox", "proc pelox data=holzinger_swineford_1939 " + options +
                                            ";\n" + kThreeFactor + extra + "run;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

// The text lines written into the "ModificationIndex" folder.
std::vector<std::string> modification_texts(const PeloxRun& r) {
    std::vector<std::string> texts;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "text" || o["path"].empty() || o["path"][0] != "ModificationIndex")
            continue;
        texts.push_back(o["text"].get<std::string>());
    }
    return texts;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(LmPhaseE2e, AllParametersSignificantNeedNoWaldTest) {
    const PeloxRun r = run_three_factor("method=ml modification");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto texts = modification_texts(r);
    ASSERT_EQ(texts.size(), 1u) << r.log;
    EXPECT_NE(texts[0].find("stepwise Wald test is not needed"), std::string::npos) << texts[0];
    EXPECT_NE(r.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << r.log;
}

TEST(LmPhaseE2e, NoRequestNoFolder) {
    const PeloxRun r = run_three_factor("method=ml");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_TRUE(modification_texts(r).empty());
}

// Methods without the LM tests: the log says so once per step, whatever the
// number of BY groups, and nothing else is printed for the request.
TEST(LmPhaseE2e, MethodsWithoutLmTestsSayItOnce) {
    for (const std::string method : {"uls", "none"}) {
        const PeloxRun r = run_three_factor("method=" + method + " modification");
        EXPECT_EQ(r.exit_code, 0) << method << "\n" << r.log;
        EXPECT_TRUE(modification_texts(r).empty()) << method;
        const std::string upper = method == "uls" ? "ULS" : "NONE";
        EXPECT_EQ(count_of(r.log, "not computed for METHOD=" + upper + "."), 1u) << method << "\n"
                                                                                 << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
