// Collection of a model's entries in the first pass of the parameter-table
// phase, their assembly into sparse blocks, and the renumbering of parameter
// indices in the second pass; shared by every language's collector.
#pragma once

#include <cstdint>

#include "languages/parmtable/parameter_registration.h"
#include "sparse_block.h"

namespace pelox::languages {

// Collects one entry: a fixed entry when the parameter NAMEREF holds a fixed
// value (value; 1 for the unit state), a parameter entry after registering
// the name (mode 0, value as its start value) when it names a parameter,
// nothing otherwise.  Returns 1 when an entry was collected.
int add_collected_entry(PARMLIST* list, NAMEREF* parm, double value, int32_t kind, uint8_t sign,
                        int32_t row, int32_t column);

// The entries collected so far into blocks[0 .. kinds-1], kind k into block
// k: one parameter-entry array and one fixed-entry array (pool) hold every
// block's part, kind by kind, each kind in the reverse of its collection
// order.  With signs, the parameter entries' sign bytes go to one array as
// well (only for the kinds whose signed[k] is set).  Empty blocks get null
// arrays and zero counts.
void assemble_entry_blocks(const PARMLIST* list, SPARSEBLOCK* const* blocks, int kinds,
                           int32_t pool, const bool* signed_kinds = nullptr);

// The position of an entry's variable in the list it must be in; a variable
// missing there is an inconsistency of the set-up records and stops the
// step (message 7778, return code 9999).
int32_t find_entry_variable(const NAMEREF& variable, const NAMEREF* list, int count);

// Second pass: parameter states of 0 or more go through map (fixed and other
// states stay); every parameter entry of a block goes through map.
void renumber_parm_states(NAMEREF* list, int count, const int32_t* map);
void renumber_block(SPARSEBLOCK* block, const int32_t* map);

}  // namespace pelox::languages
