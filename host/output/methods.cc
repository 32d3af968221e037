// The methods of the output classes.  Every handler copies what it needs out
// of the caller's attributes and buffers at once: callers reuse them.
#include "host/output/methods.h"

#include <bit>
#include <cstring>

#include "host/missing_values.h"
#include "host/output/matrix_shape.h"
#include "host/step/host.h"

namespace pelox::host::output {

namespace {

// Guards against garbage sizes in attributes.
constexpr int kMaxLabelWidth = 4096;
constexpr int kMaxCellWidth = 32767;
// What a results table usually holds: room for it is made at its first
// column and first row, rather than a move of everything at each doubling
// from one (seven columns stay one small allocation).
constexpr size_t kUsualTableColumns = 7;
constexpr size_t kUsualTableRows = 32;

// The attribute types manager_write_text takes as a line of text. It refuses the message if the
// first OUTATTR_TEXT has another type, and skips later ones that do.
bool is_text_type(uint16_t t) {
    return t == OUTTYPE_TEXT || t == OUTTYPE_COUNTED || t == OUTTYPE_CHARS || t == OUTTYPE_CHAR;
}

// Answers the caller by writing into its own attribute. The handle is the address of the object's
// base member, which the caller sends back in later messages.
void set_handle_out(OUTATTR* a, HostObject* obj) { a->v.p = &obj->base; }

// The HANDLE_OUT attribute every creating message carries.
OUTATTR* handle_out(Call& c) {
    // An attribute of the right key but another type counts as absent, so no handler writes a
    // pointer into a value the caller declared as something else.
    OUTATTR* a = c.attrs.find(OUTATTR_HANDLE_OUT);
    return a != nullptr && a->type == OUTTYPE_HANDLE ? a : nullptr;
}

std::string default_template(const std::string& name) { return "Vetr.Pelox." + name; }

// Reads n fixed-width labels.
std::vector<std::string> read_labels(const void* p, int width, int n) {
    std::vector<std::string> out;
    // A missing buffer or a width or count that is not positive gives no labels, not an error.
    if (p == nullptr || width <= 0 || n <= 0) return out;
    // The labels lie back to back without terminators: with width 8, label 2 is bytes 16 to 23.
    // Trailing padding is cut from each.
    const char* base = static_cast<const char*>(p);
    for (int k = 0; k < n; ++k)
        out.push_back(rtrim(std::string_view(base + static_cast<size_t>(k) * width, width)));
    return out;
}

// Tells replace_vars whether it may take a list over whole. It compares each pair, so its cost
// grows with the square of the list's length.
bool has_repeated_name(const std::vector<TemplateVar>& vars) {
    for (size_t i = 0; i < vars.size(); ++i) {
        for (size_t j = i + 1; j < vars.size(); ++j) {
            if (vars[i].name == vars[j].name) return true;
        }
    }
    return false;
}

// Sets the variables' values in `into`, a variable of a new name joining at
// the end (a name given twice keeps its first place and its last value).
void replace_vars(std::vector<TemplateVar>& into, std::vector<TemplateVar> vars) {
    // The list can be taken over unmerged only when there is nothing to merge with and no name
    // repeats within it; otherwise duplicates would survive.
    if (into.empty() && !has_repeated_name(vars)) {
        into = std::move(vars);
        return;
    }
    into.reserve(into.size() + vars.size());
    for (TemplateVar& v : vars) {
        bool found = false;
        // The search also covers variables that joined earlier in this call. With A=1 present, the
        // list B=2, A=3, B=4 leaves A=3, B=4.
        for (TemplateVar& w : into) {
            if (w.name == v.name) {
                w.value = v.value;
                found = true;
            }
        }
        if (!found) into.push_back(std::move(v));
    }
}

// ---------------------------------------------------------------------------
// Root and manager: new objects.

int32_t check_service(Call& c) {
    // The common check of both creating handlers. Once it has passed, handle_out is known to find
    // its attribute, which is why they use its result without testing it again. Failures are
    // negative codes.
    const OUTATTR* s = c.attrs.find(OUTATTR_SERVICE);
    if (s == nullptr || attr_text(*s) != "rvd")
        return c.fail(OUT_E_BAD_ATTR, "OUTATTR_SERVICE must be \"rvd\"");
    if (handle_out(c) == nullptr) return c.fail(OUT_E_BAD_ATTR, "no OUTATTR_HANDLE_OUT (type 12)");
    return OUT_OK;
}

int32_t root_new_object(Call& c) {
    if (int32_t st = check_service(c); st < 0) return st;
    const std::string kind = c.attrs.text(OUTATTR_OBJECT_KIND);
    if (kind != "manager")
        return c.fail(OUT_E_BAD_ATTR, "the root makes only a \"manager\", not \"" + kind + "\"");
    // The session starts after the checks, so a refused request leaves no session begun. It has to
    // exist before the manager, which it makes and records.
    Session& s = c.sys.begin_session();
    HostObject* m = s.make_object(ObjKind::Manager);
    s.manager = m;
    set_handle_out(handle_out(c), m);
    return OUT_OK;
}

int32_t manager_new_object(Call& c) {
    if (int32_t st = check_service(c); st < 0) return st;
    Session& s = c.session();
    Document& doc = s.doc();
    // Each kind follows the same steps: the output is made, a host object is created for it,
    // ownership goes into that object's state, and an id is drawn from the document's single
    // counter. An unknown kind fails before an id is drawn.
    const std::string kind = c.attrs.text(OUTATTR_OBJECT_KIND);
    std::string name = c.attrs.text(OUTATTR_NAME);
    std::string label = c.attrs.text(OUTATTR_LABEL);
    std::string templ = c.attrs.text(OUTATTR_TEMPLATE);
    HostObject* obj = nullptr;
    if (kind == "data") {
        auto table = std::make_unique<Table>();
        obj = s.make_object(ObjKind::Table, table.get());
        obj->state->table = std::move(table);
        // The state has two pointers to the output. The owning one is emptied when the output
        // moves into the document; this plain one keeps its value, because moving a unique_ptr
        // does not move the object. Later messages can thus still reach a table that was already
        // rendered.
        obj->state->table_ref = obj->state->table.get();
        Table& t = *obj->state->table;
        t.id = doc.next_id++;
        t.name = std::move(name);
        t.label = std::move(label);
        t.template_name = std::move(templ);
        // The scope counts at the moment of creation: a table made before manager_data_scope opens
        // it is not marked by it.
        t.data_object = s.data_scope;
    } else if (kind == "matrix") {
        auto matrix = std::make_unique<Matrix>();
        obj = s.make_object(ObjKind::Matrix, matrix.get());
        obj->state->matrix = std::move(matrix);
        obj->state->matrix_ref = obj->state->matrix.get();
        Matrix& m = *obj->state->matrix;
        m.id = doc.next_id++;
        m.name = std::move(name);
        m.label = std::move(label);
        m.template_name = std::move(templ);
    } else if (kind == "factoid") {
        auto factoid = std::make_unique<Factoid>();
        obj = s.make_object(ObjKind::Factoid, factoid.get());
        obj->state->factoid = std::move(factoid);
        obj->state->factoid_ref = obj->state->factoid.get();
        Factoid& f = *obj->state->factoid;
        f.id = doc.next_id++;
        // The default template needs the name, so this line must come before the name is moved
        // away. Tables and matrices may keep an empty template for now: theirs is filled in when
        // they are bound or emitted.
        f.template_name = templ.empty() ? default_template(name) : std::move(templ);
        f.name = std::move(name);
        f.label = std::move(label);
    } else {
        return c.fail(OUT_E_BAD_ATTR,
                      "unknown object kind \"" + kind + "\" (data, matrix, factoid)");
    }
    set_handle_out(handle_out(c), obj);
    return OUT_OK;
}

// ---------------------------------------------------------------------------
// Manager: folders, text, breaks, titles, flags, scopes.

int32_t manager_open_folder(Call& c) {
    // The receiving attribute is checked first, since a folder opened without a handle to return
    // could not be closed by the caller.
    OUTATTR* out = handle_out(c);
    if (out == nullptr) return c.fail(OUT_E_BAD_ATTR, "no OUTATTR_HANDLE_OUT (type 12)");
    auto f = std::make_unique<Folder>();
    f->name = c.attrs.text(OUTATTR_NAME);
    f->label = c.attrs.text(OUTATTR_LABEL);
    // Without the attribute the folder keeps the mode it was constructed with, which need not
    // equal a mode sent as false.
    if (const OUTATTR* m = c.attrs.find(OUTATTR_FOLDER_MODE)) f->mode = attr_bool(*m) ? 1 : 0;
    Session& s = c.session();
    HostObject* obj = s.make_object(ObjKind::Folder, f.get());
    // The session takes the folder over and ties it to obj; releasing that object later is what
    // closes the folder.
    s.open_folder(obj, std::move(f));
    set_handle_out(out, obj);
    return OUT_OK;
}

int32_t manager_write_text(Call& c) {
    const OUTATTR* t = c.attrs.find(OUTATTR_TEXT);
    if (t == nullptr || !is_text_type(t->type)) return c.fail(OUT_E_BAD_ATTR, "no OUTATTR_TEXT");
    auto line = std::make_unique<TextLine>();
    line->id = c.session().doc().next_id++;
    line->text = attr_text(*t);
    // Several texts are the lines of one text.
    for (int k = 0; k < c.attrs.size(); ++k) {
        const OUTATTR& a = c.attrs[k];
        if (a.key == OUTATTR_TEXT && is_text_type(a.type)) line->lines.push_back(attr_text(a));
    }
    // Two texts "a" and "b" give the lines a and b and the text "a\nb", the last newline being
    // removed. A single text is kept in text alone, so a filled lines list means at least two
    // lines.
    if (line->lines.size() > 1) {
        line->text.clear();
        for (const std::string& l : line->lines) (line->text += l) += '\n';
        line->text.pop_back();
    } else {
        line->lines.clear();
    }
    line->name = c.attrs.text(OUTATTR_NAME);
    line->option_371 = static_cast<int>(c.attrs.integer(OUTATTR_OPTION_371));
    if (const OUTATTR* j = c.attrs.find(OUTATTR_JUSTIFY)) {
        const char ch = static_cast<char>(attr_int(*j));
        // A letter other than c or r, in either case, means left. Without the attribute the line
        // keeps its initial justification.
        line->justify = (ch == 'c' || ch == 'C') ? 'c' : (ch == 'r' || ch == 'R') ? 'r' : 'l';
    }
    c.session().place(std::move(line));
    return OUT_OK;
}

int32_t manager_break(Call& c) {
    auto b = std::make_unique<Break>();
    b->id = c.session().doc().next_id++;
    c.session().place(std::move(b));
    return OUT_OK;
}

// Titles and the BY line are state of the session, not elements of the document: nothing is placed
// and no id is used. A refused kind leaves all of them as they were.
int32_t manager_set_title(Call& c) {
    const int kind = static_cast<int>(c.attrs.integer(OUTATTR_LINE_KIND));
    const OUTATTR* t = c.attrs.find(OUTATTR_TEXT);
    if (t == nullptr) return c.fail(OUT_E_BAD_ATTR, "no OUTATTR_TEXT");
    Session& s = c.session();
    if (kind == 1) {
        // A new main title ends the subtitle under the old one.
        s.titles[0] = attr_text(*t);
        s.titles[1].clear();
    } else if (kind == 2) {
        s.titles[1] = attr_text(*t);
    } else if (kind == 3) {
        // The BY line: which BY group the output that follows belongs to
        // (an empty text ends it).
        s.by_line = attr_text(*t);
    } else {
        return c.fail(OUT_E_BAD_ATTR,
                      "OUTATTR_LINE_KIND must be 1, 2 or 3, not " + std::to_string(kind));
    }
    return OUT_OK;
}

int32_t manager_set_flag(Call& c) {
    const OUTATTR* f = c.attrs.find(OUTATTR_MANAGER_FLAG);
    if (f == nullptr) return c.fail(OUT_E_BAD_ATTR, "no OUTATTR_MANAGER_FLAG");
    c.session().doc().manager_flag = static_cast<int>(attr_int(*f));
    return OUT_OK;
}

// One message both opens and closes the scope: an empty attribute list closes it, and the type
// "DS" opens it. A wrong type leaves the current state unchanged.
int32_t manager_data_scope(Call& c) {
    Session& s = c.session();
    if (c.attrs.size() == 0) {
        s.data_scope = false;
        return OUT_OK;
    }
    const OUTATTR* t = c.attrs.find(OUTATTR_DATA_OBJECT_TYPE);
    if (t == nullptr || attr_text(*t) != "DS")
        return c.fail(OUT_E_BAD_ATTR, "OUTATTR_DATA_OBJECT_TYPE must be \"DS\"");
    s.data_scope = true;
    return OUT_OK;
}

// ---------------------------------------------------------------------------
// Data tables.

// The attributes a column message may carry, each the first one of its key
// (as Attrs::find gives it), read in one pass: every column of every table
// comes through here.
struct ColumnAttrs {
    // These point into the caller's attribute list and so hold for the current message only;
    // table_add_column copies what has to last.
    const OUTATTR* type = nullptr;
    const OUTATTR* name = nullptr;
    const OUTATTR* label = nullptr;
    const OUTATTR* templ = nullptr;
    const OUTATTR* display_width = nullptr;
    const OUTATTR* width = nullptr;
    const OUTATTR* option_337 = nullptr;
    const OUTATTR* cell = nullptr;
    // Records just that variables were sent, so that table_add_column collects them for the
    // columns that have some.
    bool vars = false;

