// Folders, title lines and the title texts of groups and models.
#include <cstring>
#include <string>

#include "host/catalog/catalog.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "tests/json_text.h"
#include "tests/output_test_util.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using OutputFolders = OutputTest;
using nlohmann::json;

TEST_F(OutputFolders, MethodFolderOfMLHasItsNameAndLabel) {
    OUTOBJ* folder = nullptr;
    open_method_folder(&ps_, &folder, METHOD_ML);
    ASSERT_NE(folder, nullptr);
    close_output_folder(&folder);
    const auto folders = folder_nodes();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]->name, "ML");
    EXPECT_EQ(folders[0]->label, "Maximum Likelihood Estimates");
    // Method folders are opened with mode 1, model folders with mode 0 (see
    // ModelFolderNameAndLabel).
    EXPECT_EQ(folders[0]->mode, 1);
}

TEST_F(OutputFolders, LSMLSecondStageUsesTheMLFolder) {
    OUTOBJ* folder = nullptr;
    // The folder follows the method passed in, so LSML is first turned into the method of its
    // second stage, which opens the same folder as METHOD_ML.
    open_method_folder(&ps_, &folder, second_stage_method(METHOD_LSML));
    close_output_folder(&folder);
    const auto folders = folder_nodes();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]->name, "ML");
}

TEST_F(OutputFolders, EveryMethodFolder) {
    const struct {
        int method;
        const char* name;
        const char* label;
    } cases[] = {{METHOD_ULS, "ULS", "Unweighted Least-Squares Estimates"},
                 {METHOD_GLS, "GLS", "Generalized Least-Squares Estimates"},
                 {METHOD_WLS, "WLS", "Weighted Least-Squares Estimates"},
                 {METHOD_DWLS, "DWLS", "Diagonally Weighted Least-Squares Estimates"},
                 {METHOD_FIML, "FIML", "Full Information Maximum Likelihood Estimates"},
                 {METHOD_NONE, "", ""}};
    // Each folder is closed before the next is opened, so they come out side by side in the order
    // of cases. METHOD_NONE opens a folder too, which makes six.
    for (const auto& c : cases) {
        OUTOBJ* folder = nullptr;
        open_method_folder(&ps_, &folder, c.method);
        close_output_folder(&folder);
    }
    const auto folders = folder_nodes();
    // An ASSERT, because the loop below uses the folder's index to read cases and more folders
    // than cases would run past its end.
    ASSERT_EQ(folders.size(), std::size(cases));
    for (size_t k = 0; k < folders.size(); ++k) {
        EXPECT_EQ(folders[k]->name, cases[k].name);
        EXPECT_EQ(folders[k]->label, cases[k].label);
    }
    // 7777, the empty text, exists in the catalogue.
    for (const std::string& line : host_->log().lines())
        EXPECT_EQ(line.find("no catalogue text"), std::string::npos) << line;
}

TEST_F(OutputFolders, ModelFolderNameAndLabel) {
    OUTOBJ* folder = nullptr;
    open_model_folder(&ps_, &folder, 12);
    close_output_folder(&folder);
    const auto folders = folder_nodes();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]->name, "Model 12");
    EXPECT_EQ(folders[0]->label, "Model 12");
    EXPECT_EQ(folders[0]->mode, 0);
}

TEST_F(OutputFolders, NestedFoldersAndClosingAnOuterFolder) {
    open_output_folder(&ps_, &ps_.folders[FOLDER_OPTIMIZATION], 0, "Optimization", 4715);
    // This handle is not closed by the test itself: the model folder has to end with the outer
    // one.
    OUTOBJ* model = nullptr;
    open_model_folder(&ps_, &model, 1);
    OUTATTR t[] = {out_attr_literal(OUTATTR_TEXT, "inside"), out_attr_char(OUTATTR_JUSTIFY, 'l')};
    ASSERT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_WRITE_TEXT, 2, t), OUT_OK);
    // Closing the outer folder closes the model folder inside it.
    close_output_folder(&ps_.folders[FOLDER_OPTIMIZATION]);
    OUTATTR u[] = {out_attr_literal(OUTATTR_TEXT, "outside")};
    ASSERT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_WRITE_TEXT, 1, u), OUT_OK);
    const auto texts = objects("text");
    ASSERT_EQ(texts.size(), 2u);
    // A path names the open folders from the outermost inwards. The second text has an empty path,
    // which shows that one close ended both folders.
    EXPECT_EQ(texts[0]["path"], pelox::test::parse_json(R"(["Optimization","Model 1"])"));
    EXPECT_EQ(texts[1]["path"], json::array());
}

