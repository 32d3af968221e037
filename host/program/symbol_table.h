// The symbols of one statement session: those of the statements (made by
// the compiler) and the derivative symbols (made when lists are related),
// each with the record the module sees and the host's own value cell.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/program_records.h"

namespace pelox::host::program {

// Longest symbol name.
inline constexpr int kMaxNameLength = 32;

struct Symbol {
    PGMSYMBOL rec{};
    double own = 0;           // the host's cell; rec.value points here until the module rebinds it
    std::string name;         // the text rec.name points into
    std::string text;         // the value of a character symbol
    int first_read_line = 0;  // where the statements first read it
    int first_read_column = 0;
    int first_assign_line = 0;  // where they first assign it
    int first_assign_column = 0;
    // Derivative symbols: d(of)/d(wrt1), or d2(of)/d(wrt1)d(wrt2).
    int of = -1;
    int wrt1 = -1;
    int wrt2 = -1;
};

class SymbolTable {
  public:
    // The id of the statement symbol `name`, made (numeric, flags clear) on
    // first use.
    int intern(std::string_view name);
    // The id of a statement symbol by name (any case, trailing blanks
    // ignored), or -1.
    int find(std::string_view name) const;
    // A new derivative symbol of `of` with respect to wrt1 (and wrt2 for a
    // second derivative); its value starts missing.
    int add_derivative(int of, int wrt1, int wrt2);

    Symbol& at(int id) { return syms_[static_cast<size_t>(id)]; }
    const Symbol& at(int id) const { return syms_[static_cast<size_t>(id)]; }
    int size() const { return static_cast<int>(syms_.size()); }
    // Statement symbols have the ids 0 .. statement_count() - 1.
    int statement_count() const { return statement_count_; }

    // The id of a record of this table, or -1 for any other pointer.
    int id_of(const PGMSYMBOL* p) const;
    // The module has bound the symbol to a cell of its own.
    bool is_bound(int id) const;

  private:
    std::deque<Symbol> syms_;  // a deque: records never move
    std::unordered_map<std::string, int> by_name_;
    int statement_count_ = 0;
};

}  // namespace pelox::host::program
