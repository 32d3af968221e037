// JSON: every object of the document, in document order (a folder that
// holds nothing left out, as the listing leaves it out), with its folder
// path, names, template and template variables, columns with their types,
// raw cell values (every missing value, ordinary or special, as null, so that
// a program reads "no number" without knowing the missing codes), and matrix
// layers as full grids.  This is the form tests read.
#include <cmath>

#include "host/output/render.h"
#include "host/output/template_rules.h"

namespace pelox::host::output {

namespace {

using nlohmann::json;

// NaN becomes a real null in the tree, so code that walks the json without printing it also sees
// null. An infinity stays a number here, and the library's dump writes it as null too.
json double_json(double x) {
    if (std::isnan(x)) return nullptr;
    return x;
}

// Bool is read from the integer field, any nonzero value being true. The switch has no default, so
// a kind outside the enumeration drops to the final null.
json value_json(const Value& v) {
    switch (v.kind) {
        case Value::Kind::None:
            return nullptr;
        case Value::Kind::Int:
            return v.i;
        case Value::Kind::Double:
            return double_json(v.d);
        case Value::Kind::Bool:
            return v.i != 0;
        case Value::Kind::Text:
            return v.s;
    }
    return nullptr;
}

json row_json(const std::vector<Value>& row) {
    json r = json::array();
    for (const Value& v : row) r.push_back(value_json(v));
    return r;
}

// Starting from an object rather than a default json makes an empty list print as {} and not null.
// Keys come out sorted, not in the order of vars, and when a name occurs twice the later value
// wins.
json vars_json(const std::vector<TemplateVar>& vars) {
    json o = json::object();
    for (const TemplateVar& v : vars) o[v.name] = value_json(v.value);
    return o;
}

// With `with_rows` false the rows are left empty: a writer that streams
// them puts them in place.
json table_json(const Table& t, bool with_rows) {
    // The view supplies the titles, the footnotes and the hidden flags; names, types and rows come
    // from the table itself. Hidden columns stay in the output with their flag set, so that a
    // row's cells still line up with the columns by index. view.hidden must have an entry for
    // every column of t.
    const OutputView view = table_view(t);
    json cols = json::array();
    for (size_t k = 0; k < t.columns.size(); ++k) {
        const Column& c = t.columns[k];
        cols.push_back({{"name", c.name},
                        {"label", c.label},
                        {"type", column_type_name(c.type)},
                        {"type_code", c.type},
                        {"display_width", c.display_width},
                        {"width", c.width},
                        {"template", c.template_column},
                        {"variables", vars_json(c.vars)},
                        {"hidden", static_cast<bool>(view.hidden[k])}});
    }
    json rows = json::array();
    if (with_rows) {
        for (const auto& row : t.rows) rows.push_back(row_json(row));
    }
    // The large parts are moved in: a brace list would copy them.
    json o = {{"type", t.data_object ? "data_object" : "table"},
              {"name", t.name},
              {"label", t.label},
              {"template", t.template_name},
              {"description", t.description},
              {"variables", vars_json(t.vars)},
              {"titles_from_template", view.titles},
              {"footnotes", view.footnotes}};
    o["columns"] = std::move(cols);
    o["rows"] = std::move(rows);
    return o;
}

json layer_json(const Layer& l) {
    json grid = json::array();
    for (int i = 0; i < l.rows; ++i) {
        json row = json::array();
        for (int j = 0; j < l.cols; ++j) {
            // Cells are stored row by row: in a layer with 3 columns, row 1, column 2 is cell 1 *
            // 3 + 2 = 5. The casts come before the multiplication so that it is done in size_t and
            // cannot overflow int.
            const size_t k =
                static_cast<size_t>(i) * static_cast<size_t>(l.cols) + static_cast<size_t>(j);
            // A layer that stores fewer cells than rows * cols still gives a full grid: the tail
            // is filled with empty strings for text, null for numbers.
            if (l.text)
                row.push_back(k < l.texts.size() ? l.texts[k] : std::string());
            else
                row.push_back(k < l.values.size() ? double_json(l.values[k]) : json(nullptr));
        }
        grid.push_back(std::move(row));
    }
    json o = {{"id", l.id},
              {"shape", l.shape},
              {"kind", l.text ? "text" : "numeric"},
              {"rows", l.rows},
              {"cols", l.cols}};
    o["values"] = std::move(grid);
    if (l.text) o["text_width"] = l.text_width;
    // Written when nonzero, so a reader must take a missing key as 0.
    if (l.option_393 != 0) o["option_393"] = l.option_393;
    return o;
}

json matrix_json(const Matrix& m) {
    const OutputView view = matrix_view(m);
    json layers = json::array();
    for (const Layer& l : m.layers) layers.push_back(layer_json(l));
    // nrows and ncols are those of the first layer, or 0 without layers. Each layer also carries
    // its own rows and cols, which are the ones that describe its grid.
    json o = {{"type", "matrix"},
              {"name", m.name},
              {"label", m.label},
              {"template", m.template_name},
              {"field_width", m.field_width},
              {"variables", vars_json(m.vars)},
              {"nrows", m.layers.empty() ? 0 : m.layers.front().rows},
              {"ncols", m.layers.empty() ? 0 : m.layers.front().cols},
              {"row_labels", m.row_labels},
              {"col_labels", m.col_labels},
              {"row_labels2", m.row_labels2},
              {"titles_from_template", view.titles},
              {"footnotes", view.footnotes}};
    o["layers"] = std::move(layers);
    if (!m.by_name.empty()) o["by"] = {{"name", m.by_name}, {"value", value_json(m.by_value)}};
    return o;
}

// Builds the part that depends on the kind, then adds the keys common to all nodes. with_rows
// matters for tables alone; JsonObjectWriter::object passes false to get the frame around rows it
// streams itself.
json node_json(const Node& n, const std::vector<std::string>& path, bool with_rows = true) {
    json o;
    // The casts below are unchecked, so n.kind must agree with the node's real class.
    switch (n.kind) {
        case NodeKind::Folder: {
            const auto& f = static_cast<const Folder&>(n);
            o = {{"type", "folder"}, {"name", f.name}, {"label", f.label}, {"mode", f.mode}};
            break;
        }
        case NodeKind::Table:
            o = table_json(static_cast<const Table&>(n), with_rows);
            break;
        case NodeKind::Matrix:
            o = matrix_json(static_cast<const Matrix&>(n));
            break;
        case NodeKind::Factoid: {
            const auto& f = static_cast<const Factoid&>(n);
            json entries = json::array();
            for (const FactoidEntry& e : f.entries) {
                entries.push_back({{"label", e.label},
                                   {"value", double_json(e.value)},
                                   {"width", e.width},
                                   {"decimals", e.decimals}});
            }
            o = {{"type", "factoid"},
                 {"name", f.name},
                 {"label", f.label},
                 {"template", f.template_name},
                 {"entries", entries}};
            break;
        }
        case NodeKind::Text: {
            const auto& t = static_cast<const TextLine&>(n);
            // justify is a single char, which json would store as a number ('c' as 99); the
            // one-character string keeps it readable as "c".
            o = {{"type", "text"},
                 {"text", t.text},
                 {"name", t.name},
                 {"justify", std::string(1, t.justify)}};
            if (t.preformatted) o["preformatted"] = true;
            break;
        }
        case NodeKind::Break:
            o = {{"type", "break"}};
            break;
        case NodeKind::Graph: {
            const auto& g = static_cast<const Graph&>(n);
            json refs = json::array();
            for (const DataRef& r : g.data_refs) refs.push_back({{"id", r.id}, {"name", r.name}});
            o = {{"type", "graph"},
                 {"name", g.name},
                 {"label", g.label},
                 {"description", g.description},
                 {"template", g.template_name},
                 {"variables", vars_json(g.vars)},
                 {"data_refs", refs}};
            break;
        }
    }
    // Added after the switch because each case assigns o as a whole and would wipe keys set
    // earlier.
    o["id"] = n.id;
    o["path"] = path;
    o["titles"] = n.titles;
    if (!n.by_line.empty()) o["by_line"] = n.by_line;
    return o;
}

}  // namespace

// The indent of one blank per level is relied on by JsonObjectWriter::table_rows, which finds its
// place in the text by the depth of a key. Changing it here means changing the indents there.
std::string json_text(const json& j) {
    // Text that is not valid UTF-8 (a Latin-1 label, a UTF-16 header quoted
    // in a message) is replaced, never a reason to lose the report.
    return j.dump(1, ' ', false, json::error_handler_t::replace);
}

// Blanks go after each line break, so the first line is left for the caller to indent. Line breaks
// inside json strings are already escaped by the dump, so string values are not altered. indent
// must not be negative, since it is cast to size_t.
std::string indent_json(const std::string& text, int indent) {
    const std::string blanks(static_cast<size_t>(indent), ' ');
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        out += c;
        if (c == '\n') out += blanks;
    }
    return out;
}

