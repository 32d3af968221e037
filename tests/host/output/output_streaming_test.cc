// A step's output handed to a sink while the step runs: each top-level node
// goes as soon as nothing can change it and is freed, the pieces rendered one
// run at a time add up to the whole document's text, HTML and JSON, and an
// object whose node went takes no more changes.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/output/document_sink.h"
#include "host/output/output_system.h"
#include "host/output/render.h"
#include "tests/host/output/small_document.h"
#include "tests/json_text.h"
#include "tests/output_test_util.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using nlohmann::json;
using pelox::host::output::Document;
using pelox::host::output::DocumentSink;
using pelox::host::output::Folder;
using pelox::host::output::HtmlRenderer;
using pelox::host::output::JsonObjectWriter;
using pelox::host::output::Node;
using pelox::host::output::NodeKind;
using pelox::host::output::Nodes;
using pelox::host::output::TextRenderer;

// Renders what comes in all three forms, and notes the top-level folders of
// each run that came.
class RecordingSink : public DocumentSink {
  public:
    void write_nodes(const Document& doc, const Nodes& nodes) override {
        if (html_ == nullptr)
            html_ = std::make_unique<HtmlRenderer>(doc, "s" + std::to_string(doc.step) + "-");
        std::vector<std::string> folders;
        for (const auto& n : nodes) {
            if (n->kind == NodeKind::Folder) folders.push_back(static_cast<const Folder&>(*n).name);
        }
        runs.push_back(folders);
        text += text_.render(nodes);
        contents += html_->contents(nodes);
        body += html_->body(nodes);
        json_.write(nodes);
    }
    void end_document(const Document&) override {
        if (html_ != nullptr) contents += html_->end_contents();
        ++documents;
    }

    std::vector<std::vector<std::string>> runs;
    std::string text, contents, body, json;
    int documents = 0;

  private:
    TextRenderer text_;
    std::unique_ptr<HtmlRenderer> html_;
    // The golden JSON holds the objects two levels down.
    JsonObjectWriter json_{2, [this](std::string_view s) { json += s; }};
};

