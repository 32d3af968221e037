// Data objects and graphs, factoids and text lines, and the three renderers:
// one small document golden-checked as text, HTML and JSON; the HTML is
// well-formed and escapes user text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/data/missing.h"
#include "host/output/output_system.h"
#include "host/output/render.h"
#include "tests/host/output/small_document.h"
#include "tests/json_text.h"
#include "tests/output_test_util.h"
#include "tests/test_util.h"

using pelox::core::call_object_method;
using pelox::core::out_attr_literal;
using pelox::core::release_output_object;

namespace pelox::test {
namespace {

using nlohmann::json;
using OutputRender = OutputTest;

// The three rows go in only as a data object, and the graph points at them through the reference.
// The checks follow that split: the rows stand in the JSON under data_object, no table appears,
// and the graph repeats the data's id and name.
TEST_F(OutputRender, DataObjectInAScopeIsNotPrintedAndAGraphReachesIt) {
    OUTDATAREF ref = make_residual_data(*this);
    EXPECT_EQ(ref.magic, kOutDataRefMagic);
    ASSERT_EQ(emit_histogram(*this, &ref, 1), OUT_OK);

    const auto data = objects("data_object");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0]["name"], "ResData");
    EXPECT_EQ(data[0]["rows"], pelox::test::parse_json("[[0.25],[-0.5],[0.125]]"));
    EXPECT_TRUE(objects("table").empty());
    const auto graphs = objects("graph");
    ASSERT_EQ(graphs.size(), 1u);
    // The graph carries the id of the data object, not a copy of its rows, so both nodes must be
    // in the same document for the link to resolve.
    EXPECT_EQ(graphs[0]["data_refs"][0]["id"], data[0]["id"]);
    EXPECT_EQ(graphs[0]["data_refs"][0]["name"], "ResData");
    EXPECT_EQ(graphs[0]["template"], "Vetr.Pelox.Graphics.RawResidualHistogram");

    const std::string text = doc_text();
    // 0.1250 is the third row, 0.125, written with four decimals, so finding it would mean that
    // the listing had printed the rows.
    EXPECT_EQ(text.find("0.1250"), std::string::npos) << "a data object was printed:\n" << text;
    EXPECT_NE(text.find("[Graph RawResidualHistogram"), std::string::npos) << text;
    // The placeholder names the graph and its data.
    const auto* doc = host_->output().latest_document();
    const std::string html = pelox::host::output::render_html_page(*doc, "t");
    EXPECT_NE(html.find("Graph RawResidualHistogram (not drawn yet)"), std::string::npos);
    EXPECT_NE(html.find("Data ResData: 3 rows"), std::string::npos);
}

TEST_F(OutputRender, GraphWithAForeignDataReferenceIsRejected) {
    // The magic is the right one, so the refusal has to come from the other fields, which match no
    // data object made in this test.
    OUTDATAREF bogus{kOutDataRefMagic, 99, 1, 0, nullptr};
    EXPECT_EQ(emit_histogram(*this, &bogus, 1), OUT_E_BAD_ATTR);
}

TEST_F(OutputRender, GraphsAreDroppedWhileGraphicsAreOff) {
    // The option is set before anything is sent. The graph call still answers OUT_OK, so a caller
    // cannot tell from the return code that nothing was drawn, and the data object is recorded all
    // the same.
    host_->set_option("GRAPHICS", "OFF");
    OUTDATAREF ref = make_residual_data(*this);
    EXPECT_EQ(emit_histogram(*this, &ref, 1), OUT_OK);
    EXPECT_TRUE(objects("graph").empty());
    EXPECT_EQ(objects("data_object").size(), 1u);
}

