// The seam between the parameter table and the programming statements: the
// symbol of a parameter name, the removal of PARAMETERS parameters the
// statements define (before compaction) and the binding of symbols to the
// parameter values with the final states of the PARAMETERS and test names
// (after renumbering).
#pragma once

#include <cstdint>

#include "host/program_records.h"
#include "languages/parmtable/parameter_registration.h"

// The compiled statements' symbol of a name, or null (always null when the
// step has no programming statements).
PGMSYMBOL* find_parameter_symbol(const NAMEREF& name);

// Before compaction: drops the independent parameters made by PARAMETERS
// that the statements define (node and name state -20) and returns how many
// it dropped; 0 without programming statements.
int32_t pelcmp(PARMLIST* list);

// After renumbering, with the old-to-new index map: renumbers the PARAMETERS
// and test-name index maps and settles their states; with programming
// statements also binds their symbols to the parameter values and completes
// the compiled program.
void pelcmp1(const int32_t* index_map);
