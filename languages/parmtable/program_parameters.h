// The seam between the parameter table and the programming statements: the
// symbol of a parameter name, the removal of PARAMETERS parameters the
// statements define (before compaction) and the binding of symbols to the
// parameter values with the final states of the PARAMETERS and test names
// (after renumbering).
#pragma once

#include <cstdint>

#include "host/program_records.h"
#include "languages/parmtable/parameter_registration.h"

namespace pelox::languages {

// States of the PARAMETERS and test names that the binding reads or sets
// (the NAMEREF index of the name while it holds no parameter index).
enum ProgramNameState : int32_t {
    PNAME_INDEPENDENT =
        -1,                // an independent parameter (a new one made by PARAMETERS before binding)
    PNAME_DEPENDENT = -2,  // a dependent parameter
    PNAME_MODEL_PARAMETER = -3,  // a parameter of a model, index not yet renumbered
    PNAME_COMPUTED = -11,  // computed by the statements (from a parameter, for PARAMETERS names)
    PNAME_NLINCON_OF_PARMS = -12,  // an NLINCON function the statements compute from parameters
    PNAME_TEST_OF_PARMS = -13,     // a TESTFUNC or SIMTESTS function computed from parameters
    PNAME_CONSTANT = -18,          // a test function computed from no parameter
    PNAME_NOT_A_PARAMETER = -20,   // no parameter: used nowhere, or a constant of the statements
    PNAME_UNUSED_TEST = -30,       // a test name that names nothing
};
const char* program_name_state_name(int32_t state);

// The compiled statements' symbol of a name, or null (always null when the
// step has no programming statements).
PGMSYMBOL* find_parameter_symbol(const NAMEREF& name);

// Before compaction: takes the statements' symbol lists (independent,
// dependent and function symbols), builds the relations between them (the
// derivative tables later phases read from PROCSTATE), and drops every
// independent parameter made by PARAMETERS on which no dependent parameter
// depends (node and name state -20).  Returns how many it dropped; 0 without
// programming statements.  A failure of the host's analysis stops the step
// with return code 1016.
int32_t pelcmp(PROCSTATE* ps, PARMLIST* list);

// After renumbering, with the old-to-new index map: renumbers the PARAMETERS
// and test-name index maps and settles their states; with programming
// statements also binds their symbols to the parameter values (dependent
// parameters, inputs of differentiation) and to the PARAMETERS values (names
// that are no parameter), checks the statements (a symbol read but given no
// value stops the step with message 2250 and return code 2000), completes
// the compiled program and runs it once with derivatives.
void pelcmp1(PROCSTATE* ps, const int32_t* index_map);

}  // namespace pelox::languages
