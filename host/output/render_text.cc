// The text listing: folders as headings, tables with headers, matrices with
// row and column labels and their layers stacked in each cell, factoids as
// label/value lines, text lines, and a line naming each graph.  Data objects
// are not printed.
#include <algorithm>
#include <unordered_map>

#include "host/lex/one_line.h"
#include "host/output/equation_layout.h"
#include "host/output/render.h"
#include "host/output/template_rules.h"

namespace pelox::host::output {

namespace {

constexpr int kColumnGap = 2;
constexpr int kDefaultCellWidth = 10;

// Every text of the listing is shown as the log shows it: a label from a
// data set's description or a program holds no control that would act on
// the terminal (clear the screen, set the title) or split a row.  Texts are
// escaped before they are measured, so that the columns stay aligned.
std::string pad_left(const std::string& raw, size_t w) {
    const std::string s = one_line_text(raw);
    return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}
std::string pad_right(const std::string& raw, size_t w) {
    const std::string s = one_line_text(raw);
    return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
}
std::string center(const std::string& raw, size_t w) {
    const std::string s = one_line_text(raw);
    if (s.size() >= w) return s;
    return std::string((w - s.size()) / 2, ' ') + s;
}

// The cells of a table as the listing shows them: the few that hold a
// control escaped, the rest read where they are.
class ShownCells {
  public:
    explicit ShownCells(const RowsText& texts) : texts_(texts) {
        for (size_t r = 0; r < texts.rows(); ++r)
            for (size_t k = 0; k < texts.columns(); ++k)
                if (const std::string_view v = texts.cell(r, k); needs_one_line_escapes(v))
                    escaped_.emplace(r * texts.columns() + k, one_line_text(v));
    }
    std::string_view cell(size_t r, size_t k) const {
        if (escaped_.empty()) return texts_.cell(r, k);
        const auto it = escaped_.find(r * texts_.columns() + k);
        return it == escaped_.end() ? texts_.cell(r, k) : std::string_view(it->second);
    }

  private:
    const RowsText& texts_;
    std::unordered_map<size_t, std::string> escaped_;
};

}  // namespace

class TextWriter {
  public:
    explicit TextWriter(int line_size) : line_size_(line_size) {}
    std::string take() {
        std::string out = std::move(out_);
        out_.clear();
        return out;
    }

    void line(std::string_view raw = {}) {
        // Most lines were escaped as they were put together; the rest (a
        // folder's name, a text line) here.
        const std::string escaped =
            needs_one_line_escapes(raw) ? one_line_text(raw) : std::string();
        const std::string_view s = escaped.empty() ? raw : std::string_view(escaped);
        const std::string_view t = s.substr(0, trimmed_size(s));
        if (t.empty() && (!started_ || blank_)) return;  // no runs of blank lines
        out_.append(t);
        out_.push_back('\n');
        blank_ = t.empty();
        started_ = true;
    }

    void titles(const Node& n) {
        if (n.titles == shown_titles_ && n.by_line == shown_by_line_) return;
        shown_titles_ = n.titles;
        shown_by_line_ = n.by_line;
        line();
        for (const std::string& t : n.titles) line(center(t, static_cast<size_t>(line_size_)));
        if (!n.by_line.empty()) {
            line();
            line(by_rule(n.by_line));
        }
        line();
    }

    // The BY line between two rules of dashes: "------- g=2 -------".
    std::string by_rule(const std::string& by) const {
        const std::string inner = " " + one_line_text(by) + " ";
        const size_t width = static_cast<size_t>(line_size_);
        if (inner.size() + 2 >= width) return "-" + inner + "-";
        const size_t left = (width - inner.size()) / 2;
        return std::string(left, '-') + inner + std::string(width - inner.size() - left, '-');
    }

    void node(const Node& n, int depth) {
        render_node(*this, n, depth);
        if (pieces_ != nullptr && out_.size() >= kRenderPieceBytes) (*pieces_)(take());
    }
    // Where the text goes between nodes (null: kept until taken).
    void set_pieces(const TextOut* pieces) { pieces_ = pieces; }

  private:
    template <class R>
    friend void pelox::host::output::render_node(R& r, const Node& n, int depth);

    void page_break() { line(); }
    void folder(const Folder& f, int depth) {
        if (!folder_prints_something(f)) return;
        const std::string name = f.label.empty() ? f.name : f.label;
        const char* bar = depth == 0 ? "===" : "---";
        line();
        line(std::string(bar) + " " + name + " " + bar);
        line();
    }

