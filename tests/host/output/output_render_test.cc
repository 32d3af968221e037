// Data objects and graphs, factoids and text lines, and the three renderers:
// one small document golden-checked as text, HTML and JSON; the HTML is
// well-formed and escapes user text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/missing.h"
#include "host/output/output_system.h"
#include "host/output/render.h"
#include "tests/output_test_util.h"
#include "tests/test_util.h"

namespace pelox::test {
namespace {

using nlohmann::json;
using OutputRender = OutputTest;

void add_column(OUTOBJ* t, int type, const char* name, void* cell,
                std::vector<OUTATTR> extra = {}) {
    std::vector<OUTATTR> a = {out_attr_int(OUTATTR_COLUMN_TYPE, type),
                              out_attr_literal(OUTATTR_NAME, name)};
    for (const OUTATTR& e : extra) a.push_back(e);
    a.push_back(out_attr_cell(cell));
    ASSERT_EQ(call_object_method(t, nullptr, OUT_ADD_COLUMN, static_cast<int>(a.size()), a.data()),
              OUT_OK);
}

// A data object "ResData" of three residuals, bound inside a data-object scope.
OUTDATAREF make_residual_data(OutputTest& t) {
    OUTATTR ds = out_attr_counted(OUTATTR_DATA_OBJECT_TYPE, "DS", 2);
    EXPECT_EQ(call_object_method(t.ps_.output_manager, nullptr, OUT_DATA_OBJECT_SCOPE, 1, &ds),
              OUT_OK);
    double r = 0;
    OUTOBJ* table = t.new_object("data", "ResData", "Residuals");
    add_column(table, 5, "Residual", &r, {out_attr_literal(OUTATTR_LABEL, "Residual")});
    call_object_method(table, nullptr, OUT_END_COLUMNS, 0, nullptr);
    OUTDATAREF ref{};
    OUTOBJ* bound = t.bind(table, "Vetr.Pelox.ResData", &ref);
    for (double v : {0.25, -0.5, 0.125}) {
        r = v;
        call_object_method(table, nullptr, OUT_ADD_ROW, 0, nullptr);
    }
    call_object_method(table, nullptr, OUT_END_ROWS, 0, nullptr);
    t.render(bound);
    EXPECT_EQ(call_object_method(t.ps_.output_manager, nullptr, OUT_DATA_OBJECT_SCOPE, 0, nullptr),
              OUT_OK);
    return ref;
}

int32_t emit_histogram(OutputTest& t, OUTDATAREF* ref, int nrefs) {
    OUTATTR g[] = {out_attr_literal(OUTATTR_NAME, "RawResidualHistogram"),
                   out_attr_literal(OUTATTR_LABEL, "Distribution of raw residuals"),
                   out_attr_literal(OUTATTR_DESCRIPTION, "Histogram"),
                   out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.Graphics.RawResidualHistogram"),
                   out_attr_literal(OUTATTR_VAR_NAME, "_TitleText"),
                   out_attr_literal(OUTATTR_VALUE, "Group 1. "),
                   out_attr_counted_array(OUTATTR_DATA_REFS, ref, nrefs)};
    return call_object_method(t.ps_.output_manager, nullptr, OUT_EMIT_GRAPH, 7, g);
}

TEST_F(OutputRender, DataObjectInAScopeIsNotPrintedAndAGraphReachesIt) {
    OUTDATAREF ref = make_residual_data(*this);
    EXPECT_EQ(ref.magic, kOutDataRefMagic);
    ASSERT_EQ(emit_histogram(*this, &ref, 1), OUT_OK);

    const auto data = objects("data_object");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0]["name"], "ResData");
    EXPECT_EQ(data[0]["rows"], json::parse("[[0.25],[-0.5],[0.125]]"));
    EXPECT_TRUE(objects("table").empty());
    const auto graphs = objects("graph");
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(graphs[0]["data_refs"][0]["id"], data[0]["id"]);
    EXPECT_EQ(graphs[0]["data_refs"][0]["name"], "ResData");
    EXPECT_EQ(graphs[0]["template"], "Vetr.Pelox.Graphics.RawResidualHistogram");

