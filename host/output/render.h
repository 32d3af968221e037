// The renderers of an output document: the text listing, HTML and JSON.
// Each only formats what the document holds (compute, then render).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/output/document.h"

namespace pelox::host::output {

// The text listing of a document (what pelox writes to standard output).
std::string render_text(const Document& doc, int line_size = 100);

// HTML: the body of one document (folders as sections) and its table of
// contents (a nested list of folder links, empty when there are no folders).
// Element ids start with id_prefix so that several documents share a page.
std::string render_html_body(const Document& doc, const std::string& id_prefix);
std::string render_html_toc(const Document& doc, const std::string& id_prefix);
// A complete, well-formed page for one document.
std::string render_html_page(const Document& doc, const std::string& title);
// The page's style sheet.
const char* html_style();
// Escapes text for HTML and SVG (& < > " ').
std::string escape_html(const std::string& s);

// JSON: the document as a flat list of objects in document order, each with
// its folder path.
nlohmann::json render_json(const Document& doc);

// Graphs are SVG.  A renderer is chosen by the longest matching template
// prefix; without one the graph is drawn as a placeholder that names it.
using GraphRenderer = std::string (*)(const Graph& graph, const Document& doc);
void register_graph_renderer(const std::string& template_prefix, GraphRenderer renderer);
std::string render_graph_svg(const Graph& graph, const Document& doc);
std::string placeholder_graph_svg(const Graph& graph, const Document& doc);

}  // namespace pelox::host::output