    void heading(const Node& n, const std::string& label, const OutputView& view) {
        titles(n);
        line();
        if (!label.empty()) line(center(label, static_cast<size_t>(line_size_)));
        for (const std::string& t : view.titles) line(center(t, static_cast<size_t>(line_size_)));
        line();
    }

    // Footnotes, then the blank line that ends every output block.
    void footnotes(const OutputView& view) {
        if (!view.footnotes.empty()) {
            line();
            for (const std::string& f : view.footnotes) line(f);
        }
        line();
    }

    void table(const Table& t) {
        if (t.data_object) return;
        const OutputView view = table_view(t);
        heading(t, t.label, view);
        const RowsText rows_text = view_rows_text(t, view);
        if (equation_layout(t)) {
            for (const std::string& l : equation_lines(t, view, rows_text)) line(l);
            footnotes(view);
            return;
        }
        const ShownCells texts(rows_text);
        std::vector<std::string> headers;
        headers.reserve(view.columns.size());
        for (const ColumnView& c : view.columns) headers.push_back(one_line_text(c.header));
        std::vector<size_t> width;
        width.reserve(view.columns.size());
        for (size_t k = 0; k < view.columns.size(); ++k) {
            const ColumnView& c = view.columns[k];
            size_t w = std::max<size_t>(headers[k].size(), static_cast<size_t>(c.min_width));
            for (size_t r = 0; r < rows_text.rows(); ++r) w = std::max(w, texts.cell(r, k).size());
            width.push_back(w);
        }
        // Where each column starts on a line, and the line's length.
        std::vector<size_t> start;
        start.reserve(view.columns.size());
        size_t length = 0;
        for (size_t k = 0; k < view.columns.size(); ++k) {
            if (k != 0) length += kColumnGap;
            start.push_back(length);
            length += width[k];
        }
        // One row of cells, each padded to its column's width (numbers to
        // the right), into a buffer of blanks kept for the whole table: no
        // cell is wider than its column, whose width is the widest of them.
        std::string s;
        const auto cells = [&](auto&& text_of) {
            s.assign(length, ' ');
            for (size_t k = 0; k < view.columns.size(); ++k) {
                const std::string_view v = text_of(k);
                const size_t at = start[k] + (view.columns[k].numeric ? width[k] - v.size() : 0);
                v.copy(s.data() + at, v.size());
            }
            line(s);
        };
        cells([&](size_t k) -> std::string_view { return headers[k]; });
        s.assign(length, ' ');
        for (size_t k = 0; k < view.columns.size(); ++k)
            s.replace(start[k], width[k], width[k], '-');
        line(s);
        for (size_t r = 0; r < rows_text.rows(); ++r)
            cells([&](size_t k) { return texts.cell(r, k); });
        footnotes(view);
    }

