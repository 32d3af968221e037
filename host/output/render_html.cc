// HTML: the same content as the listing, folders as nested sections with a
// table of contents, graphs inline as SVG.  The markup is well-formed XML
// (every element closed, every attribute quoted) and all user text escaped.
#include <map>

#include "host/lex/utf8.h"
#include "host/output/equation_layout.h"
#include "host/output/render.h"
#include "host/output/template_rules.h"

namespace pelox::host::output {

namespace {

// Turns a document's nodes into HTML text, and its folders into a table of contents that links to
// them. HtmlRenderer drives one HtmlWriter, which walks the nodes recursively and gathers markup
// in a buffer that is either handed out in pieces or taken at the end. Body and contents must use
// the same id prefix and the same test for folders that print something, or links would lose their
// targets. Graphs go through a table of renderers keyed by template prefix, with a placeholder
// where none matches. Text from the document passes through escape_html on its way into the
// markup.
std::string id_of(const std::string& prefix, const Node& n) {
    return prefix + std::to_string(n.id);
}

std::string folder_title(const Folder& f) { return f.label.empty() ? f.name : f.label; }

}  // namespace

// Holds the state that must last from one run of top-level nodes to the next: the pending text and
// the titles shown last. render_node calls back into the private overloads, one for each kind of
// node, which is why it is a friend.
class HtmlWriter {
  public:
    HtmlWriter(const Document& doc, std::string prefix) : doc_(&doc), prefix_(std::move(prefix)) {}
    // The clear is needed because a moved-from string may hold anything; without it, old text
    // could go out twice.
    std::string take() {
        std::string out = std::move(out_);
        out_.clear();
        return out;
    }

    void nodes(const Nodes& nodes, int depth) {
        for (const auto& child : nodes) node(*child, depth);
    }
    const std::string& prefix() const { return prefix_; }
    // Where the text goes between nodes (null: kept until taken).
    void set_pieces(const TextOut* pieces) { pieces_ = pieces; }

  private:
    template <class R>
    friend void pelox::host::output::render_node(R& r, const Node& n, int depth);

    void page_break() { out_ += "<hr/>\n"; }
    // Folders come back through here for their children, so a piece can be handed out while a
    // folder's section is still open. A single table or graph is gathered whole first, so a piece
    // can be much larger than kRenderPieceBytes.
    void node(const Node& n, int depth) {
        render_node(*this, n, depth);
        if (pieces_ != nullptr && out_.size() >= kRenderPieceBytes) (*pieces_)(take());
    }

    // Prints titles only when they or the BY line differ from those shown last; a change in either
    // prints both again. Empty titles are remembered too, so the old ones appear anew when they
    // return.
    void titles(const Node& n) {
        if (n.titles == shown_titles_ && n.by_line == shown_by_line_) return;
        shown_titles_ = n.titles;
        shown_by_line_ = n.by_line;
        for (size_t k = 0; k < n.titles.size(); ++k) {
            out_ += "<p class=\"title" + std::to_string(k + 1) + "\">" + escape_html(n.titles[k]) +
                    "</p>\n";
        }
        if (!n.by_line.empty()) out_ += "<p class=\"byline\">" + escape_html(n.by_line) + "</p>\n";
    }

    // Opens a div that footer closes, so each path after this call must reach footer. The titles
    // stand before the div, outside the element that carries the id.
    void heading(const Node& n, const std::string& cls, const std::string& label,
                 const OutputView& view) {
        titles(n);
        out_ += "<div class=\"" + cls + "\" id=\"" + id_of(prefix_, n) + "\">\n";
        if (!label.empty()) out_ += "<p class=\"label\">" + escape_html(label) + "</p>\n";
        for (const std::string& t : view.titles)
            out_ += "<p class=\"subtitle\">" + escape_html(t) + "</p>\n";
    }

    void footer(const OutputView& view) {
        for (const std::string& f : view.footnotes)
            out_ += "<p class=\"foot\">" + escape_html(f) + "</p>\n";
        out_ += "</div>\n";
    }