TEST_F(OutputRender, FactoidEntriesAndRelease) {
    // The handle comes back through the third attribute, which is why a[2] is read after the call.
    // An attribute put in front of it would shift that index, and the count of 7 must follow the
    // array.
    OUTATTR a[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                   out_attr_counted(OUTATTR_OBJECT_KIND, "factoid", 7),
                   out_attr_handle_out(),
                   out_attr_int(OUTATTR_POSITION, -1),
                   out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.Kurtosis"),
                   out_attr_literal(OUTATTR_NAME, "Kurtosis"),
                   out_attr_literal(OUTATTR_LABEL, "Kurtosis")};
    ASSERT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_NEW_OBJECT, 7, a), OUT_OK);
    OUTOBJ* f = out_attr_handle_value(a[2]);
    // The same label is sent twice, once with a number and once with the special missing value B,
    // so the two entries differ only in how their value is shown.
    for (double v : {3.14159, missing_letter('B')}) {
        OUTATTR e[] = {out_attr_literal(OUTATTR_LABEL, "Mardia"), out_attr_double(OUTATTR_VALUE, v),
                       out_attr_int(OUTATTR_WIDTH, 10), out_attr_int(OUTATTR_DECIMALS, 4)};
        ASSERT_EQ(call_object_method(f, nullptr, OUT_ADD_FACTOID_ENTRY, 4, e), OUT_OK);
    }
    // The entries are ended before the handle is released, and f is not used after that. The
    // recorded factoid outlives its handle, as the checks below read it from the document.
    ASSERT_EQ(call_object_method(f, nullptr, OUT_END_ROWS, 0, nullptr), OUT_OK);
    ASSERT_EQ(release_output_object(f), OUT_OK);
    const auto facts = objects("factoid");
    ASSERT_EQ(facts.size(), 1u);
    // The JSON keeps the value as it was sent; OUTATTR_DECIMALS shapes only the listing, where it
    // becomes 3.1416. The missing value is null here and loses its letter.
    EXPECT_EQ(facts[0]["entries"][0]["value"], 3.14159);
    EXPECT_TRUE(facts[0]["entries"][1]["value"].is_null());
    const std::string text = doc_text();
    // The value is set to the right in its 10 characters after a gap of two. So 3.1416 has 2 + 4 =
    // 6 blanks before it and the single letter B has 2 + 9 = 11.
    EXPECT_NE(text.find("Mardia      3.1416"), std::string::npos) << text;
    EXPECT_NE(text.find("Mardia           B"), std::string::npos) << text;
}

// A text sent as several texts is a text of several lines: each is a line of
// the listing and of the HTML report (a one-line text is as it was), the JSON
// text joins them by line breaks; a line break or escape from a label inside
// one of them stays escaped, in every placement.
TEST_F(OutputRender, OwnLinesAreLinesAndALabelsControlsStayEscaped) {
    // The listing is 60 characters wide; the lines show 14, 13 and 5.
    const std::string first = "first A\\nB\\x1B\n", second = "second <line>\n", third = "third\n";
    // The blanks in front of each line follow from the width of 60. Centred lines get half the
    // rest, rounded down: (60 - 14) / 2 = 23, (60 - 13) / 2 = 23 and (60 - 5) / 2 = 27.
    // Right-justified ones get all of it: 46, 47 and 55. An escaped control counts as the
    // characters shown, so the line break takes two and the escape four.
    const struct {
        char justify;
        std::string lines;  // the three lines as the listing shows them
    } cases[] = {
        {'l', first + second + third},
        {'c', std::string(23, ' ') + first + std::string(23, ' ') + second + std::string(27, ' ') +
                  third},
        {'r', std::string(46, ' ') + first + std::string(47, ' ') + second + std::string(55, ' ') +
                  third},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.justify);
        OUTATTR a[] = {out_attr_literal(OUTATTR_TEXT, "first A\nB\x1b"),
                       out_attr_literal(OUTATTR_TEXT, "second <line>"),
                       out_attr_literal(OUTATTR_TEXT, "third"),
                       out_attr_char(OUTATTR_JUSTIFY, c.justify)};
        ASSERT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_WRITE_TEXT, 4, a), OUT_OK);
        // A left-justified one-line text follows in every case, so the search below also proves
        // that the three lines end with one line break and that nothing comes between the two
        // texts.
        OUTATTR one[] = {out_attr_literal(OUTATTR_TEXT, "label X\nY"),
                         out_attr_char(OUTATTR_JUSTIFY, 'l')};
        ASSERT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_WRITE_TEXT, 2, one), OUT_OK);
        const auto* doc = host_->output().latest_document();
        ASSERT_NE(doc, nullptr);
        const std::string text = pelox::host::output::render_text(*doc, 60);
        EXPECT_NE(text.find(c.lines + "label X\\nY\n"), std::string::npos) << text;
        const std::string html = pelox::host::output::render_html_body(*doc, "t");
        // Only the breaks between the three texts become br tags. The label's own line break stays
        // a plain one, which HTML shows as white space, and the escape character turns into a
        // blank.
        EXPECT_NE(html.find(">first A\nB <br>\nsecond &lt;line&gt;<br>\nthird</p>"),
                  std::string::npos)
            << html;
        const auto texts = objects("text");
        ASSERT_GE(texts.size(), 2u);
        // Counting from the end finds the two texts just written, whatever the earlier cases left
        // in the document. The JSON holds the controls unescaped, so a label's line break looks
        // the same there as a break between texts.
        EXPECT_EQ(texts.end()[-2]["text"], "first A\nB\x1b\nsecond <line>\nthird");
        EXPECT_EQ(texts.end()[-1]["text"], "label X\nY");
    }
}