    void matrix(const Matrix& m) {
        const OutputView view = matrix_view(m);
        heading(m, m.label, view);
        if (!m.by_name.empty()) {
            line(m.by_name + "=" + by_value_text(m));
            line();
        }
        const std::vector<const Layer*>& layers = view.layers;
        if (layers.empty()) return;
        const Layer& first = *layers.front();
        const int rows = first.rows;
        const int cols = first.cols;
        const bool lower = first.shape == "sc";
        size_t lw = 0;
        for (const std::string& s : m.row_labels) lw = std::max(lw, one_line_text(s).size());
        size_t lw2 = 0;
        for (const std::string& s : m.row_labels2) lw2 = std::max(lw2, one_line_text(s).size());
        size_t cw = static_cast<size_t>(std::max(m.field_width, kDefaultCellWidth));
        for (const std::string& s : m.col_labels) cw = std::max(cw, one_line_text(s).size());
        for (const Layer* shown : layers) {
            const Layer& l = *shown;
            for (int i = 0; i < l.rows && i < rows; ++i) {
                for (int j = 0; j < l.cols && j < cols; ++j)
                    cw = std::max(cw, one_line_text(matrix_cell_text(l, i, j)).size());
            }
        }
        const std::string blank_labels =
            std::string(lw, ' ') + (lw2 > 0 ? std::string(kColumnGap + lw2, ' ') : "");
        if (!m.col_labels.empty()) {
            std::string head = blank_labels;
            for (int j = 0; j < cols; ++j) {
                head +=
                    std::string(kColumnGap, ' ') +
                    pad_left(j < static_cast<int>(m.col_labels.size()) ? m.col_labels[j] : "", cw);
            }
            line(head);
        }
        for (int i = 0; i < rows; ++i) {
            for (size_t k = 0; k < layers.size(); ++k) {
                const Layer& l = *layers[k];
                std::string s;
                if (k == 0) {
                    s = pad_right(i < static_cast<int>(m.row_labels.size()) ? m.row_labels[i] : "",
                                  lw);
                    if (lw2 > 0)
                        s += std::string(kColumnGap, ' ') +
                             pad_right(
                                 i < static_cast<int>(m.row_labels2.size()) ? m.row_labels2[i] : "",
                                 lw2);
                } else {
                    s = blank_labels;
                }
                for (int j = 0; j < cols; ++j) {
                    std::string v = i < l.rows && j < l.cols ? matrix_cell_text(l, i, j) : "";
                    if (k == 0 && lower && j > i) v.clear();
                    s += std::string(kColumnGap, ' ') + pad_left(v, cw);
                }
                line(s);
            }
            if (layers.size() > 1 && i + 1 < rows) line();
        }
        OutputView foot = view;
        if (layers.size() > 1 && !view.layers_explained)
            foot.footnotes.insert(foot.footnotes.begin(), layer_order_note(layers));
        footnotes(foot);
    }

    void factoid(const Factoid& f) {
        heading(f, f.label, OutputView{});
        size_t lw = 0;
        for (const FactoidEntry& e : f.entries) lw = std::max(lw, one_line_text(e.label).size());
        for (const FactoidEntry& e : f.entries) {
            line(pad_right(e.label, lw) + std::string(kColumnGap, ' ') +
                 pad_left(format_number(e.value, e.decimals),
                          static_cast<size_t>(std::max(e.width, 1))));
        }
        line();
    }

    void text(const TextLine& t) {
        titles(t);
        if (t.preformatted) {
            // A block of pelox's own lines (a debug printer's matrix): its
            // line breaks are lines of the listing; any other control in it
            // is escaped as everywhere.
            std::string_view rest = t.text;
            for (size_t end; (end = rest.find('\n')) != std::string_view::npos;
                 rest.remove_prefix(end + 1))
                line(rest.substr(0, end));
            if (!rest.empty()) line(rest);
            return;
        }
        // pelox's own lines each placed as the whole text would be.
        const std::vector<std::string> one{t.text};
        for (const std::string& l : t.lines.empty() ? one : t.lines) {
            if (t.justify == 'c')
                line(center(l, static_cast<size_t>(line_size_)));
            else if (t.justify == 'r')
                line(pad_left(l, static_cast<size_t>(line_size_)));
            else
                line(l);
        }
    }

    void graph(const Graph& g) {
        titles(g);
        line();
        std::string s = "[Graph " + g.name;
        if (!g.label.empty()) s += ": " + g.label;
        s += " (" + g.template_name + ")";
        if (!g.data_refs.empty()) {
            s += "; data:";
            for (const DataRef& r : g.data_refs) s += " " + r.name;
        }
        line(s + "]");
        line();
    }

    int line_size_;
    std::string out_;
    const TextOut* pieces_ = nullptr;
    bool started_ = false;  // a line was written (possibly taken already)
    bool blank_ = false;
    std::vector<std::string> shown_titles_;
    std::string shown_by_line_;
};

TextRenderer::TextRenderer(int line_size) : writer_(std::make_unique<TextWriter>(line_size)) {}
TextRenderer::~TextRenderer() = default;

void TextRenderer::render(const Nodes& top, const TextOut& out) {
    writer_->set_pieces(&out);
    std::vector<std::string> path;
    walk_nodes(
        top,
        [&](const Node& n, int depth, const std::vector<std::string>&) { writer_->node(n, depth); },
        path);
    writer_->set_pieces(nullptr);
    out(writer_->take());
}

std::string TextRenderer::render(const Nodes& top) {
    std::string text;
    render(top, [&](std::string_view piece) { text += piece; });
    return text;
}

std::string render_text(const Document& doc, int line_size) {
    return TextRenderer(line_size).render(doc.root.children);
}

}  // namespace pelox::host::output
