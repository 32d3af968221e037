// Element access of a RAM form's entry blocks, shared by its evaluators.
#pragma once

#include "model_forms.h"

namespace pelox::evaluate {

// Whether the sign bytes of a block are in force: only B, Gamma and Wu carry
// them, and only when the form says so (LINEQS equations written with minus).
inline bool ram_block_signed(const RAMFORM& f, int32_t block) {
    return f.negated_entries && (block == RAM_B || block == RAM_GAMMA || block == RAM_WD);
}

// Calls fn(parm, row, column, value, sign) for every element of a block:
// fixed entries first (parm -1, sign 1), then parameter entries with the
// parameter's value times the sign (-1 for a negated entry).
template <class Fn>
void for_each_element(const RAMFORM& f, int32_t block, const double* pv, Fn&& fn) {
    const SPARSEBLOCK& b = ram_block(f, block);
    for (int32_t i = 0; i < b.fixed_count; ++i)
        fn(-1, b.fixed_entries[i].row, b.fixed_entries[i].column, b.fixed_entries[i].value, 1.0);
    const bool signed_block = ram_block_signed(f, block) && b.signs != nullptr;
    for (int32_t i = 0; i < b.parm_count; ++i) {
        const PARMENTRY& e = b.parm_entries[i];
        const double s = signed_block && b.signs[i] ? -1.0 : 1.0;
        fn(e.parm, e.row, e.column, s * pv[e.parm], s);
    }
}

// Calls fn(parm, row, column, sign) for every parameter entry of a block.
template <class Fn>
void for_each_parm_entry(const RAMFORM& f, int32_t block, Fn&& fn) {
    const SPARSEBLOCK& b = ram_block(f, block);
    const bool signed_block = ram_block_signed(f, block) && b.signs != nullptr;
    for (int32_t i = 0; i < b.parm_count; ++i) {
        const PARMENTRY& e = b.parm_entries[i];
        fn(e.parm, e.row, e.column, signed_block && b.signs[i] ? -1.0 : 1.0);
    }
}

}  // namespace pelox::evaluate
