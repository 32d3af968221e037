// The names of the PARAMETERS, NLINCON, TESTFUNC, SIMTESTS and BOUNDS
// statements against the parameter table.
#include "constraints.h"
#include "core/data/missing.h"
#include "core/statements/statement_scope.h"
#include "host/message_numbers.h"
#include "languages/parmtable/parameter_table.h"
#include "languages/parmtable/parmtable_support.h"
#include "modelrec.h"
#include "packed_index.h"

using namespace pelox::core;

namespace pelox::languages {

using namespace parmtable;

namespace {

// States of the statements' names set here (the PARAMETERS reader leaves -9
// for a name without and -11 for one with a start value).
constexpr int32_t kNameNoStart = -9;
constexpr int32_t kNameModelParameter = -3;
constexpr int32_t kNameNewParameter = -1;
constexpr int32_t kNameComputed = -11;
// Both marks are left by the register functions below and looked for later by
// report_names_without_parameter, so their values must stay distinct from the other states.
constexpr int32_t kNameUnusedParameters = -20;
constexpr int32_t kNameUnusedTest = -30;
constexpr int32_t kBoundsToResolve = -10;

// The SIMTESTS test that lists function name q: the tests carry the running
// total of their function names in their state.
int simtests_test_of(const PROCSTATE* ps, int32_t q) {
    // The first test whose running total exceeds q owns the name: with totals 2 and 5, q = 1 gives
    // test 0 and q = 2 to 4 give test 1. This needs totals that do not fall from test to test. A q
    // past the last total goes to the last test.
    for (int t = 0; t < ps->simtests_count; ++t) {
        if (q < ps->simtests_tests[t].index) return t;
    }
    return ps->simtests_count - 1;
}

}  // namespace

// Linear search that gives the position of the first equal name in ps->parm_names, or -1 when none
// is equal.
int32_t find_independent_parameter(const PROCSTATE* ps, const char* name, int32_t length) {
    for (int32_t i = 0; i < ps->indep_parm_count; ++i) {
        const NAMEREF& p = ps->parm_names[i];
        if (names_equal(name, length, p.name, p.length)) return i;
    }
    return -1;
}

int64_t count_step_moments(const PROCSTATE* ps) {
    int64_t m = 0;
    for (int k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        const int64_t p = g.nvar;
        const bool means = g.model != nullptr && g.model->mean_structure;
        // With means a group adds p means to its p(p + 1)/2 covariance elements, together p(p +
        // 3)/2: for p = 4 that is 4 * 7 / 2 = 14, or 10 + 4. One of p and p + 3 is even, so the
        // division is exact. A group without a model counts as one without means.
        m += means ? p * (p + 3) / 2 : pelox::packed_size(p);
    }
    return m;
}

// Puts the three statements in parallel arrays, 0 for NLINCON, 1 for TESTFUNC and 2 for SIMTESTS,
// so that callers can loop over them. The result holds copies of the map pointers, so
// register_test_names has to take it again once the maps are allocated.
TestNameLists test_name_lists(PROCSTATE* ps) {
    TestNameLists t{};
    if (ps->nlincon != nullptr) {
        t.names[0] = ps->nlincon->names;
        t.counts[0] = ps->nlincon->count;
    }
    t.names[1] = ps->testfunc_names;
    t.counts[1] = ps->testfunc_names != nullptr && ps->testfunc_count > 0 ? ps->testfunc_count : 0;
    if (ps->simtests_count > 0 && ps->simtests_tests != nullptr) {
        t.names[2] = ps->simtests_funcs;
        // The last running total is the number of function names over all tests.
        t.counts[2] = ps->simtests_tests[ps->simtests_count - 1].index;
    }
    t.maps[0] = ps->nlincon_map;
    t.maps[1] = ps->testfunc_map;
    t.maps[2] = ps->simtests_map;
    return t;
}

void register_parameters_names(PROCSTATE* ps, PARMLIST* list) {
    const int32_t n = ps->parameters_count;
    if (n <= 0 || ps->parameters_names == nullptr) return;
    ps->parameters_map = pool_array<int32_t>(kPoolModels, n, kSiteTable);
    for (int32_t i = 0; i < n; ++i) {
        NAMEREF& name = ps->parameters_names[i];
        // Up to the registration name.index carries the reader's state and afterwards its outcome,
        // so the mode has to be chosen first.
        const int32_t mode =
            name.index == kNameNoStart ? REG_PARAMETERS_NO_START : REG_PARAMETERS_START;
        const double start =
            ps->parameters_values != nullptr ? ps->parameters_values[i] : missing_value();
        const int32_t result = register_named_parameter(list, &name, start, mode);
        if (result == REG_KNOWN) {
            // The position goes to the map before the state overwrites name.index; in the reverse
            // order it would be lost.
            ps->parameters_map[i] = name.index;
            name.index = kNameModelParameter;
        } else if (result == REG_NO_PARAMETER) {
            ps->parameters_map[i] = kNotSet;
            name.index = kNameUnusedParameters;
        } else if (name.index == kNameComputed) {
            ps->parameters_map[i] = -1;
        } else if (name.index < 0) {
            internal_error("pelxstr");
        } else {
            ps->parameters_map[i] = name.index;
            name.index = kNameNewParameter;
        }
    }
}

void register_test_names(PROCSTATE* ps, PARMLIST* list) {
    TestNameLists t = test_name_lists(ps);
    const int64_t total = static_cast<int64_t>(t.counts[0]) + t.counts[1] + t.counts[2];
    if (total == 0) return;
    int32_t* block = pool_array<int32_t>(kPoolModels, total, kSiteTable);
    // One allocation serves all three maps: with counts 2, 0 and 3, NLINCON takes elements 0 and
    // 1, TESTFUNC gets a null map and SIMTESTS starts at element 2.
    ps->nlincon_map = t.counts[0] > 0 ? block : nullptr;
    ps->testfunc_map = t.counts[1] > 0 ? block + t.counts[0] : nullptr;
    ps->simtests_map = t.counts[2] > 0 ? block + t.counts[0] + t.counts[1] : nullptr;
    t = test_name_lists(ps);
    for (int l = 0; l < 3; ++l) {
        for (int32_t i = 0; i < t.counts[l]; ++i) {
            NAMEREF& name = t.names[l][i];
            // A name its statement dropped as a repeat stays out.
            if (name.index == kStateDeleted) {
                t.maps[l][i] = kNotSet;
                continue;
            }
            const int32_t result =
                register_named_parameter(list, &name, missing_value(), REG_TEST_NAME);
            if (result == REG_KNOWN) {
                t.maps[l][i] = name.index;
                name.index = kNameModelParameter;
            } else if (result == REG_NO_PARAMETER) {
                t.maps[l][i] = kNotSet;
                name.index = kNameUnusedTest;
            } else if (name.index != kNameComputed) {
                // A test name has to be known, unused or computed. A new parameter, which
                // register_parameters_names accepts, is an internal error here.
                internal_error("pelxstr");
            }
        }
    }
}

void report_names_without_parameter(PROCSTATE* ps) {
    for (int32_t i = 0; i < ps->parameters_count; ++i) {
        const NAMEREF& name = ps->parameters_names[i];
        if (name.index == kNameUnusedParameters) {
            host_emit_message(msg::kCatalogue, msg::kParametersNameUnused, name.length, name.name);
        }
    }
    const TestNameLists t = test_name_lists(ps);
    for (int l = 0; l < 3; ++l) {
        for (int32_t i = 0; i < t.counts[l]; ++i) {
            const NAMEREF& name = t.names[l][i];
            if (name.index != kNameUnusedTest) continue;
            // A constraint that cannot be applied would leave a fit that
            // ignores it: the step stops before the fit.
            if (l == 0) {
                host_emit_message(msg::kCatalogue, msg::kNlinconNameUnused, name.length, name.name);
                raise_rc(ps, RC_SPECIFICATION);
            }
            if (l == 1)
                host_emit_message(msg::kCatalogue, msg::kTestfuncNameUnused, name.length,
                                  name.name);
            if (l == 2) {
                // The names of all tests stand in one list, so the owning test is found from the
                // position i.
                const NAMEREF& test = ps->simtests_tests[simtests_test_of(ps, i)];
                host_emit_message(msg::kCatalogue, msg::kSimtestsNameUnused, name.length, name.name,
                                  test.length, test.name);
            }
        }
    }
}

void resolve_bounds_names(PROCSTATE* ps) {
    BOUNDSREC* b = ps->bounds;
    if (b != nullptr) {
        for (int32_t i = 0; i < b->count; ++i) {
            NAMEREF& name = b->names[i];
            const int32_t k = find_independent_parameter(ps, name.name, name.length);
            // A match replaces text, length and index by those of the parameter table, whatever
            // state the name was in. A name without a match is an error only in the state
            // kBoundsToResolve; in other states it passes unchanged.
            if (k >= 0) {
                name.name = ps->parm_names[k].name;
                name.length = ps->parm_names[k].length;
                name.index = k;
            } else if (name.index == kBoundsToResolve) {
                host_emit_message(msg::kCatalogue, msg::kNotIndependentParameter, name.length,
                                  name.name, 6, "BOUNDS");
                raise_rc(ps, RC_SPECIFICATION);
            }
        }
    }
    // Tested even when there are no bounds, so an error code of 1000 or more that is already in ps
    // stops the step here too.
    if (ps->rc >= 1000) host_stop_step(ps->rc, 0);
}

}  // namespace pelox::languages
