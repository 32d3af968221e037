// The parameter table without programming statements: no symbol stands for
// a parameter, nothing is dropped, and after renumbering the PARAMETERS and
// test names take their final indices and states.  The binding of the
// compiled statements replaces this file.
#include "frame/host_bindings.h"
#include "frame/statement_scope.h"
#include "languages/parmtable/parameter_table.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/program_parameters.h"
#include "proc_options.h"

using namespace parmtable;

namespace {

// These numbers equal the PNAME_ states in program_parameters.h and are compared with the same
// NAMEREF index field, so both sets must change together.
constexpr int32_t kNameIndependent = -1;
constexpr int32_t kNameDependent = -2;
constexpr int32_t kNameModelParameter = -3;
constexpr int32_t kNameNotAParameter = -20;
constexpr int32_t kNameUnusedTest = -30;

// Expects an index that is already renumbered, since independent parameters fill the positions
// below indep_parm_count: with a count of 4, index 3 gives -1 and index 4 gives -2. A kNotSet
// index is negative and would pass as independent, so the test-name loop rules it out first.
int32_t settled_state(const PROCSTATE* ps, int32_t index) {
    return index < ps->indep_parm_count ? kNameIndependent : kNameDependent;
}

}  // namespace

PGMSYMBOL* find_parameter_symbol(const NAMEREF&) { return nullptr; }

// The result is the number of parameters dropped; the list is left untouched, so it is 0 even when
// the option is on and the message is logged.
int32_t pelcmp(PARMLIST*) {
    PROCSTATE* ps = current_procstate();
    if (opt_on(ps->options, procopt::kProgramStatements)) {
        host_log_printf(
            "%3zThe binding of programming statements to parameters is not available in this build; "
            "the parameters of the models are all taken as independent.");
    }
    return 0;
}

// Map entries are read as old indices and overwritten with new ones, so a second call would
// translate them twice.
void pelcmp1(const int32_t* index_map) {
    PROCSTATE* ps = current_procstate();
    for (int32_t k = 0; k < ps->parameters_count; ++k) {
        NAMEREF& name = ps->parameters_names[k];
        int32_t& entry = ps->parameters_map[k];
        switch (name.index) {
            case kNameModelParameter:
                entry = index_map[entry];
                name.index = settled_state(ps, entry);
                break;
            case kNameIndependent: entry = index_map[entry]; break;
            // For this state the map entry is a position in the PARAMETERS list, not a parameter
            // index; readers must look at name.index first.
            case kNameNotAParameter: entry = k; break;
            default: internal_error("pelcmp1");
        }
    }
    const TestNameLists t = test_name_lists(ps);
    for (int l = 0; l < 3; ++l) {
        for (int32_t i = 0; i < t.counts[l]; ++i) {
            NAMEREF& name = t.names[l][i];
            int32_t& entry = t.maps[l][i];
            if (name.index == kStateDeleted) continue;
            if (name.index == kNameModelParameter) {
                entry = index_map[entry];
                // The parameter was dropped, so the name falls back to its place in the PARAMETERS
                // list.
                if (entry == kNotSet) {
                    // Its parameter was a PARAMETERS one that was removed.
                    int at = 0;
                    if (!find_name_in_list(name.name, name.length, ps->parameters_names, ps->parameters_count, &at)) {
                        internal_error("pelxstr");
                    }
                    name.index = kNameNotAParameter;
                    entry = at;
                } else {
                    name.index = settled_state(ps, entry);
                }
            } else if (name.index == kNameUnusedTest) {
                int at = 0;
                if (find_name_in_list(name.name, name.length, ps->parameters_names, ps->parameters_count, &at)) {
                    name.index = kNameNotAParameter;
                    // The name pointer is shared with the PARAMETERS entry, not copied.
                    name.name = ps->parameters_names[at].name;
                    name.length = ps->parameters_names[at].length;
                    entry = at;
                } else {
                    // The state stays -30, which marks the kNotSet entry as naming nothing.
                    entry = kNotSet;
                }
            } else {
                internal_error("pelcmp1");
            }
        }
    }
}
