// The renderers of an output document: the text listing, HTML and JSON.
// Each only formats what the document holds (compute, then render).
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "host/output/document.h"

namespace pelox::host::output {

using Nodes = std::vector<std::unique_ptr<Node>>;
// Where a renderer hands its text, a piece at a time.
using TextOut = std::function<void(std::string_view)>;
// Renderers that hand out pieces gather about this much before they do.
inline constexpr size_t kRenderPieceBytes = size_t{1} << 20;

// The text listing of a document (what pelox writes to standard output).
std::string render_text(const Document& doc, int line_size = 100);

// The listing of one document as its top-level nodes come, a run at a time:
// the concatenated pieces are render_text of the whole document.  With
// `out`, the text goes there in pieces, between nodes.
class TextWriter;
class TextRenderer {
  public:
    explicit TextRenderer(int line_size = 100);
    ~TextRenderer();
    std::string render(const Nodes& top);
    void render(const Nodes& top, const TextOut& out);

  private:
    std::unique_ptr<TextWriter> writer_;
};

// HTML: the body of one document (folders as sections) and its table of
// contents (a nested list of folder links, empty when there are no folders).
// Element ids start with id_prefix so that several documents share a page.
std::string render_html_body(const Document& doc, const std::string& id_prefix);
std::string render_html_toc(const Document& doc, const std::string& id_prefix);

// The same as a document's top-level nodes come, a run at a time: the
// concatenated bodies are render_html_body, the concatenated contents
// followed by end_contents() are render_html_toc.  With `out`, the body goes
// there in pieces, between nodes (a folder of many graphs is never held
// whole).  `doc` (whose data objects graphs are drawn from) must outlive the
// renderer.
class HtmlWriter;
class HtmlRenderer {
  public:
    HtmlRenderer(const Document& doc, const std::string& id_prefix);
    ~HtmlRenderer();
    std::string body(const Nodes& top);
    void body(const Nodes& top, const TextOut& out);
    std::string contents(const Nodes& top);
    std::string end_contents();

  private:
    std::unique_ptr<HtmlWriter> writer_;
    bool contents_open_ = false;
};
// A complete, well-formed page for one document.
std::string render_html_page(const Document& doc, const std::string& title);
// The page's style sheet.
const char* html_style();
// Escapes text for HTML and SVG (& < > " ').
std::string escape_html(std::string_view s);

// JSON: the document as a flat list of objects in document order, each with
// its folder path.
nlohmann::json render_json(const Document& doc);

// The objects of render_json as text, as a document's top-level nodes come:
// each object as json::dump with an indent of 1 gives it, placed at depth
// `indent` (its lines start with that many more blanks), objects separated
// by ",\n".  The rows of a large table go out a piece at a time, so that no
// object is ever held whole as JSON.
class JsonObjectWriter {
  public:
    JsonObjectWriter(int indent, TextOut out) : indent_(indent), out_(std::move(out)) {}
    void write(const Nodes& top);
    // Whether an object was written.
    bool any() const { return any_; }

  private:
    void object(const Node& n, const std::vector<std::string>& path);
    bool table_rows(const Table& t, const nlohmann::json& without_rows, std::string* text);
    void flush(std::string* text, bool force);

    int indent_;
    TextOut out_;
    bool any_ = false;
};

// JSON as the reports hold it: indented by one blank a level, text that is
// not valid UTF-8 replaced.
std::string json_text(const nlohmann::json& j);
// Puts `indent` blanks after every line break of JSON text (which holds no
// line break inside a string).
std::string indent_json(const std::string& text, int indent);

// Graphs are SVG.  A renderer is chosen by the longest matching template
// prefix; without one the graph is drawn as a placeholder that names it.
using GraphRenderer = std::string (*)(const Graph& graph, const Document& doc);
void register_graph_renderer(const std::string& template_prefix, GraphRenderer renderer);
std::string render_graph_svg(const Graph& graph, const Document& doc);
std::string placeholder_graph_svg(const Graph& graph, const Document& doc);

}  // namespace pelox::host::output
