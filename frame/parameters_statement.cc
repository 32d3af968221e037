// The PARAMETERS statement's values, duplicates and the RANDOM= seed.
#include "frame/parameters_statement.h"

#include <cmath>
#include <cstring>

#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "numeric/random_numbers.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::frame {

namespace {

// Serves both as the largest RANDOM= value taken without scaling and as the modulus of the final
// reduction.
constexpr double kSeedModulus = 2147483647.0;

}  // namespace

// One unbroken run of names takes the given values in order, and the names outside it get a random
// draw or start. The caller must have filled in the names already, since only their index is set
// here.
int assign_parameter_group(const ParmNameGroup& g, const double* given, NAMEREF* names,
                           double* values, uint8_t* flags, int32_t* seed, double start) {
    const int n = g.n_names;
    const int v = g.n_values;
    // Which names take a given value, and which of the values.
    int first_given = 0;
    // With three names and two values, a group with "=" gives names 0 and 1 the values. Without it
    // first_given becomes 1, so names 1 and 2 take given[0] and given[1] and name 0 is the
    // default.
    int n_given = v >= n ? n : v;
    if (v < n && !g.has_equals) first_given = n - v;  // the last v names are given
    for (int i = 0; i < n; ++i) {
        const bool is_given = i >= first_given && i < first_given + n_given;
        double value = start;
        // The draw comes before the test for a given value; moving it into the default branch
        // would shift the random values of the names that follow.
        if (*seed != 0) value = pelox::numeric::draw_random_uniform(seed);
        if (is_given) {
            value = given[i - first_given];
            names[i].index = kParmGiven;
            flags[i] = 0;
        } else {
            names[i].index = kParmDefault;
            flags[i] = 1;
        }
        values[i] = value;
    }
    // Surplus values are the last ones of the group, and they are not stored anywhere.
    return v > n ? v - n : 0;
}

// The first occurrence of a name wins with its value and flag. For A, B, A, C the third entry is
// marked, C moves from position 3 to 2, and 3 is returned.
int remove_duplicate_parameters(NAMEREF* names, double* values, uint8_t* flags, int count) {
    int dropped = 0;
    for (int i = 1; i < count; ++i) {
        int at = 0;
        // Only the i entries before this one are searched, so a name never matches itself.
        if (find_name_in_list(names[i].name, names[i].length, names, i, &at)) {
            host_emit_message(msg::kCatalogue, msg::kDuplicateParameter, names[i].length,
                              names[i].name);
            names[i].index = kStateDeleted;
            ++dropped;
        }
    }
    if (dropped == 0) return count;
    int to = 0;
    for (int i = 0; i < count; ++i) {
        if (names[i].index == kStateDeleted) continue;
        names[to] = names[i];
        values[to] = values[i];
        flags[to] = flags[i];
        ++to;
    }
    return to;
}

int32_t seed_from_random_option(double value) {
    // A NaN fails this comparison too and gives 0, like a value below 1.
    if (!std::isgreaterequal(value, 1.0)) return 0;
    double s;
    if (value <= kSeedModulus) {
        s = std::floor(value);
    } else {
        // The divisor is the natural logarithm of 2097151, so k is the whole number of times that
        // factor can be taken out while leaving at least about 1024. The quotient then stays below
        // 1024 * 2097151 = 2147482624, which is under the modulus. For 2147483648, k is 1 and s is
        // 1025.
        const double k = std::floor(std::log(value / 1024.0) / 14.55609031492158);
        s = std::ceil(value / std::pow(2097151.0, k));
    }
    s = std::fmod(s, kSeedModulus);
    // A value of exactly 2147483647 reduces to 0 here and so becomes 1.
    return s == 0.0 ? 1 : static_cast<int32_t>(s);
}

// --- statement readers ----------------------------------------------------------

namespace {

constexpr int kSiteParameters = 112;

const OPTSLOT& slot_of(const STMTNODE* n, int k) { return n->values[k]; }

}  // namespace

