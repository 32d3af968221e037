// Reports never end the run: a report that runs out of memory while it is
// formed is given up with "not enough memory", its file left as it was and
// no temporary file behind, while the run and the other outputs go on.  The
// JSON report loses only the output of the step that lacked the memory: it
// is written with that step's entry, whose output is null, and says so.
// The allocations fail on purpose, through this test program's operator new.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "host/output/document.h"
#include "host/report/report.h"
#include "host/step/log.h"
#include "tests/test_util.h"

namespace {

// While nonzero, an allocation of this many bytes or more fails.
std::atomic<size_t> g_refuse_from{0};

}  // namespace

// The pair below allocates with malloc and frees with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    const size_t limit = g_refuse_from.load(std::memory_order_relaxed);
    if (limit != 0 && n >= limit) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace pelox::host {
namespace {

namespace fs = std::filesystem;

// A document of one table with one very long text cell.
output::Document document_with_a_long_cell(size_t bytes) {
    output::Document doc;
    doc.step = 1;
    auto table = std::make_unique<output::Table>();
    table->id = doc.next_id++;
    table->name = "Long";
    table->rows_ended = true;
    output::Column c;
    c.name = "Text";
    c.type = output::COL_TEXT;
    table->columns.push_back(c);
    table->rows.push_back({output::Value::of_text(std::string(bytes, 'x'))});
    doc.root.children.push_back(std::move(table));
    return doc;
}

TEST(ReportMemory, AReportOutOfMemoryIsGivenUpAndSaidSo) {
    const fs::path dir =
        fs::temp_directory_path() / ("pelox_report_memory_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string json = (dir / "r.json").string();
    const std::string html = (dir / "r.html").string();
    FILE* listing = std::tmpfile();
    ASSERT_NE(listing, nullptr);
    Log log;
    log.set_stream(nullptr);
    log.line(Severity::Note, "Step 1 ended.");

    constexpr size_t kCell = size_t{8} << 20;
    const output::Document doc = document_with_a_long_cell(kCell);
    {
        ReportWriter reports(listing, json, html);
        g_refuse_from = kCell / 2;  // every copy of the cell fails
        reports.write_nodes(doc, doc.root.children);
        g_refuse_from = 0;
        reports.end_document(doc);
        StepRecord step, next;
        step.number = doc.step;
        step.status = {{"PELOX_RC", "NO_PROBLEM"}};
        next.number = doc.step + 1;
        const std::vector<std::string> said = reports.end_step(step, log);
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[0], "cannot write the listing to standard output: not enough memory");
        EXPECT_EQ(said[1], "cannot write the output of step 1 into the JSON report " + json +
                               ": not enough memory; the report holds the step without its "
                               "output");
        EXPECT_TRUE(reports.end_step(next, log).empty());  // each said once
        const std::vector<std::string> problems = reports.write_reports({step, next}, log);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0], "cannot write the HTML report " + html + ": not enough memory");
    }
    std::fclose(listing);
    // The JSON report holds both steps, the first without its output; the
    // HTML report left nothing behind.
    std::ifstream in(json);
    const nlohmann::json r = nlohmann::json::parse(in);
    ASSERT_EQ(r["steps"].size(), 2u);
    EXPECT_EQ(r["steps"][0]["number"], 1);
    EXPECT_EQ(r["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM");
    EXPECT_TRUE(r["steps"][0]["output"].is_null());
    EXPECT_EQ(r["log"], nlohmann::json::array({"NOTE: Step 1 ended."}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace pelox::host