    void folder(const Folder& f, int depth) {
        if (!folder_prints_something(f)) return;
        // Depth 0 gives h3 and depth 3 gives h6; deeper folders stay at h6, the last heading level
        // HTML has.
        const int h = depth + 3 > 6 ? 6 : depth + 3;
        out_ += "<section class=\"folder\" id=\"" + id_of(prefix_, f) + "\">\n<h" +
                std::to_string(h) + ">" + escape_html(folder_title(f)) + "</h" + std::to_string(h) +
                ">\n";
        nodes(f.children, depth + 1);
        out_ += "</section>\n";
    }

    void table(const Table& t) {
        // Tested before heading, so that a data object neither prints titles nor changes which
        // titles count as shown.
        if (t.data_object) return;
        const OutputView view = table_view(t);
        heading(t, "table", t.label, view);
        // Equations are laid out as lines of text, so their spacing must survive in a pre element.
        // This branch closes the div itself before it returns.
        if (equation_layout(t)) {
            out_ += "<pre class=\"equations\">";
            for (const std::string& l : equation_lines(t, view, view_rows_text(t, view)))
                out_ += escape_html(l) + "\n";
            out_ += "</pre>\n";
            footer(view);
            return;
        }
        out_ += "<table>\n<thead><tr>";
        for (const ColumnView& c : view.columns) out_ += "<th>" + escape_html(c.header) + "</th>";
        out_ += "</tr></thead>\n<tbody>\n";
        const RowsText texts = view_rows_text(t, view);
        for (size_t r = 0; r < texts.rows(); ++r) {
            out_ += "<tr>";
            for (size_t k = 0; k < view.columns.size(); ++k) {
                out_ += view.columns[k].numeric ? "<td class=\"num\">" : "<td>";
                out_ += escape_html(texts.cell(r, k)) + "</td>";
            }
            out_ += "</tr>\n";
        }
        out_ += "</tbody>\n</table>\n";
        footer(view);
    }

    // Draws all layers in one grid whose size is that of the first layer; each cell stacks the
    // layers' values. Without layers only the heading, the BY value and the footnotes appear.
    void matrix(const Matrix& m) {
        OutputView view = matrix_view(m);
        const std::vector<const Layer*> layers = view.layers;
        // With several values in a cell the reader must know their order, so the note goes ahead
        // of the other footnotes unless the view already explains it.
        if (layers.size() > 1 && !view.layers_explained)
            view.footnotes.insert(view.footnotes.begin(), layer_order_note(layers));
        heading(m, "matrix", m.label, view);
        if (!m.by_name.empty()) {
            out_ += "<p class=\"by\">" + escape_html(m.by_name + "=" + by_value_text(m)) + "</p>\n";
        }
        if (!layers.empty()) {
            const Layer& first = *layers.front();
            const bool lower = first.shape == "sc";
            const bool labels2 = !m.row_labels2.empty();
            out_ += "<table class=\"matrix\">\n";
            if (!m.col_labels.empty()) {
                out_ += "<thead><tr><th></th>";
                // A second column of row labels needs its own empty header cell, or the column
                // labels would stand one place too far left.
                if (labels2) out_ += "<th></th>";
                // The count comes from the layer, not from the labels: missing labels leave empty
                // cells and surplus ones are dropped.
                for (int j = 0; j < first.cols; ++j) {
                    out_ += "<th>" +
                            escape_html(j < static_cast<int>(m.col_labels.size()) ? m.col_labels[j]
                                                                                  : "") +
                            "</th>";
                }
                out_ += "</tr></thead>\n";
            }
            out_ += "<tbody>\n";
            for (int i = 0; i < first.rows; ++i) {
                out_ +=
                    "<tr><th>" +
                    escape_html(i < static_cast<int>(m.row_labels.size()) ? m.row_labels[i] : "") +
                    "</th>";
                if (labels2)
                    out_ +=
                        "<th>" +
                        escape_html(i < static_cast<int>(m.row_labels2.size()) ? m.row_labels2[i]
                                                                               : "") +
                        "</th>";
                for (int j = 0; j < first.cols; ++j) {
                    out_ += "<td class=\"num\">";
                    for (size_t k = 0; k < layers.size(); ++k) {
                        const Layer& l = *layers[k];
                        // A later layer may be smaller than the first; cells outside it stay empty
                        // instead of being read out of range.
                        std::string v = i < l.rows && j < l.cols ? matrix_cell_text(l, i, j) : "";
                        // Only the first layer loses its cells above the diagonal: in row 0 of a 3
                        // by 3 matrix, columns 1 and 2 are blanked there, while later layers keep
                        // theirs.
                        if (k == 0 && lower && j > i) v.clear();
                        // The break is written even after an empty value, so that each layer keeps
                        // its own line within the cell.
                        if (k > 0) out_ += "<br/>";
                        out_ += escape_html(v);
                    }
                    out_ += "</td>";
                }
                out_ += "</tr>\n";
            }
            out_ += "</tbody>\n</table>\n";
        }
        footer(view);
    }

