// The session's symbols.
#include "host/program/symbol_table.h"

#include <cctype>

#include "host/lex/ascii.h"
#include "host/program/missing_values.h"

namespace pelox::host::program {

namespace {

// Creates symbols and finds them by name or by record. The record points into its own Symbol, at
// the name's text and the value cell, so the name must be set before this call and the Symbol must
// never move. Statement symbols must all be made before the first derivative symbol, or their ids
// would not run from 0 without gaps.
void init_record(Symbol& s, int id, PgmSymbolKind kind) {
    s.own = missing();
    s.rec.name = s.name.data();
    s.rec.name_length = static_cast<uint16_t>(s.name.size());
    s.rec.type = PGMTYPE_NUMERIC;
    s.rec.binding = 0;
    s.rec.flags = 0;
    s.rec.marks = 0;
    s.rec.role = PGMROLE_NONE;
    s.rec.kind = kind;
    s.rec.value = &s.own;
    s.rec.id = id;
}

}  // namespace

int SymbolTable::intern(std::string_view name) {
    std::string key = name_key(name);
    auto it = by_name_.find(key);
    if (it != by_name_.end()) return it->second;
    const int id = size();
    Symbol& s = syms_.emplace_back();
    // Keeps the spelling of the first use; later spellings with the same key return this id.
    s.name = std::string(name);
    init_record(s, id, PGMKIND_STATEMENT);
    by_name_.emplace(std::move(key), id);
    ++statement_count_;
    return id;
}

int SymbolTable::find(std::string_view name) const {
    auto it = by_name_.find(name_key(name));
    return it == by_name_.end() ? -1 : it->second;
}

// Derivative symbols are not entered by name, so find does not return them. For u by x the name is
// "d(u)/d(x)".
int SymbolTable::add_derivative(int of, int wrt1, int wrt2) {
    const int id = size();
    Symbol& s = syms_.emplace_back();
    const std::string& u = at(of).name;
    const std::string& x = at(wrt1).name;
    if (wrt2 < 0) {
        s.name = "d(" + u + ")/d(" + x + ")";
    } else {
        s.name = "d2(" + u + ")/d(" + x + ")d(" + at(wrt2).name + ")";
    }
    init_record(s, id, wrt2 < 0 ? PGMKIND_FIRST_DERIVATIVE : PGMKIND_SECOND_DERIVATIVE);
    s.rec.flags = PGMFLAG_ASSIGNED;
    s.of = of;
    s.wrt1 = wrt1;
    s.wrt2 = wrt2;
    return id;
}

int SymbolTable::id_of(const PGMSYMBOL* p) const {
    if (p == nullptr || p->id < 0 || p->id >= size()) return -1;
    // A record of another table may carry a valid id, so its address must match too.
    return &at(p->id).rec == p ? p->id : -1;
}

bool SymbolTable::is_bound(int id) const {
    const Symbol& s = at(id);
    return s.rec.binding == PGMBIND_BOUND || s.rec.value != &s.own;
}

}  // namespace pelox::host::program
