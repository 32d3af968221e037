// The output document of one step: a tree of folders holding tables, data
// objects, matrices with layers, label/value factoids, text lines, breaks
// and graphs.  Everything here is a copy made at the moment of the call; the
// renderers read only this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelox::host::output {

// A typed value: a cell, a template variable, a BY value.  Doubles keep their
// bits, so the special missing values survive until rendering.
struct Value {
    enum class Kind { None, Int, Double, Bool, Text };
    Kind kind = Kind::None;
    int64_t i = 0;
    double d = 0.0;
    std::string s;

    static Value of_int(int64_t v) {
        Value x;
        x.kind = Kind::Int;
        x.i = v;
        return x;
    }
    static Value of_double(double v) {
        Value x;
        x.kind = Kind::Double;
        x.d = v;
        return x;
    }
    static Value of_bool(bool v) {
        Value x;
        x.kind = Kind::Bool;
        x.i = v ? 1 : 0;
        return x;
    }
    static Value of_text(std::string v) {
        Value x;
        x.kind = Kind::Text;
        x.s = std::move(v);
        return x;
    }
    // True for a Bool or Int that is nonzero and a nonempty text.
    bool truthy() const;
};

// The missing-value code of x: "" for a number, "." (ordinary), "._" or
// ".A" .. ".Z".  Any other NaN or infinity counts as ordinary missing.
std::string missing_code(double x);
// How a listing shows a missing value: "." ordinary, "" for ._, the letter for .A-.Z.
std::string missing_display(double x);

struct TemplateVar {
    std::string name;
    Value value;
};
// The value of the named variable (exact name), or null.
const Value* find_var(const std::vector<TemplateVar>& vars, std::string_view name);

enum class NodeKind { Folder, Table, Matrix, Factoid, Text, Break, Graph };
const char* node_kind_name(NodeKind k);

struct Node {
    explicit Node(NodeKind k) : kind(k) {}
    virtual ~Node() = default;
    NodeKind kind;
    int id = 0;                       // unique within the document, in creation order
    std::vector<std::string> titles;  // title lines in effect when the node was placed
    std::string by_line;              // the BY group it belongs to ("g=2"), or empty
};

struct Folder : Node {
    Folder() : Node(NodeKind::Folder) {}
    std::string name;
    std::string label;
    int mode = 0;
    bool open = true;
    std::vector<std::unique_ptr<Node>> children;
};

// Column types, coded like the attribute types.
enum ColumnType : int {
    COL_CHAR = 1,
    COL_INT = 3,
    COL_INT4 = 4,
    COL_DOUBLE = 5,
    COL_CHARS = 6,
    COL_BOOL = 13,
    COL_COUNTED = 20,
    COL_TEXT = 66,
};
const char* column_type_name(int type);
bool is_numeric_column(int type);

struct Column {
    std::string name;
    std::string label;
    std::string template_column;
    int type = COL_DOUBLE;
    int display_width = 0;
    int width = 0;  // storage width of a character column, format width of a number
    int option_337 = 0;
    std::vector<TemplateVar> vars;
    const void* cell = nullptr;  // the caller's cell; read at every row, never rendered
};

struct Table : Node {
    Table() : Node(NodeKind::Table) {}
    std::string name;
    std::string label;
    std::string template_name;
    std::string description;
    std::vector<TemplateVar> vars;
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    bool data_object = false;  // made inside a data-object scope: kept, not printed
    bool columns_ended = false;
    bool rows_ended = false;
    bool bound = false;
    bool placed = false;
    bool referable = false;  // in Document::data_objects: a graph may name it
};

struct Layer {
    std::string id;     // "" for the value layer
    std::string shape;  // as sent
    bool text = false;
    int rows = 0;
    int cols = 0;
    int text_width = 0;
    int option_393 = 0;
    std::vector<double> values;      // rows x cols, expanded from the shape
    std::vector<std::string> texts;  // rows x cols, trailing blanks removed
};

struct Matrix : Node {
    Matrix() : Node(NodeKind::Matrix) {}
    std::string name;
    std::string label;
    std::string template_name;
    int field_width = 0;
    std::string by_name;
    Value by_value;
    std::vector<TemplateVar> vars;
    std::vector<std::string> row_labels;
    std::vector<std::string> col_labels;
    std::vector<std::string> row_labels2;
    std::vector<Layer> layers;
    bool placed = false;
};

struct FactoidEntry {
    std::string label;
    double value = 0.0;
    int width = 10;
    int decimals = 4;
};

struct Factoid : Node {
    Factoid() : Node(NodeKind::Factoid) {}
    std::string name;
    std::string label;
    std::string template_name;
    std::vector<FactoidEntry> entries;
    bool placed = false;
};