std::string golden(const std::string& name) {
    std::ifstream in(golden_dir() + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The output manager of a step with a recording sink.
class OutputStreaming : public OutputTest {
  public:
    void SetUp() override {
        OutputTest::SetUp();
        host_->output().set_sink(&sink_);
    }
    void TearDown() override {
        host_->output().set_sink(nullptr);
        OutputTest::TearDown();
    }

    // Opens a top-level folder; closing it may pass what the document holds.
    OUTOBJ* folder(const char* name) {
        OUTOBJ* f = nullptr;
        open_output_folder(&ps_, &f, 0, name, 4701);
        return f;
    }
    // A bound table with one row of *cell, rendered; its rows end only when asked.
    OUTOBJ* rendered_table(double* cell, bool end_rows) {
        OUTOBJ* table = new_object("data", "T", "A table");
        add_column(table, 5, "Value", cell);
        OUTOBJ* bound = bind(table, "Vetr.Pelox.T");
        *cell = 1.5;
        EXPECT_EQ(call_object_method(table, nullptr, OUT_ADD_ROW, 0, nullptr), OUT_OK);
        if (end_rows) {
            EXPECT_EQ(call_object_method(table, nullptr, OUT_END_ROWS, 0, nullptr), OUT_OK);
        }
        render(bound);
        return table;
    }

    RecordingSink sink_;
};

using Runs = std::vector<std::vector<std::string>>;

TEST_F(OutputStreaming, EachTopLevelFolderGoesWhenItClosesAndThePiecesMakeTheWholeDocument) {
    build_small_document(*this);
    // ModelSpec went when it closed, before Fit was opened; nothing stays.
    EXPECT_EQ(sink_.runs, (Runs{{"ModelSpec"}, {"Fit"}}));
    ASSERT_NE(host_->output().latest_document(), nullptr);
    EXPECT_TRUE(host_->output().latest_document()->root.children.empty());
    host_->output().end_step();
    EXPECT_EQ(sink_.documents, 1);
    EXPECT_EQ(host_->output().document(0), nullptr);  // not kept: it went to the sink

    EXPECT_EQ(sink_.text, golden("small.txt"));
    const std::string json_golden = golden("small.json");
    EXPECT_NE(json_golden.find("[\n" + sink_.json + "\n ]"), std::string::npos) << sink_.json;
    EXPECT_EQ(pelox::test::parse_json("[" + sink_.json + "]"),
              pelox::test::parse_json(json_golden)["objects"]);
    const std::string html_golden = golden("small.html");
    EXPECT_NE(html_golden.find("<h2>Contents</h2>\n" + sink_.contents + "</nav>"),
              std::string::npos)
        << sink_.contents;
    EXPECT_NE(html_golden.find("<main>\n" + sink_.body + "</main>"), std::string::npos);
}

TEST_F(OutputStreaming, ATableStillTakingRowsHoldsBackItsFolderAndWhatFollows) {
    double cell = 0;
    OUTOBJ* a = folder("A");
    OUTOBJ* table = rendered_table(&cell, false);
    close_output_folder(&a);
    OUTOBJ* b = folder("B");
    close_output_folder(&b);
    EXPECT_TRUE(sink_.runs.empty());  // A may still change, and B comes after it
    // More rows reach the table where it stands.
    cell = 2.5;
    EXPECT_EQ(call_object_method(table, nullptr, OUT_ADD_ROW, 0, nullptr), OUT_OK);
    EXPECT_EQ(call_object_method(table, nullptr, OUT_END_ROWS, 0, nullptr), OUT_OK);
    OUTOBJ* c = folder("C");
    close_output_folder(&c);
    EXPECT_EQ(sink_.runs, (Runs{{"A", "B", "C"}}));
    EXPECT_NE(sink_.json.find("2.5"), std::string::npos) << sink_.json;
}

TEST_F(OutputStreaming, AnObjectWhoseNodeWentTakesNoMoreChangesButIsReleased) {
    double cell = 0;
    OUTOBJ* a = folder("A");
    OUTOBJ* table = rendered_table(&cell, true);
    OUTOBJ* stale_folder = a;
    close_output_folder(&a);
    ASSERT_EQ(sink_.runs.size(), 1u);

    OUTATTR var[] = {out_attr_literal(OUTATTR_VAR_NAME, "PrintParm"),
                     out_attr_bool(OUTATTR_VALUE, false)};
    EXPECT_EQ(call_object_method(table, nullptr, OUT_ADD_ROW, 0, nullptr), OUT_E_STATE);
    EXPECT_EQ(call_object_method(table, nullptr, OUT_SET_TABLE_VAR, 2, var), OUT_E_STATE);
    const auto& lines = host_->log().lines();
    EXPECT_NE(lines.back().find("already written to the reports"), std::string::npos)
        << lines.back();
    EXPECT_EQ(release_output_object(table), OUT_OK);
    // Released (and the folder closed before): a stale handle is still told apart.
    EXPECT_EQ(release_output_object(table), OUT_E_BAD_OBJECT);
    EXPECT_EQ(release_output_object(stale_folder), OUT_E_BAD_OBJECT);
}

TEST(JsonObjectWriter, TheRowsOfALargeTableGoOutInPiecesOfOneObject) {
    Document doc;
    auto table = std::make_unique<pelox::host::output::Table>();
    table->id = doc.next_id++;
    table->name = "Cases";
    table->columns.resize(2);
    table->columns[0].name = "Case";
    table->columns[1].name = "Distance";
    constexpr int kRows = 40000;  // about 2.5 MB of JSON
    for (int r = 0; r < kRows; ++r) {
        table->rows.push_back({pelox::host::output::Value::of_int(r + 1),
                               pelox::host::output::Value::of_double(r / 7.0)});
    }
    doc.root.children.push_back(std::move(table));

    std::vector<std::string> pieces;
    JsonObjectWriter writer(1, [&](std::string_view s) { pieces.emplace_back(s); });
    writer.write(doc.root.children);
    EXPECT_GT(pieces.size(), 1u);
    std::string all;
    for (const std::string& p : pieces) all += p;
    // Byte for byte the list of objects as the whole document's JSON holds it.
    const json whole = pelox::host::output::render_json(doc)["objects"];
    EXPECT_EQ("[\n" + all + "\n]", pelox::host::output::json_text(whole));
}

// Folders of one test document, each with what it holds.
std::unique_ptr<Folder> streaming_folder(Document& doc, const char* name,
                                         std::vector<std::unique_ptr<Node>> children) {
    auto f = std::make_unique<Folder>();
    f->id = doc.next_id++;
    f->name = name;
    f->children = std::move(children);
    return f;
}

template <class T>
std::unique_ptr<Node> streaming_node(Document& doc) {
    auto n = std::make_unique<T>();
    n->id = doc.next_id++;
    return n;
}

// A folder that holds nothing but page breaks, at any depth, is left out of
// the JSON with its breaks; a data object kept for a graph is something the
// JSON carries, so its folder stays (the listing leaves that one out).  The
// streamed objects and the whole document's agree.
TEST(JsonObjectWriter, AFolderThatHoldsNothingIsLeftOutWithItsBreaks) {
    using pelox::host::output::Break;
    using pelox::host::output::TextLine;
    Document doc;
    std::vector<std::unique_ptr<Node>> inner;
    inner.push_back(streaming_node<Break>(doc));
    std::vector<std::unique_ptr<Node>> empty;
    empty.push_back(streaming_node<Break>(doc));
    empty.push_back(streaming_folder(doc, "Inner", std::move(inner)));
    doc.root.children.push_back(streaming_folder(doc, "Empty", std::move(empty)));

    auto data = std::make_unique<pelox::host::output::Table>();
    data->id = doc.next_id++;
    data->name = "ResData";
    data->data_object = true;
    std::vector<std::unique_ptr<Node>> graphs;
    graphs.push_back(std::move(data));
    doc.root.children.push_back(streaming_folder(doc, "Graphs", std::move(graphs)));

    std::vector<std::unique_ptr<Node>> texts;
    texts.push_back(streaming_node<TextLine>(doc));
    texts.push_back(streaming_node<Break>(doc));
    std::vector<std::unique_ptr<Node>> outer;
    outer.push_back(streaming_folder(doc, "Blank", {}));
    outer.push_back(streaming_folder(doc, "Texts", std::move(texts)));
    doc.root.children.push_back(streaming_folder(doc, "Outer", std::move(outer)));
    doc.root.children.push_back(streaming_node<Break>(doc));

    const json whole = pelox::host::output::render_json(doc)["objects"];
    std::vector<std::string> seen;
    for (const auto& o : whole) {
        std::string where;
        for (const auto& p : o["path"]) where += p.get<std::string>() + "/";
        seen.push_back(where + (o["type"] == "folder" ? o["name"] : o["type"]).get<std::string>());
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"Graphs", "Graphs/data_object", "Outer", "Outer/Texts",
                                        "Outer/Texts/text", "Outer/Texts/break", "break"}));
    std::string all;
    JsonObjectWriter writer(1, [&](std::string_view s) { all += s; });
    writer.write(doc.root.children);
    EXPECT_EQ("[\n" + all + "\n]", pelox::host::output::json_text(whole));
    // The listing prints neither the empty folders nor the one of the data object.
    const std::string text = TextRenderer().render(doc.root.children);
    for (const char* name : {"Empty", "Inner", "Graphs", "Blank"})
        EXPECT_EQ(text.find(name), std::string::npos) << name << " in\n" << text;
}

}  // namespace
}  // namespace pelox::test
