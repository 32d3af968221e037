// The step's parameter table as later phases read it, and the parts of the
// parameter-table phase that work on the names of the PARAMETERS, NLINCON,
// TESTFUNC, SIMTESTS and BOUNDS statements.
#pragma once

#include <cstdint>

#include "grouprec.h"
#include "languages/parmtable/parameter_registration.h"
#include "procstate.h"

namespace pelox::languages {

// The index of the independent parameter (0 .. NI-1) whose name equals the
// given one (equal stored lengths compared whole, else the blank-trimmed
// names), or -1.
int32_t find_independent_parameter(const PROCSTATE* ps, const char* name, int32_t length);

// The moments the step's groups supply: p(p+3)/2 for a group whose model has
// a mean structure, else p(p+1)/2, p the group's analysed variables.
int64_t count_step_moments(const PROCSTATE* ps);

// The moment index maps of a group: entry 0 is the map for the group's model
// (null before they are built).
inline int32_t** group_moment_maps(const GROUPREC& g) {
    return static_cast<int32_t**>(g.data_blocks[1]);
}

// The NLINCON, TESTFUNC and SIMTESTS function names, in that order.
struct TestNameLists {
    NAMEREF* names[3];
    int32_t counts[3];
    int32_t* maps[3];
};
TestNameLists test_name_lists(PROCSTATE* ps);

// Steps of the phase on the statements' names: registration of the
// PARAMETERS names and of the test names (before compaction, with their
// index maps in the registration numbering), the messages for the names that
// remain no parameter (after the programming statements are bound), and the
// BOUNDS names resolved against the independent parameters.
void register_parameters_names(PROCSTATE* ps, PARMLIST* list);
void register_test_names(PROCSTATE* ps, PARMLIST* list);
void report_names_without_parameter(PROCSTATE* ps);
// The NLINCON constraints on names that depend on no parameter, judged at
// their fixed value: note 8411 when one holds, error 8412 (return code 2000)
// when one cannot.
void check_constant_constraints(PROCSTATE* ps);
void resolve_bounds_names(PROCSTATE* ps);

}  // namespace pelox::languages