TEST_F(OutputFolders, TitleLinesOfBothKinds) {
    // The lines are set before the text is written, and the text object then lists them in its
    // titles, kind 1 ahead of kind 2. Only the second gets the prefix naming the type of analysis.
    set_output_title_line(1, -1, 4650);
    set_output_title_line(2, -1, 4654);
    OUTATTR t[] = {out_attr_literal(OUTATTR_TEXT, "line")};
    ASSERT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_WRITE_TEXT, 1, t), OUT_OK);
    // Without an options record the analysis counts as one of correlations.
    EXPECT_EQ(objects("text")[0]["titles"],
              pelox::test::parse_json(
                  R"(["The PELOX Procedure", "Correlation Structures: Optimization"])"));
    // Any other kind sends nothing.
    set_output_title_line(3, -1, 4650);
}

TEST_F(OutputFolders, ManagerFlagIsKept) {
    OUTATTR f = out_attr_int(OUTATTR_MANAGER_FLAG, 1);
    ASSERT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_SET_MANAGER_FLAG, 1, &f), OUT_OK);
    EXPECT_EQ(doc_json()["manager_flag"], 1);
    // With a count of 0 there is no attribute to take the flag from, and the call is refused with
    // a status instead of reading the null pointer.
    EXPECT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_SET_MANAGER_FLAG, 0, nullptr),
              OUT_E_BAD_ATTR);
}

// Each call has one thing wrong for its receiver: the root is asked for a "data" object under the
// service "rvd", and the manager for the same kind under the unknown service "xyz".
TEST_F(OutputFolders, RootMakesOnlyManagers) {
    OUTATTR a[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                   out_attr_counted(OUTATTR_OBJECT_KIND, "data", 4), out_attr_handle_out()};
    EXPECT_EQ(call_object_method(ps_.output_root, nullptr, OUT_NEW_OBJECT, 3, a), OUT_E_BAD_ATTR);
    OUTATTR b[] = {out_attr_counted(OUTATTR_SERVICE, "xyz", 3),
                   out_attr_counted(OUTATTR_OBJECT_KIND, "data", 4), out_attr_handle_out()};
    EXPECT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_NEW_OBJECT, 3, b),
              OUT_E_BAD_ATTR);
}

// An entry needs its severity word even when it has no text: "7777 text" loads and can be found,
// while "7778" alone makes load return an error message.
TEST(CatalogEntries, NumberAndSeverityAloneIsAnEmptyText) {
    pelox::host::Catalog c;
    EXPECT_EQ(c.load("catalogue 352\n7777 text\n", "empty.cat"), "");
    ASSERT_TRUE(c.find(352, 7777));
    EXPECT_EQ(c.find(352, 7777)->text, "");
    EXPECT_NE(c.load("catalogue 352\n7778\n", "bad.cat"), "");
}

// Answers yes whatever the state holds, so the test can reach the means format without building a
// group.
int some_group_has_means(const PROCSTATE*) { return 1; }

TEST_F(OutputFolders, SubtitleFormatFollowsTheAnalysis) {
    STMTNODE options{};
    ps_.options = &options;
    // A zeroed options record counts as correlations, the same as having no record at all in
    // TitleLinesOfBothKinds.
    EXPECT_EQ(title_format_number(&ps_), 4665);  // correlations
    opt_set(&options, procopt::kCovariance, true);
    EXPECT_EQ(title_format_number(&ps_), 4664);  // covariances, no group with means
    set_group_means_probe(&some_group_has_means);
    EXPECT_EQ(title_format_number(&ps_), 4651);
    set_output_title_line(2, -1, 4657);
    // The title was composed when the line was set, so it still speaks of means although the probe
    // is gone before the text is written. Clearing the probe keeps it from answering for later
    // tests.
    set_group_means_probe(nullptr);
    OUTATTR t[] = {out_attr_literal(OUTATTR_TEXT, "line")};
    ASSERT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_WRITE_TEXT, 1, t), OUT_OK);
    EXPECT_EQ(objects("text")[0]["titles"],
              pelox::test::parse_json(
                  R"(["Mean and Covariance Structures: Maximum Likelihood Estimation"])"));
    // options lives on this test's stack, so the fixture's pointer to it must be cleared before
    // the function returns.
    ps_.options = nullptr;
}

TEST(TitleTexts, GroupTitleWithoutLabel) {
    pelox::host::Host host;
    mcn_main_for_tests(host);
    char buf[kTitleBufferSize];
    int used = -1;
    // The result is not the length written: it is 7, as many characters as "Group 2" has, while
    // used counts 9 with the point and the blank.
    EXPECT_EQ(format_group_title(buf, &used, 2, nullptr, 0), 7);
    EXPECT_EQ(used, 9);
    EXPECT_EQ(std::string(buf, 9), "Group 2. ");
    EXPECT_EQ(format_group_title(buf, &used, 0, nullptr, 0), 0);
    EXPECT_EQ(used, 0);
    // The buffer still held "Group 2. " from the call before, so these blanks show that group 0
    // clears the text as well as setting used to 0.
    EXPECT_EQ(std::string(buf, 5), "     ");
}