// ---------------------------------------------------------------------------
// One small document, golden-checked in all three forms.

TEST_F(OutputRender, SmallDocumentMatchesTheGoldenTextHtmlAndJson) {
    build_small_document(*this);
    const auto* doc = host_->output().latest_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(matches_golden("small.txt", pelox::host::output::render_text(*doc)));
    EXPECT_TRUE(matches_golden("small.html", pelox::host::output::render_html_page(*doc, "small")));
    // The JSON is compared as text, so the indent of one and the final line break are part of the
    // golden file, just as the values are.
    EXPECT_TRUE(
        matches_golden("small.json", pelox::host::output::render_json(*doc).dump(1) + "\n"));
}

TEST_F(OutputRender, SmallDocumentBuildsTheSameInsideAStepWithTrapsOn) {
    // Missing values pass through the host's methods while the trap mode is on.
    const auto r = run_as_step(*host_, [&] {
        // The manager is opened inside the step, so that the document is filed under this step's
        // number, by which it is fetched below.
        open_manager();
        build_small_document(*this);
    });
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.fault.empty()) << r.fault;
    // When the step failed, -1 is asked for instead of its number, so a half-built document of
    // that step is not compared.
    const auto* doc = host_->output().document(r.rc == 0 ? host_->step().number : -1);
    ASSERT_NE(doc, nullptr);
    std::ifstream in(golden_dir() + "/small.json");
    const json golden = pelox::test::parse_json(in);
    // Only the objects have to agree; what the JSON holds beside them is left out of this
    // comparison.
    EXPECT_EQ(pelox::host::output::render_json(*doc)["objects"], golden["objects"]);
}

// A strict check of XML well-formedness for the markup the renderer writes:
// balanced elements, quoted attributes, entities only of the known kinds.
::testing::AssertionResult well_formed(const std::string& s) {
    std::vector<std::string> stack;
    size_t i = 0;
    // The document type has no closing tag and would stay on the stack for good. It is optional,
    // so a fragment can be checked too.
    if (s.rfind("<!DOCTYPE html>", 0) == 0) i = s.find('>') + 1;
    while (i < s.size()) {
        if (s[i] == '&') {
            const size_t semi = s.find(';', i);
            // Without a semicolon the entity is empty and matches none of the known ones, so i =
            // semi + 1 is reached only with a real position. A bare ampersand takes in all up to
            // the next semicolon and fails the same way.
            const std::string ent = semi == std::string::npos ? "" : s.substr(i, semi - i + 1);
            if (ent != "&lt;" && ent != "&gt;" && ent != "&amp;" && ent != "&quot;" &&
                ent != "&#39;") {
                return ::testing::AssertionFailure()
                       << "bad entity at " << i << ": " << s.substr(i, 12);
            }
            i = semi + 1;
            continue;
        }
        // Tags are consumed whole further down, so a '>' met here stands in text. XML would mostly
        // allow it, but the renderer is held to writing the entity.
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
        // The slash at the end is the only sign of an empty element. A tag without it is pushed
        // and needs its closing tag, even one like br that HTML lets stand alone.
        if (!tag.empty() && tag.back() == '/') continue;  // empty element
        if (!tag.empty() && tag[0] == '/') {
            const std::string name = tag.substr(1);
            // Elements must close in reverse order of opening: with p and then b open, a closing p
            // fails because b is on top.
            if (stack.empty() || stack.back() != name) {
                return ::testing::AssertionFailure() << "</" << name << "> closes <"
                                                     << (stack.empty() ? "" : stack.back()) << ">";
            }
            stack.pop_back();
            continue;
        }
        // The name ends at the first blank, so a tag with attributes is stored as its bare name
        // and can be matched with its closing tag. Without a blank, find gives npos and the whole
        // tag is the name.
        stack.push_back(tag.substr(0, tag.find(' ')));
        // Element content of style and script is not markup.
        if (stack.back() == "style") {
            const size_t close = s.find("</style>", i);
            if (close == std::string::npos)
                return ::testing::AssertionFailure() << "unclosed <style>";
            // Style rules may hold characters such as '>' that would count as stray. Stopping at
            // the closing tag, not after it, lets the next turn take the name off the stack.
            i = close;
        }
    }
    if (!stack.empty()) return ::testing::AssertionFailure() << "unclosed <" << stack.back() << ">";
    // Empty text also ends here, since it leaves nothing open.
    return ::testing::AssertionSuccess();
}