// Works in two passes: the first counts the names of all statements to size the lists, the second
// fills them group by group. Duplicates are removed last, so a name repeated in another statement
// is found as well.
void read_parameters_statements(PROCSTATE* ps) {
    namespace pb = pelox::grammar::parmsblock;
    int total = 0;
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        if (stmt_keyword_is(n, "PARAMETE") || stmt_keyword_is(n, "PARMS   "))
            total += stmt_list_count(n, pb::kNames);
    }
    ps->parameters_count = 0;
    if (total == 0) return;
    PoolArena lists(kPoolStepLists, kSiteParameters);
    auto* names = lists.take<NAMEREF>(total);
    auto* values = lists.take<double>(total);
    auto* flags = lists.take<uint8_t>(total);
    const double start = ps->options->values[procopt::kSlotStart].value.number;

    int at = 0;
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        if (!(stmt_keyword_is(n, "PARAMETE") || stmt_keyword_is(n, "PARMS   "))) continue;
        const int groups = stmt_list_count(n, pb::kGroupNameEnds);
        const int32_t* name_ends = stmt_list<int32_t>(n, pb::kGroupNameEnds);
        const int32_t* value_ends = stmt_list<int32_t>(n, pb::kGroupValueEnds);
        const int32_t* markers = stmt_list<int32_t>(n, pb::kMarkers);
        const double* given = stmt_list<double>(n, pb::kValues);
        int name0 = 0, value0 = 0;
        for (int g = 0; g < groups; ++g) {
            // The ends are running totals within the statement, so a group's size is its end less
            // the previous one. Name ends 2 and 5 with value ends 1 and 4 give the second group
            // three names and three values.
            ParmNameGroup grp{name_ends[g] - name0, value_ends[g] - value0, markers[g] == 2};
            if (grp.n_names == 0)
                host_emit_message(msg::kCatalogue, msg::kEmptyStatement, 10, "PARAMETERS");
            for (int i = 0; i < grp.n_names; ++i)
                names[at + i] = slot_name(n, pb::kNames, name0 + i, kStateFresh);
            // The seed lives in ps and is passed on from group to group, so the draws form one
            // sequence over all statements.
            if (assign_parameter_group(grp, given + value0, names + at, values + at, flags + at,
                                       &ps->seed, start) > 0) {
                host_emit_message(msg::kCatalogue, msg::kSurplusValues);
            }
            at += grp.n_names;
            name0 = name_ends[g];
            value0 = value_ends[g];
        }
    }
    ps->parameters_count = remove_duplicate_parameters(names, values, flags, at);
    ps->parameters_names = names;
    ps->parameters_values = values;
    ps->parameters_default = flags;
}

// Builds two parallel lists: the tests, and one flat list of functions in test order. Test numbers
// and function positions run on across statements.
void read_simtests_statements(PROCSTATE* ps) {
    namespace sb = pelox::grammar::simtestsblock;
    int tests = 0, functions = 0;
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        if (stmt_keyword_is(n, "SIMTEST ") || stmt_keyword_is(n, "SIMTESTS")) {
            tests += stmt_list_count(n, sb::kTestEnds);
            functions += stmt_list_count(n, sb::kFunctions);
        }
    }
    ps->simtests_count = 0;
    if (tests == 0) return;
    PoolArena lists(kPoolStepLists, kSiteParameters, PoolArena::kMustMeetNeverNull);
    auto* test_names = lists.take<NAMEREF>(tests);
    auto* funcs = lists.take<NAMEREF>(functions);
    int running = 0;  // index into funcs over all statements
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        if (!(stmt_keyword_is(n, "SIMTEST ") || stmt_keyword_is(n, "SIMTESTS"))) continue;
        const int count = stmt_list_count(n, sb::kTestEnds);
        if (count == 0) host_emit_message(msg::kCatalogue, msg::kEmptyStatement, 8, "SIMTESTS");
        const int32_t* ends = stmt_list<int32_t>(n, sb::kTestEnds);
        int f0 = 0;
        for (int i = 0; i < count; ++i) {
            const int t = ps->simtests_count;
            int tlen = 0;
            const char* tname = host_get_list_name(&slot_of(n, sb::kTests), i, &tlen);
            tlen = trimmed_length(tname, tlen);
            const int first_of_test = running;
            // The ends count functions from the start of the statement, while running counts over
            // all statements; f0 therefore restarts at 0 for each statement and running does not.
            for (int f = f0; f < ends[i]; ++f) {
                NAMEREF fn = slot_name(n, sb::kFunctions, f, kStateFresh);
                fn.index = t;
                int at = 0;
                // Only the functions of the current test are searched, so the same function may
                // appear in several tests.
                if (find_name_in_list(fn.name, fn.length, funcs + first_of_test,
                                      running - first_of_test, &at)) {
                    host_emit_message(msg::kCatalogue, msg::kDuplicateFunction, fn.length, fn.name,
                                      tlen, tname);
                    // A repeated function keeps its place in the list and is only marked, so a
                    // reader of the list has to skip entries in this state.
                    fn.index = kStateDeleted;
                }
                funcs[running++] = fn;
            }
            f0 = ends[i];
            // The stored index is the end of the test's functions in funcs; they begin where the
            // previous test's end, or at 0 for the first test.
            test_names[t] = NAMEREF{tname, tlen, running};
            for (int e = 0; e < t; ++e) {
                if (names_equal(tname, tlen, test_names[e].name, test_names[e].length)) {
                    host_emit_message(msg::kCatalogue, msg::kDuplicateTest, tlen, tname);
                    // A repeated test name raises the return code but reading goes on, so later
                    // duplicates are reported too. The test itself is still counted.
                    raise_rc(ps, RC_SPECIFICATION);
                    break;
                }
            }
            ps->simtests_count += 1;
        }
    }
    ps->simtests_tests = test_names;
    ps->simtests_funcs = funcs;
}

}  // namespace pelox::frame