    void factoid(const Factoid& f) {
        // The empty view adds no subtitles or footnotes; the footer call is still needed to close
        // the div.
        heading(f, "factoid", f.label, OutputView{});
        out_ += "<table class=\"factoid\">\n<tbody>\n";
        for (const FactoidEntry& e : f.entries) {
            out_ += "<tr><th>" + escape_html(e.label) + "</th><td class=\"num\">" +
                    escape_html(format_number(e.value, e.decimals)) + "</td></tr>\n";
        }
        out_ += "</tbody>\n</table>\n";
        footer(OutputView{});
    }

    void text(const TextLine& t) {
        titles(t);
        if (t.preformatted) {
            out_ += "<pre class=\"print\">" + escape_html(t.text) + "</pre>\n";
            return;
        }
        // Values other than 'c' and 'r' mean left.
        const char* align = t.justify == 'c' ? "center" : t.justify == 'r' ? "right" : "left";
        std::string shown;
        // The text as a whole is used only when there are no separate lines; otherwise it would
        // appear twice.
        if (t.lines.empty()) shown = escape_html(t.text);
        // pelox's own lines as lines; a break inside one stays as any text's.
        for (const std::string& l : t.lines)
            shown += (shown.empty() ? "" : "<br>\n") + escape_html(l);
        out_ +=
            "<p class=\"text\" style=\"text-align:" + std::string(align) + "\">" + shown + "</p>\n";
    }

    void graph(const Graph& g) {
        titles(g);
        out_ += "<figure class=\"graph\" id=\"" + id_of(prefix_, g) + "\">\n" +
                render_graph_svg(g, *doc_) + "\n<figcaption>" +
                escape_html(g.label.empty() ? g.name : g.label) + "</figcaption>\n</figure>\n";
    }