TEST_F(OutputRender, HtmlIsWellFormedAndEscapesUserText) {
    build_small_document(*this);
    const auto* doc = host_->output().latest_document();
    // The page title holds markup as well, so the escaping is checked in the title element besides
    // the labels and cells of the small document.
    const std::string html = pelox::host::output::render_html_page(*doc, "small <b>");
    EXPECT_TRUE(well_formed(html));
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("Estimates &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;more&quot;"),
              std::string::npos);
    EXPECT_NE(html.find("v&lt;1&gt;"), std::string::npos);
    EXPECT_NE(html.find("<title>small &lt;b&gt;</title>"), std::string::npos);
    // Folders are sections, listed in the table of contents.
    EXPECT_NE(html.find("<nav>"), std::string::npos);
    // The links begin with s0-, the form that the streaming test builds from the step number.
    EXPECT_NE(html.find("<a href=\"#s0-"), std::string::npos);
    EXPECT_NE(html.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
}

// JSON needs no escapes for angle brackets or ampersands, so unlike in the HTML they stay as they
// are; only the quotes gain a backslash.
TEST_F(OutputRender, JsonEscapesUserText) {
    build_small_document(*this);
    const std::string s = doc_json().dump();
    // JSON strings carry the text as it is; the dump quotes what JSON needs.
    EXPECT_NE(s.find("Estimates <script>alert(1)</script> & \\\"more\\\""), std::string::npos);
    EXPECT_NO_THROW(pelox::test::parse_json(s));
}

// ---------------------------------------------------------------------------
// End to end: the pelox program writes each step's output into its reports.

std::string read_file(const std::string& path) {
    // Binary mode keeps the line breaks as they are in the file. A file that cannot be opened
    // gives an empty string, not an error.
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
    // The exit status is not looked at: the test judges the run by the reports it leaves. Both
    // output streams go to a text file, which keeps them out of the test's own output.
    std::system(cmd.c_str());
    const json report = pelox::test::parse_json(read_file(json_path));
    ASSERT_TRUE(report.contains("steps"));
    EXPECT_TRUE(report.contains("log"));
    EXPECT_TRUE(report.contains("missing_catalogue_texts"));
    ASSERT_FALSE(report["steps"].empty());
    const json& step = report["steps"][0];
    for (const char* key : {"number", "rc", "status", "messages", "output"})
        EXPECT_TRUE(step.contains(key)) << key;
    ASSERT_TRUE(step["output"].is_object());
    // The step's number stands both beside the output and inside it, and the two must agree.
    EXPECT_EQ(step["output"]["step"], step["number"]);
    EXPECT_TRUE(step["output"]["objects"].is_array());
    EXPECT_TRUE(well_formed(read_file(html_path)));
}

}  // namespace
}  // namespace pelox::test