struct TextLine : Node {
    TextLine() : Node(NodeKind::Text) {}
    std::string text;
    std::string name;
    char justify = 'l';
    int option_371 = 0;
    // Print lines: kept as laid out, one line per '\n'.
    bool preformatted = false;
    // A text of pelox's own lines (a note made of several messages): each
    // a line of the listing, and `text` all of them joined by '\n'.  A line
    // break or other control inside one of them (from a label) stays
    // escaped as in any text.  Empty for a text of one line.
    std::vector<std::string> lines;
};

struct Break : Node {
    Break() : Node(NodeKind::Break) {}
};

struct DataRef {
    int id = 0;        // the data object's node id
    std::string name;  // its table name
};

struct Graph : Node {
    Graph() : Node(NodeKind::Graph) {}
    std::string name;
    std::string label;
    std::string description;
    std::string template_name;
    std::vector<TemplateVar> vars;
    std::vector<DataRef> data_refs;
};

struct Document {
    int step = 0;
    Folder root;
    int next_id = 1;
    int manager_flag = 0;
    // The data objects bound in this document, by node id (owned by the tree
    // once placed, by their host object before).
    std::vector<const Table*> data_objects;
    const Table* data_object(int id) const;
};

// Calls the renderer's member for the node's kind: folder(f, depth),
// table, matrix, factoid, text, page_break() and graph.
template <class R>
void render_node(R& r, const Node& n, int depth) {
    switch (n.kind) {
        case NodeKind::Folder:
            r.folder(static_cast<const Folder&>(n), depth);
            break;
        case NodeKind::Table:
            r.table(static_cast<const Table&>(n));
            break;
        case NodeKind::Matrix:
            r.matrix(static_cast<const Matrix&>(n));
            break;
        case NodeKind::Factoid:
            r.factoid(static_cast<const Factoid&>(n));
            break;
        case NodeKind::Text:
            r.text(static_cast<const TextLine&>(n));
            break;
        case NodeKind::Break:
            r.page_break();
            break;
        case NodeKind::Graph:
            r.graph(static_cast<const Graph&>(n));
            break;
    }
}

// Calls f(node, depth, path) for each of the nodes that `keep` keeps and
// everything below them, in document order; path holds the names of the
// enclosing folders.  A node left out is left out with what it holds.
template <class F, class K>
void walk_kept_nodes(const std::vector<std::unique_ptr<Node>>& nodes, F&& f, K&& keep,
                     std::vector<std::string>& path, int depth = 0) {
    for (const auto& child : nodes) {
        if (!keep(*child)) continue;
        f(*child, depth, path);
        if (child->kind == NodeKind::Folder) {
            const auto& sub = static_cast<const Folder&>(*child);
            path.push_back(sub.name);
            walk_kept_nodes(sub.children, f, keep, path, depth + 1);
            path.pop_back();
        }
    }
}

// The same for every node.
template <class F>
void walk_nodes(const std::vector<std::unique_ptr<Node>>& nodes, F&& f,
                std::vector<std::string>& path, int depth = 0) {
    walk_kept_nodes(
        nodes, f, [](const Node&) { return true; }, path, depth);
}

// The same for everything a folder holds.
template <class F>
void walk(const Folder& folder, F&& f, std::vector<std::string>& path, int depth = 0) {
    walk_nodes(folder.children, f, path, depth);
}

// Whether a folder holds anything but page breaks, at any depth: the data
// objects kept for graphs count, since the JSON carries them.  A folder
// without (its phase had nothing to give) has no object in the JSON.
bool folder_holds_output(const Folder& f);
// Whether it holds anything that a listing or page prints: the data objects
// kept for graphs are not printed.  A folder without gets no heading.
bool folder_prints_something(const Folder& f);

// walk_nodes, leaving out the folders that hold nothing, with their breaks.
template <class F>
void walk_output_nodes(const std::vector<std::unique_ptr<Node>>& nodes, F&& f,
                       std::vector<std::string>& path, int depth = 0) {
    walk_kept_nodes(
        nodes, f,
        [](const Node& n) {
            return n.kind != NodeKind::Folder || folder_holds_output(static_cast<const Folder&>(n));
        },
        path, depth);
}

// Formats a double for a listing cell: missing values by their display code,
// numbers with the given decimals (or a general form when very large or small).
std::string format_number(double x, int decimals = 4);
void append_number(std::string& out, double x, int decimals = 4);
// The text of a cell for a listing (not escaped).
std::string cell_display(const Value& v, int column_type);
void append_cell_display(std::string& out, const Value& v, int column_type);
// Removes trailing blanks (and NULs).
std::string rtrim(std::string_view s);
// The length of s without its trailing blanks and NULs.
size_t trimmed_size(std::string_view s);

// What the listing and HTML show of a matrix: cell (i, j) of a layer (its
// text, or its number formatted; empty outside the layer), the BY value
// beside the BY variable's name, and with more than one layer the footnote
// that names the layers in each cell's order (else empty).
std::string layer_cell_text(const Layer& l, int i, int j);
std::string by_value_text(const Matrix& m);
std::string layer_order_note(const std::vector<const Layer*>& layers);

}  // namespace pelox::host::output