    explicit ColumnAttrs(const Attrs& attrs) {
        for (int i = 0; i < attrs.size(); ++i) {
            const OUTATTR& a = attrs[i];
            switch (a.key) {
                case OUTATTR_COLUMN_TYPE:
                    first(type, a);
                    break;
                case OUTATTR_NAME:
                    first(name, a);
                    break;
                case OUTATTR_LABEL:
                    first(label, a);
                    break;
                case OUTATTR_TEMPLATE:
                    first(templ, a);
                    break;
                case OUTATTR_DISPLAY_WIDTH:
                    first(display_width, a);
                    break;
                case OUTATTR_WIDTH:
                    first(width, a);
                    break;
                case OUTATTR_OPTION_337:
                    first(option_337, a);
                    break;
                case OUTATTR_CELL:
                    first(cell, a);
                    break;
                case OUTATTR_VAR_NAME:
                    vars = true;
                    break;
                default:
                    break;
            }
        }
    }
    // The slot is a reference to one of the pointers above. A later attribute with the same key
    // finds it filled and is ignored.
    static void first(const OUTATTR*& slot, const OUTATTR& a) {
        if (slot == nullptr) slot = &a;
    }
    static int integer(const OUTATTR* a) {
        return a == nullptr ? 0 : static_cast<int>(attr_int(*a));
    }
    static std::string text(const OUTATTR* a) {
        return a == nullptr ? std::string() : attr_text(*a);
    }
};

int32_t table_add_column(Call& c) {
    Table& t = *c.state().table_ref;
    // The columns are closed by OUT_END_COLUMNS, by the first row or by binding. A later column
    // would leave earlier rows with fewer values than the table has columns.
    if (t.columns_ended) return c.fail(OUT_E_STATE, "a column after OUT_END_COLUMNS");
    const ColumnAttrs a(c.attrs);
    if (a.type == nullptr) return c.fail(OUT_E_BAD_ATTR, "no OUTATTR_COLUMN_TYPE");
    const int type = static_cast<int>(attr_int(*a.type));
    // Every type let through here has a case in read_cell. A new column type must be added in both
    // places, or its cells would stay empty.
    switch (type) {
        case COL_CHAR:
        case COL_INT:
        case COL_INT4:
        case COL_DOUBLE:
        case COL_CHARS:
        case COL_BOOL:
        case COL_COUNTED:
        case COL_TEXT:
            break;
        default:
            return c.fail(OUT_E_BAD_ATTR, "column type " + std::to_string(type) +
                                              " is not 1, 3, 4, 5, 6, 13, 20 or 66");
    }
    std::string name = ColumnAttrs::text(a.name);
    if (name.empty()) return c.fail(OUT_E_BAD_ATTR, "a column without OUTATTR_NAME");
    const int display_width = ColumnAttrs::integer(a.display_width);
    int width = ColumnAttrs::integer(a.width);
    // A fixed-width cell has no terminator, so its width is what limits the read. Without a usable
    // width the display width serves: width 0 with display width 12 reads 12 bytes.
    if (type == COL_CHARS) {
        if (width <= 0) width = display_width;
        if (width <= 0 || width > kMaxCellWidth) {
            return c.fail(OUT_E_BAD_ATTR,
                          "character column " + name + " needs an OUTATTR_WIDTH of 1 to 32767");
        }
    }
    if (a.cell == nullptr || attr_pointer(*a.cell) == nullptr) {
        return c.fail(OUT_E_BAD_ATTR, "column " + name + " has no OUTATTR_CELL");
    }
    if (t.columns.empty()) t.columns.reserve(kUsualTableColumns);
    // The column joins after the last check, so a refused message leaves the table unchanged. The
    // name moves in here because the error texts above still needed it.
    Column& col = t.columns.emplace_back();
    col.type = type;
    col.name = std::move(name);
    col.label = ColumnAttrs::text(a.label);
    col.template_column = ColumnAttrs::text(a.templ);
    if (a.vars) col.vars = c.attrs.template_vars();
    col.display_width = display_width;
    col.width = width;
    col.option_337 = ColumnAttrs::integer(a.option_337);
    // The address is kept, not the value. table_add_row reads through it for each row, so the
    // caller's variable must stay alive while rows are added and is refilled between them.
    col.cell = attr_pointer(*a.cell);
    return OUT_OK;
}

int32_t table_set_var(Call& c) {
    replace_vars(c.state().table_ref->vars, c.attrs.template_vars());
    return OUT_OK;
}

int32_t table_end_columns(Call& c) {
    c.state().table_ref->columns_ended = true;
    return OUT_OK;
}

// Reads the caller's cell of a column into v (a new, empty value).
void read_cell(const Column& col, Value& v) {
    // The numbers and pointers below are copied with memcpy, which works at whatever alignment the
    // caller's cell has.
    const auto* p = static_cast<const unsigned char*>(col.cell);
    switch (col.type) {
        case COL_CHAR: {
            const char ch = static_cast<char>(p[0]);
            v.kind = Value::Kind::Text;
            // A blank or a zero byte means an empty text; v.s is left alone, which is why v must
            // come in new.
            if (ch != ' ' && ch != '\0') v.s.assign(1, ch);
            return;
        }
        case COL_INT:
        case COL_INT4: {
            int32_t i;
            std::memcpy(&i, p, sizeof i);
            v.kind = Value::Kind::Int;
            v.i = i;
            return;
        }
        case COL_DOUBLE:
            v.kind = Value::Kind::Double;
            std::memcpy(&v.d, p, sizeof v.d);
            return;
        case COL_BOOL:
            v.kind = Value::Kind::Bool;
            v.i = p[0] != 0 ? 1 : 0;
            return;
        case COL_CHARS: {
            // The view spans the full width whatever the bytes are, and the trimmed size then
            // drops the padding at its end.
            const std::string_view text(reinterpret_cast<const char*>(p),
                                        static_cast<size_t>(col.width));
            v.kind = Value::Kind::Text;
            v.s.assign(text.substr(0, trimmed_size(text)));
            return;
        }
        // The cell is a small record: a 16-bit length at byte 2 and the text's address at byte 8.
        // The length, not a terminator, ends the text, and a null address gives an empty one.
        case COL_COUNTED: {
            uint16_t n;
            const char* text;
            std::memcpy(&n, p + 2, sizeof n);
            std::memcpy(&text, p + 8, sizeof text);
            v.kind = Value::Kind::Text;
            if (text != nullptr) v.s.assign(text, n);
            return;
        }
        // Here the cell holds a pointer to a host text. Its content is copied, so the caller may
        // point the cell elsewhere for the next row.
        case COL_TEXT: {
            const HostText* text;
            std::memcpy(&text, p, sizeof text);
            v.kind = Value::Kind::Text;
            if (text != nullptr) v.s = text->text;
            return;
        }
        default:
            return;
    }
}

int32_t table_add_row(Call& c) {
    Table& t = *c.state().table_ref;
    if (t.rows_ended) return c.fail(OUT_E_STATE, "a row after OUT_END_ROWS");
    if (t.columns.empty()) return c.fail(OUT_E_STATE, "a row of a table without columns");
    // The first row closes the columns, so each row has one value per column, in the same order.
    t.columns_ended = true;
    // The row is made in place, each cell read straight into its value.
    if (t.rows.empty()) t.rows.reserve(kUsualTableRows);
    // The row starts with one empty value per column, as read_cell requires. The reference is
    // valid until the next row is added, when the rows may move.
    std::vector<Value>& row = t.rows.emplace_back(t.columns.size());
    for (size_t k = 0; k < t.columns.size(); ++k) read_cell(t.columns[k], row[k]);
    return OUT_OK;
}

// A table is just marked here and joins the document when it is rendered. For a factoid, the move
// empties the owning pointer, so a second end of rows does nothing and factoid_add_entry refuses
// further entries.
int32_t rows_end(Call& c) {
    if (c.obj.kind == ObjKind::Table) {
        c.state().table_ref->rows_ended = true;
        return OUT_OK;
    }
    // A factoid is complete: it joins the document here.
    if (c.state().factoid != nullptr) {
        c.state().factoid->placed = true;
        c.session().place(std::move(c.state().factoid));
    }
    return OUT_OK;
}

int32_t manager_bind(Call& c) {
    Session& s = c.session();
    OUTATTR* out = c.attrs.positional(0);
    if (out == nullptr || out->type != OUTTYPE_HANDLE) {
        return c.fail(OUT_E_BAD_ATTR,
                      "the first positional attribute must receive the bound output (type 12)");
    }
    const void* handle = nullptr;
    // The table may come by position or by key; when both are sent, the key OUTATTR_DATA_OBJECT
    // wins. Whichever it is must resolve to a live table.
    if (const OUTATTR* table = c.attrs.positional(1)) handle = attr_pointer(*table);
    if (const OUTATTR* d = c.attrs.find(OUTATTR_DATA_OBJECT)) handle = attr_pointer(*d);
    HostObject* tobj = s.resolve(handle, ObjKind::Table);
    if (tobj == nullptr) return c.fail(OUT_E_BAD_OBJECT, "no live data table to bind");
    Table& t = *tobj->state->table_ref;
    if (t.bound) return c.fail(OUT_E_STATE, "table " + t.name + " is already bound");
    t.columns_ended = true;
    t.bound = true;
    // Binding adds to what the table has: variables are merged by name, and the description and
    // template keep their present values unless new ones are sent. The default template comes
    // after that, as the last resort.
    replace_vars(t.vars, c.attrs.template_vars());
    t.description = c.attrs.text(OUTATTR_DESCRIPTION, t.description);
    t.template_name = c.attrs.text(OUTATTR_TEMPLATE, t.template_name);
    if (t.template_name.empty()) t.template_name = default_template(t.name);
    if (c.attrs.has(OUTATTR_DATA_OBJECT)) t.data_object = true;
    if (const OUTATTR* r = c.attrs.find(OUTATTR_DATA_REF_OUT)) {
        auto* ref = static_cast<OUTDATAREF*>(const_cast<void*>(attr_pointer(*r)));
        if (ref == nullptr) return c.fail(OUT_E_BAD_ATTR, "OUTATTR_DATA_REF_OUT without a pointer");
        *ref = OUTDATAREF{kOutDataRefMagic, s.doc().step, t.id, 0, &t};
        t.referable = true;
        s.doc().data_objects.push_back(&t);
    }
    HostObject* bound = s.make_object(ObjKind::Bound);
    // The link runs both ways: rendering gets from the bound output to its table, and the table
    // knows the output it is bound to.
    bound->state->bound_table = tobj;
    tobj->state->bound = bound;
    set_handle_out(out, bound);
    return OUT_OK;
}

int32_t manager_render(Call& c) {
    Session& s = c.session();
    const OUTATTR* pos = c.attrs.positional(0);
    if (pos == nullptr) return c.fail(OUT_E_BAD_ATTR, "no positional bound output");
    HostObject* bound = s.resolve(attr_pointer(*pos), ObjKind::Bound);
    if (bound == nullptr)
        return c.fail(OUT_E_BAD_OBJECT, "the positional handle is not a bound output");
    HostObject* tobj = bound->state->bound_table;
    // The owning pointer is empty once the table has been placed, so rendering the same output
    // again succeeds and adds no second copy. The placed mark is set first, while the state still
    // owns the table.
    if (tobj->state->table != nullptr) {
        tobj->state->table->placed = true;
        s.place(std::move(tobj->state->table));
    }
    return OUT_OK;
}

// ---------------------------------------------------------------------------
// Matrices.

// Reads the data of one layer (numeric or text) with its sizes and shape.
int32_t read_layer(Call& c, int default_rows, int default_cols, Layer* layer) {
    // The sizes default to what the caller of this function passes: the first layer's size for a
    // further layer, otherwise 0 x 0.
    layer->rows = static_cast<int>(c.attrs.integer(OUTATTR_NROWS, default_rows));
    layer->cols = static_cast<int>(c.attrs.integer(OUTATTR_NCOLS, default_cols));
    layer->id = c.attrs.text(OUTATTR_LAYER_ID);
    layer->shape = c.attrs.text(OUTATTR_MATRIX_SHAPE);
    layer->option_393 = static_cast<int>(c.attrs.integer(OUTATTR_OPTION_393));
    // The product is formed in 64 bits, since two large int sizes could overflow 32. Negative
    // sizes are refused before the casts to size_t below.
    if (layer->rows < 0 || layer->cols < 0 ||
        static_cast<int64_t>(layer->rows) * layer->cols > kMaxMatrixCells) {
        return c.fail(OUT_E_BAD_ATTR, "matrix size " + std::to_string(layer->rows) + " x " +
                                          std::to_string(layer->cols));
    }
    const size_t cells = static_cast<size_t>(layer->rows) * static_cast<size_t>(layer->cols);
    // A text layer takes precedence: when both kinds of data are sent, the numbers are not read.
    // Its shape code is kept as sent but not checked.
    if (const OUTATTR* t = c.attrs.find(OUTATTR_MATRIX_TEXT)) {
        layer->text = true;
        layer->text_width = static_cast<int>(c.attrs.integer(OUTATTR_MATRIX_TEXT_WIDTH));
        const char* p = static_cast<const char*>(attr_pointer(*t));
        if (layer->text_width <= 0 || layer->text_width > kMaxCellWidth) {
            return c.fail(OUT_E_BAD_ATTR,
                          "a text layer needs OUTATTR_MATRIX_TEXT_WIDTH of 1 to 32767");
        }
        // Each cell exists even when the text pointer is null; the loop is then skipped and the
        // texts stay empty. In a 2 x 3 grid of width 8, cell (1, 0) is k = 3 and starts at byte
        // 24.
        layer->texts.assign(cells, std::string());
        // Text layers always hold the full grid, row by row.
        for (size_t k = 0; p != nullptr && k < cells; ++k) {
            layer->texts[k] = rtrim(std::string_view(p + k * layer->text_width, layer->text_width));
        }
        return OUT_OK;
    }
    const OUTATTR* d = c.attrs.find(OUTATTR_MATRIX_DATA);
    if (d == nullptr)
        return c.fail(OUT_E_BAD_ATTR, "a layer without OUTATTR_MATRIX_DATA or OUTATTR_MATRIX_TEXT");
    Shape shape;
    // The default is stored in the layer too, so a numeric layer that was accepted has a shape
    // code.
    if (layer->shape.empty()) layer->shape = "rf";
    if (!parse_shape(layer->shape, &shape))
        return c.fail(OUT_E_BAD_ATTR, "unknown matrix shape \"" + layer->shape + "\"");
    const double* data = static_cast<const double*>(attr_pointer(*d));
    // A null pointer is accepted for a layer without cells, where nothing is read.
    if (data == nullptr && cells > 0)
        return c.fail(OUT_E_BAD_ATTR, "OUTATTR_MATRIX_DATA without data");
    // The values are always the full grid, row by row, whatever the stored layout was; cells
    // without a stored number become missing values. Code that uses the layer need not know the
    // packed order.
    layer->values = expand_layer(shape, layer->rows, layer->cols, data, missing_value());
    return OUT_OK;
}

// The number of labels to read comes from the layer's rows and columns, so the caller's buffers
// must hold that many. A width above the limit leaves the matrix's labels as they are, and the
// message still succeeds.
void read_labels_into(Call& c, Matrix& m, int rows, int cols) {
    if (const OUTATTR* a = c.attrs.find(OUTATTR_ROW_LABELS)) {
        const int w = static_cast<int>(c.attrs.integer(OUTATTR_ROW_LABEL_WIDTH));
        if (w <= kMaxLabelWidth) m.row_labels = read_labels(attr_pointer(*a), w, rows);
    }
    if (const OUTATTR* a = c.attrs.find(OUTATTR_COL_LABELS)) {
        const int w = static_cast<int>(c.attrs.integer(OUTATTR_COL_LABEL_WIDTH));
        if (w <= kMaxLabelWidth) m.col_labels = read_labels(attr_pointer(*a), w, cols);
    }
    if (const OUTATTR* a = c.attrs.find(OUTATTR_ROW_LABELS2)) {
        const int w = static_cast<int>(c.attrs.integer(OUTATTR_ROW_LABELS2_WIDTH));
        if (w <= kMaxLabelWidth) m.row_labels2 = read_labels(attr_pointer(*a), w, rows);
    }
}

// The emit attributes: names, field width (the first one sent), BY line, variables.
void read_matrix_meta(Call& c, Matrix& m) {
    // Each value falls back to what the matrix already has, so this serves both a matrix named at
    // its creation and one made by the emitting message itself. The template's default must follow
    // the name, which may change here.
    m.name = c.attrs.text(OUTATTR_NAME, m.name);
    m.label = c.attrs.text(OUTATTR_LABEL, m.label);
    m.template_name = c.attrs.text(OUTATTR_TEMPLATE, m.template_name);
    if (m.template_name.empty()) m.template_name = default_template(m.name);
    m.field_width = static_cast<int>(c.attrs.integer(OUTATTR_FIELD_WIDTH, m.field_width));
    m.by_name = c.attrs.text(OUTATTR_BY_NAME, m.by_name);
    if (const OUTATTR* b = c.attrs.find(OUTATTR_BY_VALUE)) m.by_value = attr_value(*b);
    replace_vars(m.vars, c.attrs.template_vars());
}

int32_t matrix_add_layer(Call& c) {
    // The plain pointer is used because the owning one is empty after the matrix is emitted; the
    // placed mark can still be read through it and gives the proper error.
    Matrix& m = *c.state().matrix_ref;
    if (m.placed) return c.fail(OUT_E_STATE, "a layer after OUT_EMIT_MATRIX");
    const bool first = m.layers.empty();
    // A further layer may omit its size and then has that of the first.
    const int rows = first ? 0 : m.layers.front().rows;
    const int cols = first ? 0 : m.layers.front().cols;
    // The layer is read into a local first, so a refused one does not leave a half-filled layer in
    // the matrix. Row and column labels are taken from the first layer's message alone.
    Layer layer;
    if (int32_t st = read_layer(c, rows, cols, &layer); st < 0) return st;
    if (first) read_labels_into(c, m, layer.rows, layer.cols);
    m.layers.push_back(std::move(layer));
    return OUT_OK;
}

int32_t matrix_emit(Call& c) {
    HostObject& obj = c.obj;
    // An empty owning pointer means the matrix is already in the document. The names and variables
    // are read before the move, since the state can no longer reach them through this pointer
    // afterwards.
    if (obj.state->matrix == nullptr) return c.fail(OUT_E_STATE, "the matrix was already emitted");
    if (obj.state->matrix->layers.empty()) return c.fail(OUT_E_STATE, "a matrix without layers");
    read_matrix_meta(c, *obj.state->matrix);
    obj.state->matrix->placed = true;
    c.session().place(std::move(obj.state->matrix));
    return OUT_OK;
}

// Does the work of creating, filling and emitting a matrix in one message, without a host object
// and so without a handle to release. The id is drawn before the layer is checked, so a refused
// message leaves a gap in the ids.
int32_t manager_emit_matrix(Call& c) {
    auto m = std::make_unique<Matrix>();
    m->id = c.session().doc().next_id++;
    Layer layer;
    if (int32_t st = read_layer(c, 0, 0, &layer); st < 0) return st;
    read_labels_into(c, *m, layer.rows, layer.cols);
    m->layers.push_back(std::move(layer));
    read_matrix_meta(c, *m);
    m->placed = true;
    c.session().place(std::move(m));
    return OUT_OK;
}

// ---------------------------------------------------------------------------
// Factoids and graphs.

int32_t factoid_add_entry(Call& c) {
    // This uses the owning pointer, not factoid_ref: it becomes empty when the factoid is placed,
    // and that is how a late entry is noticed.
    Factoid* f = c.state().factoid.get();
    if (f == nullptr) return c.fail(OUT_E_STATE, "an entry after OUT_END_ROWS");
    FactoidEntry e;
    e.label = c.attrs.text(OUTATTR_LABEL);
    const OUTATTR* v = c.attrs.find(OUTATTR_VALUE);
    if (v == nullptr) return c.fail(OUT_E_BAD_ATTR, "a factoid entry without OUTATTR_VALUE");
    e.value = attr_double(*v);
    // An entry that gives no format gets a width of 10 with 4 decimals.
    e.width = static_cast<int>(c.attrs.integer(OUTATTR_WIDTH, 10));
    e.decimals = static_cast<int>(c.attrs.integer(OUTATTR_DECIMALS, 4));
    f->entries.push_back(std::move(e));
    return OUT_OK;
}

int32_t manager_emit_graph(Call& c) {
    Session& s = c.session();
    auto g = std::make_unique<Graph>();
    g->name = c.attrs.text(OUTATTR_NAME);
    g->label = c.attrs.text(OUTATTR_LABEL);
    g->description = c.attrs.text(OUTATTR_DESCRIPTION);
    g->template_name = c.attrs.text(OUTATTR_TEMPLATE, "Vetr.Pelox.Graphics." + g->name);
    g->vars = c.attrs.template_vars();
    if (const OUTATTR* r = c.attrs.find(OUTATTR_DATA_REFS)) {
        const auto* refs = static_cast<const OUTDATAREF*>(attr_pointer(*r));
        const int n = attr_count(*r);
        if (refs == nullptr && n > 0)
            return c.fail(OUT_E_BAD_ATTR, "OUTATTR_DATA_REFS without an array");
        for (int k = 0; k < n; ++k) {
            const OUTDATAREF& ref = refs[k];
            // The magic and the step are compared before the id is looked up, so a reference from
            // an earlier step is not matched with a table that has the same id now. The table
            // pointer inside the reference is not followed.
            const Table* t = ref.magic == kOutDataRefMagic && ref.step == s.doc().step
                                 ? s.doc().data_object(ref.id)
                                 : nullptr;
            if (t == nullptr)
                return c.fail(OUT_E_BAD_ATTR,
                              "a data reference that names no data object of this step");
            // The graph keeps the id and name, not a pointer; the renderer looks the table up
            // again by its id.
            g->data_refs.push_back(DataRef{t->id, t->name});
        }
    }
    // Without graphics the request is accepted and nothing is kept.
    if (!c.sys.graphics_enabled()) return OUT_OK;
    g->id = s.doc().next_id++;
    s.place(std::move(g));
    return OUT_OK;
}

// Ties a class and a message to its handler. The same message may appear under several classes:
// OUT_EMIT_MATRIX sent to the manager makes and emits a matrix at once, while sent to a matrix it
// emits the layers gathered so far.
const MethodSpec kSpecs[] = {
    {ClassId::Root, OUT_NEW_OBJECT, &root_new_object},
    {ClassId::Manager, OUT_NEW_OBJECT, &manager_new_object},
    {ClassId::Manager, OUT_OPEN_FOLDER, &manager_open_folder},
    {ClassId::Manager, OUT_WRITE_TEXT, &manager_write_text},
    {ClassId::Manager, OUT_EMIT_MATRIX, &manager_emit_matrix},
    {ClassId::Manager, OUT_BIND_TEMPLATE, &manager_bind},
    {ClassId::Manager, OUT_RENDER, &manager_render},
    {ClassId::Manager, OUT_SET_MANAGER_FLAG, &manager_set_flag},
    {ClassId::Manager, OUT_BREAK, &manager_break},
    {ClassId::Manager, OUT_SET_TITLE, &manager_set_title},
    {ClassId::Manager, OUT_DATA_OBJECT_SCOPE, &manager_data_scope},
    {ClassId::Manager, OUT_EMIT_GRAPH, &manager_emit_graph},
    // Tables and factoids share their end of rows through their superclass.
    {ClassId::RowSink, OUT_END_ROWS, &rows_end},
    {ClassId::Table, OUT_END_COLUMNS, &table_end_columns},
    {ClassId::Table, OUT_SET_TABLE_VAR, &table_set_var},
    {ClassId::Table, OUT_ADD_ROW, &table_add_row},
    {ClassId::Table, OUT_ADD_COLUMN, &table_add_column},
    {ClassId::Factoid, OUT_ADD_FACTOID_ENTRY, &factoid_add_entry},
    {ClassId::Matrix, OUT_ADD_MATRIX_LAYER, &matrix_add_layer},
    {ClassId::Matrix, OUT_EMIT_MATRIX, &matrix_emit},
};

}  // namespace

const MethodSpec* method_specs(int* count) {
    *count = static_cast<int>(sizeof kSpecs / sizeof kSpecs[0]);
    // The array is static, so the pointer holds for the whole run and the caller must not free it.
    return kSpecs;
}

// The answers are written into the caller's own attributes. The loop stops at the first key it
// does not know, and attributes before that one have been answered already.
int32_t query_object(Call& c) {
    for (int k = 0; k < c.attrs.size(); ++k) {
        OUTATTR& a = c.attrs[k];
        if (a.key == OUTATTR_GRAPHICS_ENABLED) {
            const bool on = c.sys.graphics_enabled();
            a.v.w.flag = on ? 1 : 0;
            // An attribute of another type than OUTTYPE_BOOL is also answered through the integer
            // member, so a caller that reads it as an integer gets exactly 0 or 1.
            if (a.type != OUTTYPE_BOOL) a.v.i = on ? 1 : 0;
        } else {
            return c.fail(OUT_E_BAD_ATTR,
                          std::string("cannot query attribute ") + std::to_string(a.key));
        }
    }
    return OUT_OK;
}

// Releasing an object may first complete its output. What is placed here must leave the state
// before the final release of the object.
int32_t release_object(Call& c) {
    HostObject& obj = c.obj;
    switch (obj.kind) {
        case ObjKind::Root:
            return OUT_OK;  // the root lives as long as the host
        case ObjKind::Manager:
            // The session is used once more after this, for the release at the end, so finish must
            // leave it usable.
            c.session().finish();
            break;
        case ObjKind::Folder:
            c.session().close_folder(&obj);
            break;
        case ObjKind::Factoid:
            // A factoid whose rows were not ended is placed now, so its entries are not lost.
            // After rows_end the owning pointer is empty, which prevents a second placing.
            if (obj.state != nullptr && obj.state->factoid != nullptr) {
                obj.state->factoid->placed = true;
                c.session().place(std::move(obj.state->factoid));
            }
            break;
        case ObjKind::Table:
        case ObjKind::Matrix:
        // These three are not placed on release: a table reaches the document by OUT_RENDER and a
        // matrix by OUT_EMIT_MATRIX, so both must be sent before the object is released.
        case ObjKind::Bound:
            break;
    }
    c.session().release(&obj);
    return OUT_OK;
}

}  // namespace pelox::host::output
