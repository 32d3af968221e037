// Reading one symbol's derivative entries from a derivative table.
#include "evaluate/derivative_entries.h"

namespace pelox::evaluate {

// Reads derivatives out of a table that stores the entries of all symbols in one run, with a count
// per symbol. symbol_derivatives sums the earlier counts to find where a symbol's entries begin,
// and dependent_symbol_of goes the other way, from a parameter to its symbol index.
std::vector<DerivativeEntry> symbol_derivatives(const PGMSYMTABLE* table, const int32_t* input_map,
                                                int32_t symbol) {
    std::vector<DerivativeEntry> out;
    if (table == nullptr || table->nested.count <= 0 || table->counts == nullptr || symbol < 0 ||
        symbol >= table->first.count) {
        return out;
    }
    // The entries of a symbol follow those of the symbols before it.
    int32_t start = 0;
    // With counts 2, 0, 3, symbol 2 starts at entry 2 and covers entries 2 to 4.
    for (int32_t s = 0; s < symbol; ++s) start += table->counts[s];
    for (int32_t e = start; e < start + table->counts[symbol] && e < table->nested.count; ++e) {
        const int32_t input = table->entries[e];
        const int32_t parm = input_map != nullptr && input >= 0 ? input_map[input] : -10000;
        const PGMSYMBOL* d = table->nested.symbols[e];
        // A missing symbol or value yields a derivative of 0, so the entry is still listed.
        out.push_back(DerivativeEntry{parm, d != nullptr && d->value != nullptr ? *d->value : 0.0});
    }
    return out;
}

// A linear search in which the first match wins; ps must not be null.
int32_t dependent_symbol_of(const PROCSTATE* ps, int32_t parm) {
    const PGMSYMTABLE* t = ps->dependent_first_derivatives;
    if (t == nullptr || ps->dependent_parameter_map == nullptr) return -1;
    for (int32_t s = 0; s < t->first.count; ++s) {
        if (ps->dependent_parameter_map[s] == parm) return s;
    }
    return -1;
}

}  // namespace pelox::evaluate
