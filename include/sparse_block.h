// The sparse entry block: the elements of one matrix block as parameter
// entries, fixed entries or (by absence) zeros, shared by the language
// records and the internal model forms.
#pragma once

#include <cstdint>

extern "C" {

// One element that is a parameter: its index (final after the parameter
// table is built), row and column (0-based).
struct PARMENTRY {
    int32_t parm;
    int32_t row;
    int32_t column;
};

// One element with a fixed value.
struct FIXEDENTRY {
    int32_t row;
    int32_t column;
    double value;
};

// A block: every element is one fixed entry, one or more parameter entries
// (a parameter that occurs at several elements has several entries) or zero.
// A sign byte of 1 makes the element minus its parameter; sign bytes are
// read only where the owning form says they are in force.  A first entry
// with row and column -10000 marks a list in packed storage order (entry k
// is element k).
struct SPARSEBLOCK {
    uint8_t* signs;  // one per parameter entry, or null
    int32_t fixed_count;
    int32_t parm_count;
    PARMENTRY* parm_entries;
    FIXEDENTRY* fixed_entries;
};

}  // extern "C"

inline bool block_is_empty(const SPARSEBLOCK& b) { return b.fixed_count == 0 && b.parm_count == 0; }
