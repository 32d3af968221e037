// JSON: every object of the document, in document order, with its folder
// path, names, template and template variables, columns with their types,
// raw cell values (special missing values as their codes ".", "._", ".A"),
// and matrix layers as full grids.  This is the form tests read.
#include "host/output/render.h"
#include "host/output/template_rules.h"

namespace pelox::host::output {

namespace {

using nlohmann::json;

json double_json(double x) {
    const std::string code = missing_code(x);
    if (!code.empty()) return code;
    return x;
}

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

json vars_json(const std::vector<TemplateVar>& vars) {
    json o = json::object();
    for (const TemplateVar& v : vars) o[v.name] = value_json(v.value);
    return o;
}

json table_json(const Table& t) {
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
    for (const auto& row : t.rows) {
        json r = json::array();
        for (const Value& v : row) r.push_back(value_json(v));
        rows.push_back(std::move(r));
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
            const size_t k =
                static_cast<size_t>(i) * static_cast<size_t>(l.cols) + static_cast<size_t>(j);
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
    if (l.option_393 != 0) o["option_393"] = l.option_393;
    return o;
}

json matrix_json(const Matrix& m) {
    const OutputView view = matrix_view(m);
    json layers = json::array();
    for (const Layer& l : m.layers) layers.push_back(layer_json(l));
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

json node_json(const Node& n, const std::vector<std::string>& path) {
    json o;
    switch (n.kind) {
        case NodeKind::Folder: {
            const auto& f = static_cast<const Folder&>(n);
            o = {{"type", "folder"}, {"name", f.name}, {"label", f.label}, {"mode", f.mode}};
            break;
        }
        case NodeKind::Table:
            o = table_json(static_cast<const Table&>(n));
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
    o["id"] = n.id;
    o["path"] = path;
    o["titles"] = n.titles;
    return o;
}

}  // namespace

json render_json(const Document& doc) {
    json objects = json::array();
    std::vector<std::string> path;
    walk(
        doc.root,
        [&](const Node& n, int, const std::vector<std::string>& p) {
            objects.push_back(node_json(n, p));
        },
        path);
    json o = {{"step", doc.step}, {"manager_flag", doc.manager_flag}};
    o["objects"] = std::move(objects);
    return o;
}

}  // namespace pelox::host::output