    const std::string text = doc_text();
    EXPECT_EQ(text.find("0.1250"), std::string::npos) << "a data object was printed:\n" << text;
    EXPECT_NE(text.find("[Graph RawResidualHistogram"), std::string::npos) << text;
    // The placeholder names the graph and its data.
    const auto* doc = host_->output().latest_document();
    const std::string html = pelox::host::output::render_html_page(*doc, "t");
    EXPECT_NE(html.find("Graph RawResidualHistogram (not drawn yet)"), std::string::npos);
    EXPECT_NE(html.find("Data ResData: 3 rows"), std::string::npos);
}

TEST_F(OutputRender, GraphWithAForeignDataReferenceIsRejected) {
    OUTDATAREF bogus{kOutDataRefMagic, 99, 1, 0, nullptr};
    EXPECT_EQ(emit_histogram(*this, &bogus, 1), OUT_E_BAD_ATTR);
}

TEST_F(OutputRender, GraphsAreDroppedWhileGraphicsAreOff) {
    host_->set_option("GRAPHICS", "OFF");
    OUTDATAREF ref = make_residual_data(*this);
    EXPECT_EQ(emit_histogram(*this, &ref, 1), OUT_OK);
    EXPECT_TRUE(objects("graph").empty());
    EXPECT_EQ(objects("data_object").size(), 1u);
}