// Sends the objects separated by commas but without the brackets of an enclosing array. any_ is
// not reset here, so a second call continues the same list.
void JsonObjectWriter::write(const Nodes& top) {
    std::vector<std::string> path;
    walk_output_nodes(
        top, [&](const Node& n, int, const std::vector<std::string>& p) { object(n, p); }, path);
}

void JsonObjectWriter::object(const Node& n, const std::vector<std::string>& path) {
    // The separator goes before an object, not after it, because the walk does not tell which node
    // is the last.
    std::string text = any_ ? ",\n" : "";
    any_ = true;
    text.append(static_cast<size_t>(indent_), ' ');
    const bool rows = n.kind == NodeKind::Table && !static_cast<const Table&>(n).rows.empty();
    // Tables with rows are streamed. table_rows returns false before it has added anything to
    // text, so the fallback can append the whole object without repeating a part.
    if (!rows || !table_rows(static_cast<const Table&>(n), node_json(n, path, false), &text))
        text += indent_json(json_text(node_json(n, path)), indent_);
    flush(&text, true);
}

// The text of the table without rows holds "rows": [] at the object's own key
// depth, where no nested object has a key; the rows go there one by one.
bool JsonObjectWriter::table_rows(const Table& t, const json& without_rows, std::string* text) {
    // The dump of the frame is cut at its empty rows array. With indent_ 2 the object's keys stand
    // 3 blanks in, so the marker is a line break, 3 blanks and "rows": []. A string value cannot
    // match it, because its line breaks are escaped.
    const std::string head = indent_json(json_text(without_rows), indent_);
    const std::string key_indent(static_cast<size_t>(indent_ + 1), ' ');
    const std::string marker = "\n" + key_indent + "\"rows\": []";
    const size_t at = head.find(marker);
    if (at == std::string::npos) return false;
    *text += head.substr(0, at);
    // Holds whatever follows the array: the comma, the keys that sort after "rows" and the closing
    // brace.
    const std::string rest = head.substr(at + marker.size());
    *text += "\n" + key_indent + "\"rows\": [\n";
    // Rows sit one level below the key, two below the object, so the streamed text has the same
    // layout as a dump of the complete table.
    const std::string row_indent(static_cast<size_t>(indent_ + 2), ' ');
    for (size_t r = 0; r < t.rows.size(); ++r) {
        if (r > 0) *text += ",\n";
        *text += row_indent + indent_json(json_text(row_json(t.rows[r])), indent_ + 2);
        // Checked after every row, so a long table is handed on in pieces and the buffer grows
        // little beyond kRenderPieceBytes after the first flush, unless a single row is large.
        flush(text, false);
    }
    *text += "\n" + key_indent + "]" + rest;
    return true;
}

// Without force, short text stays in the buffer and later text is appended to it. object forces
// the last flush, so nothing is carried over to the next object; a piece can therefore end in the
// middle of an object.
void JsonObjectWriter::flush(std::string* text, bool force) {
    if (!force && text->size() < kRenderPieceBytes) return;
    out_(*text);
    text->clear();
}

// Builds the whole document in memory, rows included, unlike JsonObjectWriter. Both use the same
// walk and node_json, so the objects have the same form and order.
json render_json(const Document& doc) {
    json objects = json::array();
    std::vector<std::string> path;
    walk_output_nodes(
        doc.root.children,
        [&](const Node& n, int, const std::vector<std::string>& p) {
            objects.push_back(node_json(n, p));
        },
        path);
    json o = {{"step", doc.step}, {"manager_flag", doc.manager_flag}};
    o["objects"] = std::move(objects);
    return o;
}

}  // namespace pelox::host::output