TEST(TitleTexts, GroupTitleWithLabel) {
    pelox::host::Host host;
    mcn_main_for_tests(host);
    char buf[kTitleBufferSize];
    int used = 0;
    // The trailing blanks of the label are dropped, and the result is the trimmed length, 5 of the
    // 8 passed. The text itself takes 1 + 9 + 5 + 1 = 16 characters with its two semicolons.
    EXPECT_EQ(format_group_title(buf, &used, 3, "Girls   ", 8), 5);
    EXPECT_EQ(std::string(buf, used), ";Group 3. Girls;");
}

TEST(TitleTexts, GroupPrefix) {
    pelox::host::Host host;
    mcn_main_for_tests(host);
    char buf[32];
    int used = 0;
    format_group_prefix(buf, &used, 14);
    EXPECT_EQ(std::string(buf, 9), "Group 14.");
    // One more than the nine characters compared above, as used also counts the character after
    // the point.
    EXPECT_EQ(used, 10);
}

TEST(TitleTexts, ModelTitleLabelIsCutToTheField) {
    pelox::host::Host host;
    mcn_main_for_tests(host);
    char buf[kTitleBufferSize];
    int used = 0;
    // Longer than the whole buffer of 270. The lead ";Model 3. " takes 10 characters and the
    // closing semicolon 1, so 259 of the 400 letters are kept.
    const std::string label(400, 'L');
    EXPECT_EQ(format_model_title(buf, &used, 3, label.c_str(), static_cast<int>(label.size())),
              kTitleBufferSize);
    EXPECT_EQ(used, kTitleBufferSize);
    EXPECT_EQ(std::string(buf, 10), ";Model 3. ");
    // The label is cut early enough to leave the last place for the semicolon, so a shortened
    // title is still closed.
    EXPECT_EQ(buf[kTitleBufferSize - 1], ';');
    EXPECT_EQ(buf[kTitleBufferSize - 2], 'L');
    // The text after the leading ";" fits 269 characters.
    EXPECT_EQ(std::string(buf + 1, kTitleBufferSize - 1).size(), 269u);
}

TEST(TitleTexts, ModelTitleWithoutLabel) {
    pelox::host::Host host;
    mcn_main_for_tests(host);
    char buf[kTitleBufferSize];
    int used = 0;
    EXPECT_EQ(format_model_title(buf, &used, 1, nullptr, 0), 7);
    EXPECT_EQ(used, 9);
    EXPECT_EQ(std::string(buf, 8), "Model 1.");
    EXPECT_EQ(format_model_title(buf, &used, 0, nullptr, 0), 0);
    EXPECT_EQ(used, 0);
    // With a label the result is the full length, 1 + 9 + 5 + 1 = 16, unlike format_group_title,
    // which gives the length of the label.
    EXPECT_EQ(format_model_title(buf, &used, 2, "short", 5), 16);
    EXPECT_EQ(std::string(buf, used), ";Model 2. short;");
}

// A folder whose phase printed nothing gets no heading in the listing and no
// object in the JSON; the document keeps it.
TEST_F(OutputFolders, EmptyFolderHasNoHeadingInTheListing) {
    OUTOBJ* empty = nullptr;
    open_output_folder(&ps_, &empty, 1, "Residuals", 4701);
    close_output_folder(&empty);
    OUTOBJ* full = nullptr;
    open_method_folder(&ps_, &full, METHOD_ML);
    double est = 0.5;
    // The table goes through its whole course before the folder is closed: columns, their end, the
    // binding, a row, then render. This gives the ML folder the output that earns it a heading.
    OUTOBJ* t = new_object("data", "Estimates", "Estimates");
    add_column(t, 5, "Estimate", &est);
    call_object_method(t, nullptr, OUT_END_COLUMNS, 0, nullptr);
    OUTOBJ* b = bind(t, "Vetr.Pelox.Estimates");
    call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr);
    render(b);
    close_output_folder(&full);
    EXPECT_EQ(folder_nodes().size(), 2u);
    const auto folders = objects("folder");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]["name"], "ML");
    const std::string text = doc_text();
    // Headings show a folder's label and not its name, so the search is for the label text and not
    // for "Residuals".
    EXPECT_EQ(text.find("=== Model Specification ==="), std::string::npos) << text;
    EXPECT_NE(text.find("=== Maximum Likelihood Estimates ==="), std::string::npos) << text;
}

}  // namespace
}  // namespace pelox::test
