// The example programs run as a new user runs them, from the README's
// command: each ends without a problem and without an error or a warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

TEST(Examples, EveryExampleRunsCleanly) {
    // The examples' own library, copied, so that the data sets some of them
    // write stay out of the source tree.
    const auto work = scratch_dir() / "examples_data";
    std::filesystem::remove_all(work);
    std::filesystem::copy(source_path("examples/data"), work);
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(source_path("examples"))) {
        if (entry.path().extension() != ".pelox") continue;
        ++seen;
        SCOPED_TRACE(entry.path().filename().string());
        const PeloxRun r = run_pelox("--work " + work.string() + " " + entry.path().string());
        EXPECT_EQ(r.exit_code, 0) << r.log;
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        for (const auto& step : r.json["steps"]) {
            EXPECT_EQ(step["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
            for (const auto& m : step["messages"]) {
                EXPECT_TRUE(m["severity"] != "error" && m["severity"] != "warning") << m.dump();
            }
        }
    }
    EXPECT_GT(seen, 0) << "no example program found";
}

}  // namespace
}  // namespace pelox::test
