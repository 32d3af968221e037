// The estimate-matrix print job: cells, signs, statistics, mirrored names
// and limit texts of packed matrices, and the template's format texts.
#include "output/estimates/matrix_print_job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "output_test_util.h"

using pelox::core::make_missing_underscore;
using pelox::core::WorkVector;
using namespace pelox::output;

namespace pelox::test {
namespace {

// Statistics of a cell follow one closed form; a few ulps of slack.
constexpr double kTight = 1e-12;

// Compares the stored bytes, so two NaNs with the same payload count as equal, and 0.0 and -0.0 as
// different. With == both answers would be the other way round.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A PROCSTATE holding only the parameters the job reads.
struct Parameters {
    // The vectors own the storage and ps only holds raw pointers into them. The object has to
    // outlive every use of ps, and a copy of it would still point into the vectors of the
    // original.
    std::vector<double> values, stderrs;
    std::vector<std::string> texts;
    std::vector<NAMEREF> names;
    PROCSTATE ps{};

    Parameters(std::vector<double> v, std::vector<double> s, std::vector<std::string> n)
        : values(std::move(v)), stderrs(std::move(s)), texts(std::move(n)) {
        // Each NAMEREF points at the characters held by texts, so texts must not grow or change
        // afterwards. The third field stays 0 for every name here.
        for (const std::string& t : texts)
            names.push_back(
                NAMEREF{const_cast<char*>(t.data()), static_cast<int32_t>(t.size()), 0});
        // The count comes from values alone, so callers pass as many standard errors and names as
        // values. names is complete by now; taking data() while it still grew could leave a
        // dangling pointer.
        ps.parm_count = static_cast<int32_t>(values.size());
        ps.parm_values = values.data();
        ps.parm_stderr = stderrs.data();
        ps.parm_names = names.data();
    }
};

// Here at counts cells, not characters: cell 3 at width 12 starts at character 36. The padding at
// the right is cut off. For an all-blank cell find_last_not_of returns npos, npos + 1 wraps to 0,
// and the result is an empty string.
std::string text_cell(const WorkVector<char>& buffer, size_t at, int width) {
    std::string s(&buffer[at * static_cast<size_t>(width)], static_cast<size_t>(width));
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

using MatrixPrintJobTest = OutputTest;

// One parameter of 0.4 with standard error 0.1 sits at (0,1) of a full 2 x 2 matrix with its sign
// flag set. The estimate becomes -0.4, and t = -0.4 / 0.1 = -4, while the standard error stays
// positive.
TEST_F(MatrixPrintJobTest, SignFlagNegatesTheEstimateAndItsStatistics) {
    Parameters p({0.4}, {0.1}, {"b"});
    // The fields are the parameter index, the row and the column, all counted from 0.
    PARMENTRY entry{0, 0, 1};
    uint8_t sign = 1;
    // The two counts are the fixed entries, here 0, and the parameter entries, here 1. Their lists
    // follow in the opposite order, parameter entries first.
    SPARSEBLOCK block{&sign, 0, 1, &entry, nullptr};
    MATPRINTJOB job;
    job.rows = 2;
    job.columns = 2;
    // The dimensions are set before this call because the buffers are sized by them, and the fill
    // below writes into those buffers.
    alloc_matrix_print_job(&p.ps, block, {}, &job);
    MatrixFillInput in;
    in.use_signs = true;
    in.z = 1.959963984540054;
    fill_matrix_print_job(&p.ps, block, {}, {}, {}, in, &job);
    const size_t at = job.cell(0, 1);
    EXPECT_DOUBLE_EQ(job.values[at], -0.4);
    EXPECT_DOUBLE_EQ(job.stderrs[at], 0.1);
    EXPECT_NEAR(job.tvalues[at], -4.0, kTight);
    // The two-sided p value of a z statistic is erfc(|t| / sqrt(2)), about 6.3e-5 for t = -4, so
    // the negated sign does not change it.
    EXPECT_NEAR(job.pvalues[at], std::erfc(4.0 / std::sqrt(2.0)), kTight);
    // The limit is built from the negated estimate: -0.4 - 0.196 = -0.596. Negating the lower
    // limit of the unsigned estimate would give -0.204 instead.
    EXPECT_NEAR(job.lower[at], -0.4 - 0.1 * in.z, kTight);
    // Cells no entry reaches: 0 with the statistics of a fixed element.
    EXPECT_EQ(job.values[job.cell(1, 0)], 0.0);
    EXPECT_TRUE(same_bits(job.stderrs[job.cell(1, 0)], make_missing_underscore()));
    // Without sign flags in use the estimate stands as it is.
    in.use_signs = false;
    // The job is filled a second time without a new allocation, so the fill has to overwrite what
    // the first one left. The flag in the block is still 1; only use_signs has changed.
    fill_matrix_print_job(&p.ps, block, {}, {}, {}, in, &job);
    EXPECT_DOUBLE_EQ(job.values[at], 0.4);
}

// Numeric layers of a packed 3 x 3 matrix hold the lower triangle, 3 * 4 / 2 = 6 cells, while the
// text layers hold all 9. The names and limits above the diagonal therefore have to be copied from
// below it.
TEST_F(MatrixPrintJobTest, PackedMatrixMirrorsNamesAndLimitTexts) {
    // A sequential list fills (0,0), (1,0), (1,1), (2,0), (2,1), (2,2).
    Parameters p({1, 2, 3, 4, 5, 6}, {.1, .1, .1, .1, .1, .1},
                 {"v1", "c21", "v2", "c31", "c32", "parmname10"});
    std::vector<PARMENTRY> entries;
    for (int k = 0; k < 6; ++k) entries.push_back(PARMENTRY{k, 0, 0});
    // The value -10000 in both row and column of the first entry marks the list as sequential.
    // Position in the list then decides the cell, not the zeros in the other entries: entry 4 goes
    // to (2,1).
    entries[0].row = entries[0].column = -10000;
    SPARSEBLOCK block{nullptr, 0, 6, entries.data(), nullptr};
    MATPRINTJOB job;
    job.rows = job.columns = 3;
    // Like the dimensions, this has to be set before the allocation, since it decides between 6
    // and 9 numeric cells.
    job.packed = true;
    alloc_matrix_print_job(&p.ps, block, {}, &job);
    ASSERT_EQ(job.values.size(), 6u);
    ASSERT_EQ(job.stderrs.size(), 6u);
    EXPECT_EQ(job.name_width, 12);  // the longest name and its brackets
    ASSERT_EQ(job.names.size(), 9u * 12u);
    ASSERT_EQ(job.lower_texts.size(), 9u * kMatrixLimitWidth);
    MatrixFillInput in;
    // A z of 2 gives limits that are easy to check: the first parameter has 1 - 2 * 0.1 = 0.8.
    in.z = 2.0;
    fill_matrix_print_job(&p.ps, block, {}, {}, {}, in, &job);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(job.values[static_cast<size_t>(k)], k + 1.0);
    // Cells (1,0) and (0,1) both show c21 with 2 - 0.2 = 1.8, and (2,1) and (1,2) both show c32
    // with 5 - 0.2 = 4.8.
    const struct {
        int i, j;
        const char* name;
        const char* lower;
    } cells[] = {{0, 0, "[v1]", "(  0.8000,"},  {1, 0, "[c21]", "(  1.8000,"},
                 {0, 1, "[c21]", "(  1.8000,"}, {2, 1, "[c32]", "(  4.8000,"},
                 {1, 2, "[c32]", "(  4.8000,"}, {2, 2, "[parmname10]", "(  5.8000,"}};
    for (const auto& c : cells) {
        SCOPED_TRACE(std::to_string(c.i) + "," + std::to_string(c.j));
        // Text layers are addressed row by row in the full layout, so (1,2) is cell 1 * 3 + 2 = 5.
        // The packed index of job.cell does not fit them.
        const size_t full = static_cast<size_t>(c.i) * 3 + static_cast<size_t>(c.j);
        EXPECT_EQ(text_cell(job.names, full, job.name_width), c.name);
        EXPECT_EQ(text_cell(job.lower_texts, full, kMatrixLimitWidth), c.lower);
    }
}

// A fixed 1.0 at (1,1) and a free parameter at (1,0) share one packed 2 x 2 matrix, which shows
// that the fixed cell gets the missing value in its statistics while its neighbour keeps its
// estimate.
TEST_F(MatrixPrintJobTest, FixedEntryKeepsItsValueWithoutStatistics) {
    Parameters p({0.5}, {0.2}, {"a"});
    FIXEDENTRY fixed{1, 1, 1.0};
    PARMENTRY entry{0, 1, 0};
    SPARSEBLOCK block{nullptr, 1, 1, &entry, &fixed};
    MATPRINTJOB job;
    job.rows = job.columns = 2;
    job.packed = true;
    alloc_matrix_print_job(&p.ps, block, {}, &job);
    fill_matrix_print_job(&p.ps, block, {}, {}, {}, MatrixFillInput{}, &job);
    const size_t at = job.cell(1, 1);
    EXPECT_EQ(job.values[at], 1.0);
    for (const WorkVector<double>* layer : {&job.stderrs, &job.tvalues, &job.pvalues})
        EXPECT_TRUE(same_bits((*layer)[at], make_missing_underscore()));
    // Cell (1,1) is number 1 * 2 + 1 = 3 in the full text layout. Its limit text is all blanks,
    // which text_cell returns as an empty string.
    EXPECT_EQ(text_cell(job.lower_texts, 3, kMatrixLimitWidth), "");
    EXPECT_EQ(job.values[job.cell(1, 0)], 0.5);
}

// With no_statistics set the allocation leaves the statistic and limit buffers empty, and the fill
// has to get by without them although the parameter does have a standard error.
TEST_F(MatrixPrintJobTest, NoStatisticsMeansNoStatisticBuffers) {
    Parameters p({0.5}, {0.2}, {"a"});
    PARMENTRY entry{0, 0, 0};
    SPARSEBLOCK block{nullptr, 0, 1, &entry, nullptr};
    MATPRINTJOB job;
    job.rows = job.columns = 1;
    job.no_statistics = true;
    alloc_matrix_print_job(&p.ps, block, {}, &job);
    fill_matrix_print_job(&p.ps, block, {}, {}, {}, MatrixFillInput{}, &job);
    EXPECT_TRUE(job.stderrs.empty());
    EXPECT_TRUE(job.lower_texts.empty());
    EXPECT_EQ(job.values[0], 0.5);
    // A job without rows and columns holds nothing.
    MATPRINTJOB empty;
    alloc_matrix_print_job(&p.ps, block, {}, &empty);
    EXPECT_EQ(empty.cell_count(), 0u);
    EXPECT_TRUE(empty.values.empty());
}

// The emitted matrix: a layer per statistic, text layers in the full
// layout, and the format texts of a name width of 12 with printable limits.
TEST_F(MatrixPrintJobTest, EmitsLayersAndTemplateVariables) {
    Parameters p({1, 2, 3, 4, 5, 6}, {.1, .1, .1, .1, .1, .1},
                 {"v1", "c21", "v2", "c31", "c32", "parmname10"});
    // The job is emitted through the ps_ of the fixture, which borrows only the parameter arrays.
    // They still belong to p, so p has to live until the output is done.
    ps_.parm_count = p.ps.parm_count;
    ps_.parm_values = p.ps.parm_values;
    ps_.parm_stderr = p.ps.parm_stderr;
    ps_.parm_names = p.ps.parm_names;
    std::vector<PARMENTRY> entries;
    for (int k = 0; k < 6; ++k) entries.push_back(PARMENTRY{k, 0, 0});
    entries[0].row = entries[0].column = -10000;
    SPARSEBLOCK block{nullptr, 0, 6, entries.data(), nullptr};
    MATPRINTJOB job;
    job.rows = job.columns = 3;
    job.packed = true;
    // Limits that exist are not enough to print them: print5 is true below because they are also
    // wanted, as the format cases of the next test show.
    job.limits_wanted = true;
    alloc_matrix_print_job(&ps_, block, {}, &job);
    const std::vector<MatrixLabel> labels = {{"a", 0}, {"b", 1}, {"c", 2}};
    MatrixFillInput in;
    in.z = 1.959963984540054;
    fill_matrix_print_job(&ps_, block, {}, labels, labels, in, &job);
    MatrixLook look;
    look.name = "TestMat";
    look.label = 4975;
    look.show_names = true;
    look.type_text = 5168;
    look.shape = "sf";
    emit_matrix_output(&ps_, nullptr, job, labels, labels, look);
    // A job without rows and columns sends nothing.
    emit_matrix_output(&ps_, nullptr, MATPRINTJOB{}, {}, {}, look);

    const std::vector<nlohmann::json> mats = objects("matrix");
    ASSERT_EQ(mats.size(), 1u);
    const nlohmann::json& m = mats[0];
    EXPECT_EQ(m["name"], "TestMat");
    EXPECT_EQ(m["template"], "Vetr.Pelox.TestMat");
    std::vector<std::string> ids;
    for (const auto& l : m["layers"]) ids.push_back(l["id"].get<std::string>());
    // The order matters as well as the set, because the checks below pick the estimates as layer 0
    // and the names as layer 8.
    EXPECT_EQ(ids, (std::vector<std::string>{"", "S", "T", "P", "LS", "L", "US", "U", "N"}));
    const auto& names = m["layers"][8]["values"];
    EXPECT_EQ(names[2][0], "[c31]");
    EXPECT_EQ(names[0][2], "[c31]");
    EXPECT_EQ(m["layers"][0]["values"][0][2], 4.0);  // mirrored from (2,0)
    EXPECT_EQ(m["variables"]["Format2"], "D9. ");
    EXPECT_EQ(m["variables"]["Format5"], "$10.");
    EXPECT_EQ(m["variables"]["Format9"], "$12.");
    EXPECT_EQ(m["variables"]["print5"], true);
    EXPECT_EQ(m["field_width"], 12);
}

// The names take the first free format: format2 without statistics, format5 with statistics but no
// limits, format9 once limits take format5. A name width of 0 gives "$10.". The print flags need
// both the limits and the wish for them, and print7 follows print5.
TEST(MatrixPrintJob, FormatTextsFollowStatisticsAndNameWidth) {
    const struct {
        bool statistics, limits, wanted;
        int name_width;
        const char *f2, *f5, *f9;
        bool flow2, print5;
    } cases[] = {
        {false, false, false, 0, "$10.", "    ", "    ", true, false},
        {false, false, false, 12, "$12.", "    ", "    ", true, false},
        {true, false, false, 12, "D9. ", "$12.", "    ", false, false},
        {true, true, true, 12, "D9. ", "$10.", "$12.", false, true},
        {true, true, false, 0, "D9. ", "$10.", "$10.", false, false},
    };
    for (const auto& c : cases) {
        const MatrixFormats f = matrix_formats(c.statistics, c.limits, c.wanted, c.name_width);
        EXPECT_EQ(f.format2, c.f2);
        EXPECT_EQ(f.format5, c.f5);
        EXPECT_EQ(f.format9, c.f9);
        EXPECT_EQ(f.flow2, c.flow2);
        EXPECT_EQ(f.print5, c.print5);
        EXPECT_EQ(f.print7, c.print5);
    }
}

// Codes -1 and 0 share one text, and the gaps 29 and 41 fall back to 7777. The second result is
// how many numbers go with the text, such as 4 for code 35.
TEST(MatrixPrintJob, RotationTypeTextByCode) {
    const struct {
        int code, text, numbers;
    } cases[] = {{-1, 5001, 0}, {0, 5001, 0},  {2, 5002, 0},  {6, 5006, 0},  {14, 5007, 0},
                 {20, 5008, 0}, {28, 5016, 0}, {29, 7777, 0}, {30, 5017, 1}, {31, 5018, 1},
                 {32, 5019, 2}, {35, 5022, 4}, {40, 5023, 0}, {41, 7777, 0}};
    for (const auto& c : cases) {
        // Starting from -1 shows that the function itself stores the count, even when it is 0.
        int numbers = -1;
        EXPECT_EQ(rotation_type_text(c.code, &numbers), c.text) << c.code;
        EXPECT_EQ(numbers, c.numbers) << c.code;
    }
}

}  // namespace
}  // namespace pelox::test