TEST_F(OutputRender, FactoidEntriesAndRelease) {
    OUTATTR a[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                   out_attr_counted(OUTATTR_OBJECT_KIND, "factoid", 7),
                   out_attr_handle_out(),
                   out_attr_int(OUTATTR_POSITION, -1),
                   out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.Kurtosis"),
                   out_attr_literal(OUTATTR_NAME, "Kurtosis"),
                   out_attr_literal(OUTATTR_LABEL, "Kurtosis")};
    ASSERT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_NEW_OBJECT, 7, a), OUT_OK);
    OUTOBJ* f = out_attr_handle_value(a[2]);
    for (double v : {3.14159, missing_letter('B')}) {
        OUTATTR e[] = {out_attr_literal(OUTATTR_LABEL, "Mardia"), out_attr_double(OUTATTR_VALUE, v),
                       out_attr_int(OUTATTR_WIDTH, 10), out_attr_int(OUTATTR_DECIMALS, 4)};
        ASSERT_EQ(call_object_method(f, nullptr, OUT_ADD_FACTOID_ENTRY, 4, e), OUT_OK);
    }
    ASSERT_EQ(call_object_method(f, nullptr, OUT_END_ROWS, 0, nullptr), OUT_OK);
    ASSERT_EQ(release_output_object(f), OUT_OK);
    const auto facts = objects("factoid");
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0]["entries"][0]["value"], 3.14159);
    EXPECT_EQ(facts[0]["entries"][1]["value"], ".B");
    const std::string text = doc_text();
    EXPECT_NE(text.find("Mardia      3.1416"), std::string::npos) << text;
    EXPECT_NE(text.find("Mardia           B"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// One small document, golden-checked in all three forms.

void build_small_document(OutputTest& t) {
    PROCSTATE& ps = t.ps_;
    set_output_title_line(1, -1, 4650);
    open_output_folder(&ps, &ps.folders[FOLDER_MODELSPEC], 0, "ModelSpec", 4701);
    OUTOBJ* model = nullptr;
    open_model_folder(&ps, &model, 1);
    set_output_title_line(2, -1, 4653);

    // A parameter table whose label holds markup.
    struct {
        int32_t number;
        char parameter[32];
        double estimate, stderr_, probt;
        int32_t hidden;
    } row{};
    OUTOBJ* table = t.new_object("data", "ParameterEstimates",
                                 "Estimates <script>alert(1)</script> & \"more\"");
    add_column(table, 3, "NUMBER", &row.number);
    add_column(table, 6, "Parameter", row.parameter,
               {out_attr_literal(OUTATTR_VAR_NAME, "Namewidth"), out_attr_int(OUTATTR_VALUE, 5),
                out_attr_int(OUTATTR_DISPLAY_WIDTH, 4), out_attr_int(OUTATTR_WIDTH, 32)});
    add_column(table, 5, "Estimate", &row.estimate);
    add_column(table, 5, "StdErr", &row.stderr_);
    add_column(table, 5, "Probt", &row.probt);
    add_column(
        table, 3, "Extra", &row.hidden,
        {out_attr_literal(OUTATTR_VAR_NAME, "PrintParm"), out_attr_bool(OUTATTR_VALUE, false)});
    call_object_method(table, nullptr, OUT_END_COLUMNS, 0, nullptr);
    OUTOBJ* bound = t.bind(table, "Vetr.Pelox.ParameterEstimates", nullptr,
                           {out_attr_literal(OUTATTR_VAR_NAME, "FunctionValueText"),
                            out_attr_literal(OUTATTR_VALUE, "Function value 0.5")});
    const struct {
        const char* name;
        double est, se, p;
    } parms[] = {{"b1", 0.75, 0.125, 0.0001},
                 {"v<1>", 1.0, make_missing_underscore(), missing_value()}};
    for (size_t k = 0; k < std::size(parms); ++k) {
        row.number = static_cast<int32_t>(k + 1);
        std::memset(row.parameter, ' ', sizeof row.parameter);
        std::memcpy(row.parameter, parms[k].name, std::strlen(parms[k].name));
        row.estimate = parms[k].est;
        row.stderr_ = parms[k].se;
        row.probt = parms[k].p;
        row.hidden = 7;
        call_object_method(table, nullptr, OUT_ADD_ROW, 0, nullptr);
    }
    call_object_method(table, nullptr, OUT_END_ROWS, 0, nullptr);
    t.render(bound);
    call_object_method(ps.output_manager, nullptr, OUT_BREAK, 0, nullptr);

    // A 2 x 2 symmetric matrix with a standard-error layer and a name layer.
    OUTATTR na[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                    out_attr_counted(OUTATTR_OBJECT_KIND, "matrix", 6), out_attr_handle_out()};
    call_object_method(ps.output_manager, nullptr, OUT_NEW_OBJECT, 3, na);
    OUTOBJ* m = out_attr_handle_value(na[2]);
    const double values[3] = {2.0, 0.5, 1.0};
    const double se[3] = {0.25, make_missing_underscore(), 0.125};
    const char labels[] = "f1  f2  ";
    const char names[] = "[a]   [b]   [b]   [c]   ";
    OUTATTR l0[] = {out_attr_doubles(OUTATTR_MATRIX_DATA, values),
                    out_attr_int(OUTATTR_NROWS, 2),
                    out_attr_int(OUTATTR_NCOLS, 2),
                    out_attr_chars(OUTATTR_COL_LABELS, labels),
                    out_attr_int(OUTATTR_COL_LABEL_WIDTH, 4),
                    out_attr_chars(OUTATTR_ROW_LABELS, labels),
                    out_attr_int(OUTATTR_ROW_LABEL_WIDTH, 4),
                    out_attr_counted(OUTATTR_MATRIX_SHAPE, "sf", 2)};
    call_object_method(m, nullptr, OUT_ADD_MATRIX_LAYER, 8, l0);
    OUTATTR l1[] = {out_attr_doubles(OUTATTR_MATRIX_DATA, se), out_attr_int(OUTATTR_NROWS, 2),
                    out_attr_int(OUTATTR_NCOLS, 2), out_attr_counted(OUTATTR_LAYER_ID, "S", 1),
                    out_attr_counted(OUTATTR_MATRIX_SHAPE, "sf", 2)};
    call_object_method(m, nullptr, OUT_ADD_MATRIX_LAYER, 5, l1);
    OUTATTR l2[] = {out_attr_chars(OUTATTR_MATRIX_TEXT, names),
                    out_attr_int(OUTATTR_MATRIX_TEXT_WIDTH, 6),
                    out_attr_int(OUTATTR_NROWS, 2),
                    out_attr_int(OUTATTR_NCOLS, 2),
                    out_attr_counted(OUTATTR_LAYER_ID, "N", 1),
                    out_attr_counted(OUTATTR_MATRIX_SHAPE, "r", 1)};
    call_object_method(m, nullptr, OUT_ADD_MATRIX_LAYER, 6, l2);
    OUTATTR em[] = {out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.FACTORCovMat"),
                    out_attr_literal(OUTATTR_NAME, "FACTORCovMat"),
                    out_attr_literal(OUTATTR_LABEL, "Factor covariances"),
                    out_attr_int(OUTATTR_FIELD_WIDTH, 10),
                    out_attr_literal(OUTATTR_BY_NAME, "Model"),
                    out_attr_double(OUTATTR_BY_VALUE, 1.0),
                    out_attr_literal(OUTATTR_VAR_NAME, "MatrixType"),
                    out_attr_literal(OUTATTR_VALUE, "2 x 2 symmetric matrix")};
    call_object_method(m, nullptr, OUT_EMIT_MATRIX, 8, em);
    release_output_object(m);

    OUTATTR txt[] = {out_attr_literal(OUTATTR_TEXT, "NOTE: the end of <model>."),
                     out_attr_int(OUTATTR_OPTION_280, 1), out_attr_int(OUTATTR_OPTION_371, 1),
                     out_attr_char(OUTATTR_JUSTIFY, 'l')};
    call_object_method(ps.output_manager, nullptr, OUT_WRITE_TEXT, 4, txt);
    close_output_folder(&model);
    close_output_folder(&ps.folders[FOLDER_MODELSPEC]);

    open_output_folder(&ps, &ps.folders[FOLDER_FIT], 1, "Fit", 4702);
    OUTDATAREF ref = make_residual_data(t);
    emit_histogram(t, &ref, 1);
    close_output_folder(&ps.folders[FOLDER_FIT]);
    release_output_manager(&ps);
}

TEST_F(OutputRender, SmallDocumentMatchesTheGoldenTextHtmlAndJson) {
    build_small_document(*this);
    const auto* doc = host_->output().latest_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(matches_golden("small.txt", pelox::host::output::render_text(*doc)));
    EXPECT_TRUE(matches_golden("small.html", pelox::host::output::render_html_page(*doc, "small")));
    EXPECT_TRUE(
        matches_golden("small.json", pelox::host::output::render_json(*doc).dump(1) + "\n"));
}

TEST_F(OutputRender, SmallDocumentBuildsTheSameInsideAStepWithTrapsOn) {
    // Missing values pass through the host's methods while the trap mode is on.
    const auto r = run_as_step(*host_, [&] {
        open_manager();
        build_small_document(*this);
    });
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.fault.empty()) << r.fault;
    const auto* doc = host_->output().document(r.rc == 0 ? host_->step().number : -1);
    ASSERT_NE(doc, nullptr);
    std::ifstream in(golden_dir() + "/small.json");
    const json golden = json::parse(in);
    EXPECT_EQ(pelox::host::output::render_json(*doc)["objects"], golden["objects"]);
}

// A strict check of XML well-formedness for the markup the renderer writes:
// balanced elements, quoted attributes, entities only of the known kinds.
::testing::AssertionResult well_formed(const std::string& s) {
    std::vector<std::string> stack;
    size_t i = 0;
    if (s.rfind("<!DOCTYPE html>", 0) == 0) i = s.find('>') + 1;
    while (i < s.size()) {
        if (s[i] == '&') {
            const size_t semi = s.find(';', i);
            const std::string ent = semi == std::string::npos ? "" : s.substr(i, semi - i + 1);
            if (ent != "&lt;" && ent != "&gt;" && ent != "&amp;" && ent != "&quot;" &&
                ent != "&#39;") {
                return ::testing::AssertionFailure()
                       << "bad entity at " << i << ": " << s.substr(i, 12);
            }
            i = semi + 1;
            continue;
        }
        if (s[i] == '>') return ::testing::AssertionFailure() << "stray '>' at " << i;
        if (s[i] != '<') {
            ++i;
            continue;
        }
        const size_t end = s.find('>', i);
        if (end == std::string::npos)
            return ::testing::AssertionFailure() << "unclosed tag at " << i;
        std::string tag = s.substr(i + 1, end - i - 1);
        i = end + 1;
        if (tag.find('<') != std::string::npos)
            return ::testing::AssertionFailure() << "'<' inside a tag: " << tag;
        size_t quotes = 0;
        for (char c : tag) quotes += c == '"';
        if (quotes % 2 != 0) return ::testing::AssertionFailure() << "unbalanced quotes: " << tag;
        if (!tag.empty() && tag.back() == '/') continue;  // empty element
        if (!tag.empty() && tag[0] == '/') {
            const std::string name = tag.substr(1);
            if (stack.empty() || stack.back() != name) {
                return ::testing::AssertionFailure() << "</" << name << "> closes <"
                                                     << (stack.empty() ? "" : stack.back()) << ">";
            }
            stack.pop_back();
            continue;
        }
        stack.push_back(tag.substr(0, tag.find(' ')));
        // Element content of style and script is not markup.
        if (stack.back() == "style") {
            const size_t close = s.find("</style>", i);
            if (close == std::string::npos)
                return ::testing::AssertionFailure() << "unclosed <style>";
            i = close;
        }
    }
    if (!stack.empty()) return ::testing::AssertionFailure() << "unclosed <" << stack.back() << ">";
    return ::testing::AssertionSuccess();
}

TEST_F(OutputRender, HtmlIsWellFormedAndEscapesUserText) {
    build_small_document(*this);
    const auto* doc = host_->output().latest_document();
    const std::string html = pelox::host::output::render_html_page(*doc, "small <b>");
    EXPECT_TRUE(well_formed(html));
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("Estimates &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;more&quot;"),
              std::string::npos);
    EXPECT_NE(html.find("v&lt;1&gt;"), std::string::npos);
    EXPECT_NE(html.find("<title>small &lt;b&gt;</title>"), std::string::npos);
    // Folders are sections, listed in the table of contents.
    EXPECT_NE(html.find("<nav>"), std::string::npos);
    EXPECT_NE(html.find("<a href=\"#s0-"), std::string::npos);
    EXPECT_NE(html.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
}

TEST_F(OutputRender, JsonEscapesUserText) {
    build_small_document(*this);
    const std::string s = doc_json().dump();
    // JSON strings carry the text as it is; the dump quotes what JSON needs.
    EXPECT_NE(s.find("Estimates <script>alert(1)</script> & \\\"more\\\""), std::string::npos);
    EXPECT_NO_THROW(json::parse(s));
}

// ---------------------------------------------------------------------------
// End to end: the pelox program writes each step's output into its reports.

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(OutputReports, PeloxJsonKeepsItsKeysAndAddsEachStepsOutput) {
    const std::string json_path = binary_path("output_e2e.json");
    const std::string html_path = binary_path("output_e2e.html");
    const std::string cmd = binary_path("pelox") + " " + source_path("tests/programs/empty.pelox") +
                            " --json " + json_path + " --html " + html_path + " > " +
                            binary_path("output_e2e.txt") + " 2>&1";
    std::system(cmd.c_str());
    const json report = json::parse(read_file(json_path));
    ASSERT_TRUE(report.contains("steps"));
    EXPECT_TRUE(report.contains("log"));
    EXPECT_TRUE(report.contains("missing_catalogue_texts"));
    ASSERT_FALSE(report["steps"].empty());
    const json& step = report["steps"][0];
    for (const char* key : {"number", "rc", "status", "messages", "output"})
        EXPECT_TRUE(step.contains(key)) << key;
    ASSERT_TRUE(step["output"].is_object());
    EXPECT_EQ(step["output"]["step"], step["number"]);
    EXPECT_TRUE(step["output"]["objects"].is_array());
    EXPECT_TRUE(well_formed(read_file(html_path)));
}

}  // namespace
}  // namespace pelox::test