    // Kept for graphs, whose renderers look up their data objects in it.
    const Document* doc_;
    std::string prefix_;
    std::string out_;
    const TextOut* pieces_ = nullptr;
    // What titles printed last, compared with each node that shows titles.
    std::vector<std::string> shown_titles_;
    std::string shown_by_line_;
};

namespace {

// The contents entry of a folder: its link and the list of its subfolders.
void toc_entry(const Folder& f, const std::string& prefix, std::string* out);

// Looks through the children first, so that a folder without listed subfolders gets no empty list.
void toc_list(const Folder& f, const std::string& prefix, std::string* out) {
    bool any = false;
    auto listed = [](const Node& n) {
        return n.kind == NodeKind::Folder && folder_prints_something(static_cast<const Folder&>(n));
    };
    for (const auto& child : f.children) any = any || listed(*child);
    if (!any) return;
    *out += "<ul>\n";
    for (const auto& child : f.children) {
        if (listed(*child)) toc_entry(static_cast<const Folder&>(*child), prefix, out);
    }
    *out += "</ul>\n";
}

// The sublist goes inside the item, before its closing tag, as nested HTML lists require. This and
// toc_list call each other down the folder tree.
void toc_entry(const Folder& f, const std::string& prefix, std::string* out) {
    *out += "<li><a href=\"#" + id_of(prefix, f) + "\">" + escape_html(folder_title(f)) + "</a>";
    toc_list(f, prefix, out);
    *out += "</li>\n";
}

// A static inside the function is built on first use, so renderers can be registered during
// start-up whatever the order of initialisation.
std::map<std::string, GraphRenderer>& graph_renderers() {
    static std::map<std::string, GraphRenderer> r;
    return r;
}

}  // namespace

std::string escape_html(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to multibyte characters, so controls among them can be
        // recognised only from the whole sequence.
        if (u >= 0x80) {
            const size_t len = utf8_sequence_length(s, i);
            if (len > 0 && is_c1_control(s, i)) {
                // A C1 control acts as the ASCII ones do: a blank, as they are.
                out += ' ';
                // The loop's own step adds the last one: a two-byte sequence at 4 moves i to 5,
                // and the loop goes on at 6.
                i += len - 1;
                continue;
            }
            if (len > 0 && is_bidi_control(utf8_code_point(s, i, len))) {
                // A bidirectional control would show the rest of the text
                // turned around: written as its code point, as the log does.
                out += bidi_control_escape(utf8_code_point(s, i, len));
                i += len - 1;
                continue;
            }
            // Other characters are copied a byte at a time, the rest of the sequence in the passes
            // that follow.
            out += c;
            continue;
        }
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // Line breaks and tabs stay as they are; a carriage return becomes a blank.
            default:
                // Control characters are not allowed in XML, DEL only
                // discouraged; show them all as blanks.
                out += ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) ? ' ' : c;
                break;
        }
    }
    return out;
}

HtmlRenderer::HtmlRenderer(const Document& doc, const std::string& id_prefix)
    : writer_(std::make_unique<HtmlWriter>(doc, id_prefix)) {}
HtmlRenderer::~HtmlRenderer() = default;

// Each piece is a view of a temporary string, so the receiver must copy what it wants to keep. The
// last call hands over what is left below the piece size, which may be nothing.
void HtmlRenderer::body(const Nodes& top, const TextOut& out) {
    writer_->set_pieces(&out);
    writer_->nodes(top, 0);
    // The writer outlives this call but `out` need not, so the pointer must not stay behind.
    writer_->set_pieces(nullptr);
    out(writer_->take());
}

std::string HtmlRenderer::body(const Nodes& top) {
    std::string text;
    body(top, [&](std::string_view piece) { text += piece; });
    return text;
}

// The list is opened at the first folder that prints something, and contents_open_ carries that
// over to later runs, so that several calls build a single list.
std::string HtmlRenderer::contents(const Nodes& top) {
    std::string out;
    for (const auto& n : top) {
        if (n->kind != NodeKind::Folder || !folder_prints_something(static_cast<const Folder&>(*n)))
            continue;
        if (!contents_open_) out += "<ul>\n";
        contents_open_ = true;
        toc_entry(static_cast<const Folder&>(*n), writer_->prefix(), &out);
    }
    return out;
}

// Belongs once, after the last run. Without a listed folder it gives nothing, which leaves the
// whole contents empty.
std::string HtmlRenderer::end_contents() { return contents_open_ ? "</ul>\n" : ""; }

std::string render_html_body(const Document& doc, const std::string& id_prefix) {
    return HtmlRenderer(doc, id_prefix).body(doc.root.children);
}

std::string render_html_toc(const Document& doc, const std::string& id_prefix) {
    HtmlRenderer r(doc, id_prefix);
    std::string out = r.contents(doc.root.children);
    return out + r.end_contents();
}

