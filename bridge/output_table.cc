// Output messages and table building.
#include "bridge/output_table.h"

#include <algorithm>
#include <cstring>

#include "host/output_attrs.h"

namespace pelox::bridge {

namespace {

// The length comes from strlen, so it leaves out the terminating zero, and a std::string passed
// through c_str() ends at its first embedded zero byte.
OUTATTR counted(uint16_t key, const char* text) {
    return out_attr_counted(key, text, static_cast<int>(std::strlen(text)));
}

}  // namespace

// The walk starts at the object's own class, so a subclass's method hides one of the same selector
// higher up. Different selectors can share a bucket, hence the exact comparison: with mask 7,
// selectors 3 and 11 both land in bucket 3. A class without buckets is passed over. The method's
// own return code comes back unchanged, and the callers here take a negative one as failure.
int32_t send_message(OUTOBJ* object, int32_t selector, int32_t count, OUTATTR* attrs) {
    if (object == nullptr) return OUT_E_BAD_OBJECT;
    for (const OUTCLASS* cls = object->cls; cls != nullptr; cls = cls->superclass) {
        if (cls->buckets == nullptr) continue;
        for (const OUTMETHOD* m = cls->buckets[selector & cls->mask]; m != nullptr; m = m->next) {
            if (m->selector == selector)
                return m->rec->fn(object, m->data, m->rec->kind, count, attrs);
        }
    }
    return OUT_E_NO_METHOD;
}

// Only the nearest class with a filled release slot is called; a release that must also reach its
// superclasses has to do that itself.
int32_t release_object(OUTOBJ* object) {
    if (object == nullptr) return OUT_E_BAD_OBJECT;
    for (const OUTCLASS* cls = object->cls; cls != nullptr; cls = cls->superclass) {
        if (cls->release.rec != nullptr && cls->release.rec->fn != nullptr)
            return cls->release.rec->fn(object, cls->release.data, OUTCLS_RELEASE, 0, nullptr);
    }
    return OUT_E_NO_METHOD;
}

OutputTable::OutputTable(OUTOBJ* manager, const std::string& name, const std::string& label,
                         const std::string& templ)
    : manager_(manager), template_(templ) {
    if (manager_ == nullptr) {
        ok_ = false;
        return;
    }
    // The order matters: entry 2 is the handle that the manager fills in, and it is read back by
    // index after the call.
    OUTATTR a[] = {counted(OUTATTR_SERVICE, "rvd"),
                   counted(OUTATTR_OBJECT_KIND, "data"),
                   out_attr_handle_out(),
                   out_attr_int(OUTATTR_POSITION, -1),
                   counted(OUTATTR_NAME, name.c_str()),
                   counted(OUTATTR_LABEL, label.c_str())};
    // A null handle counts as failure even when the return code does not, since every later
    // message needs the table.
    if (send_message(manager_, OUT_NEW_OBJECT, 6, a) < 0 || a[2].v.p == nullptr) {
        ok_ = false;
        return;
    }
    table_ = static_cast<OUTOBJ*>(a[2].v.p);
}

OutputTable::~OutputTable() {
    if (table_ != nullptr) release_object(table_);
}

void OutputTable::add_column(const char* name, const char* label, int type, int width) {
    // The cell is made even for an abandoned table, so that column indexes stay right and the
    // setters still have a place to write.
    Column c{type, width, std::make_unique<char[]>(static_cast<size_t>(width))};
    std::memset(c.cell.get(), type == OUTTYPE_CHARS ? ' ' : 0, static_cast<size_t>(width));
    if (ok_) {
        // The host gets the cell's address here, and OUT_ADD_ROW later carries no values, so the
        // buffer must stay where it is for as long as rows are added.
        OUTATTR a[] = {out_attr_int(OUTATTR_COLUMN_TYPE, type), counted(OUTATTR_NAME, name),
                       counted(OUTATTR_LABEL, label), out_attr_int(OUTATTR_WIDTH, width),
                       out_attr_cell(c.cell.get())};
        if (send_message(table_, OUT_ADD_COLUMN, 5, a) < 0) ok_ = false;
    }
    // Moving the column, now or when the vector grows, moves only the pointer; the heap buffer
    // that the host knows keeps its address.
    columns_.push_back(std::move(c));
}

void OutputTable::text_column(const char* name, const char* label, int width) {
    add_column(name, label, OUTTYPE_CHARS, width);
}
void OutputTable::int_column(const char* name, const char* label) {
    add_column(name, label, OUTTYPE_INT, sizeof(int32_t));
}
void OutputTable::double_column(const char* name, const char* label) {
    add_column(name, label, OUTTYPE_DOUBLE, sizeof(double));
}

// Blanks first, so nothing of the previous row's text shows through: "abc" in a cell of width 8
// becomes abc and five blanks. Longer text is cut at the width, and no terminating zero is stored.
void OutputTable::set_text(int col, const std::string& v) {
    Column& c = columns_[col];
    std::memset(c.cell.get(), ' ', static_cast<size_t>(c.width));
    std::memcpy(c.cell.get(), v.data(), std::min(v.size(), static_cast<size_t>(c.width)));
}
void OutputTable::set_int(int col, int32_t v) {
    std::memcpy(columns_[col].cell.get(), &v, sizeof v);
}
void OutputTable::set_double(int col, double v) {
    std::memcpy(columns_[col].cell.get(), &v, sizeof v);
}

// The first row closes the column list, so all columns must be declared before it. Cells are not
// cleared afterwards: one that is not set again repeats its value in the next row.
void OutputTable::add_row() {
    if (!ok_) return;
    if (!columns_ended_) {
        columns_ended_ = true;
        if (send_message(table_, OUT_END_COLUMNS, 0, nullptr) < 0) {
            ok_ = false;
            return;
        }
    }
    if (send_message(table_, OUT_ADD_ROW, 0, nullptr) < 0) ok_ = false;
}

bool OutputTable::finish() {
    if (!ok_) return false;
    if (send_message(table_, OUT_END_ROWS, 0, nullptr) < 0) return ok_ = false;
    // Entry 0 is left blank for the manager to return the bound object in; entry 1 hands over the
    // table under the same key.
    OUTATTR b[] = {blank_attr(OUTATTR_POSITIONAL, OUTTYPE_HANDLE),
                   out_attr_handle(OUTATTR_POSITIONAL, table_),
                   counted(OUTATTR_TEMPLATE, template_.c_str())};
    if (send_message(manager_, OUT_BIND_TEMPLATE, 3, b) < 0 || b[0].v.p == nullptr)
        return ok_ = false;
    OUTOBJ* bound = static_cast<OUTOBJ*>(b[0].v.p);
    OUTATTR r = out_attr_handle(OUTATTR_POSITIONAL, bound);
    if (send_message(manager_, OUT_RENDER, 1, &r) < 0) ok_ = false;
    // The bound object is released whether or not rendering succeeded; the table itself is left to
    // the destructor.
    release_object(bound);
    return ok_;
}

}  // namespace pelox::bridge