// Goes into the page unescaped, so it must not contain < or &, which would break the page as XML.
const char* html_style() {
    return "body{font-family:sans-serif;margin:1em 2em}"
           "table{border-collapse:collapse;margin:.3em 0}"
           "th,td{border:1px solid #bbb;padding:.15em .5em}"
           "td.num{text-align:right;font-family:monospace}"
           "p.label{font-weight:bold;margin:.8em 0 .2em}"
           "p.title1,p.title2,p.subtitle,p.byline{text-align:center;margin:.2em}"
           "p.foot{font-size:90%;margin:.2em 0}"
           "section.folder{margin-left:.5em;border-left:2px solid #ddd;padding-left:.7em}"
           "figure.graph{margin:1em 0}";
}

std::string render_html_page(const Document& doc, const std::string& title) {
    std::string html =
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta "
        "charset=\"utf-8\"/><title>" +
        escape_html(title) + "</title><style>" + html_style() + "</style></head>\n<body>\n";
    // Shared by contents and body so that links meet their ids: node 12 of step 3 is "s3-12" in
    // both.
    const std::string prefix = "s" + std::to_string(doc.step) + "-";
    const std::string toc = render_html_toc(doc, prefix);
    // Empty when no folder prints something; the heading is then left out too.
    if (!toc.empty()) html += "<nav>\n<h2>Contents</h2>\n" + toc + "</nav>\n";
    html += "<main>\n" + render_html_body(doc, prefix) + "</main>\n</body></html>\n";
    return html;
}

// Registering the same prefix again replaces the earlier renderer.
void register_graph_renderer(const std::string& template_prefix, GraphRenderer renderer) {
    graph_renderers()[template_prefix] = renderer;
}

std::string render_graph_svg(const Graph& graph, const Document& doc) {
    GraphRenderer best = nullptr;
    size_t best_len = 0;
    for (const auto& [prefix, r] : graph_renderers()) {
        // A template name shorter than the prefix does not match. Of "A.B" and "A.B.C", the name
        // "A.B.C.D" takes the second, 5 characters against 3. An empty prefix matches every name
        // and serves only when nothing longer does.
        if (graph.template_name.compare(0, prefix.size(), prefix) == 0 &&
            prefix.size() >= best_len) {
            best = r;
            best_len = prefix.size();
        }
    }
    return best != nullptr ? best(graph, doc) : placeholder_graph_svg(graph, doc);
}

std::string placeholder_graph_svg(const Graph& graph, const Document& doc) {
    const OutputView view = graph_view(graph);
    std::vector<std::string> lines;
    lines.push_back("Graph " + graph.name + " (not drawn yet)");
    if (!graph.label.empty()) lines.push_back(graph.label);
    for (const std::string& t : view.titles) lines.push_back(t);
    lines.push_back("Template " + graph.template_name);
    for (const DataRef& r : graph.data_refs) {
        const Table* t = doc.data_object(r.id);
        // A data object that is not found is still named, but without a row count.
        lines.push_back("Data " + r.name +
                        (t != nullptr ? ": " + std::to_string(t->rows.size()) + " rows" : ""));
    }
    // Three lines give a height of 80 with baselines at 24, 44 and 64. This and the y below must
    // change together, or the last lines would fall outside the frame.
    const int height = 20 + 20 * static_cast<int>(lines.size());
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"" +
                      std::to_string(height) + "\" viewBox=\"0 0 480 " + std::to_string(height) +
                      "\" role=\"img\">";
    svg += "<rect x=\"1\" y=\"1\" width=\"478\" height=\"" + std::to_string(height - 2) +
           "\" fill=\"#f6f6f6\" stroke=\"#999\" stroke-dasharray=\"6 4\"/>";
    for (size_t k = 0; k < lines.size(); ++k) {
        svg += "<text x=\"12\" y=\"" + std::to_string(24 + 20 * static_cast<int>(k)) +
               "\" font-family=\"sans-serif\" font-size=\"13\">" + escape_html(lines[k]) +
               "</text>";
    }
    svg += "</svg>";
    return svg;
}

}  // namespace pelox::host::output
