// The PARAMETERS, TESTFUNC and SIMTESTS statements: extra parameters with
// start values, functions to test, and simultaneous tests.
#pragma once

#include <cstdint>

#include "procstate.h"

namespace pelox::frame {

// One name group of a PARAMETERS statement: names [first_name, first_name +
// n_names) and values [first_value, first_value + n_values) of the statement.
struct ParmNameGroup {
    int32_t n_names;
    int32_t n_values;
    bool has_equals;  // "=" written before the values
};

// State of a PARAMETERS name.
inline constexpr int32_t kParmGiven = -11;
inline constexpr int32_t kParmDefault = -9;

// Assigns the values of one name group.  names/values/flags point at the
// group's first name; given values are in `given`.  With a nonzero seed a
// random number is drawn for every name in order (so a default's value
// depends only on its position among all names); else defaults take `start`.
// Returns the number of surplus values (more values than names).
int assign_parameter_group(const ParmNameGroup& g, const double* given, NAMEREF* names,
                           double* values, uint8_t* flags, int32_t* seed, double start);

// Marks later duplicates (state -10000, message 2150) and compacts names,
// values and flags together; returns the new count.
int remove_duplicate_parameters(NAMEREF* names, double* values, uint8_t* flags, int count);

// The seed from a RANDOM= value: below 1 gives 0; up to 2^31 - 1 its integer
// part; above, the value scaled down.  Reduced modulo 2^31 - 1 with 0 mapped
// to 1, since the generator returns 0 for ever from a seed of 0 mod 2^31 - 1.
int32_t seed_from_random_option(double value);

// Readers of the statements (the statement processor calls them in order).
void read_parameters_statements(PROCSTATE* ps);
void read_testfunc_statement(PROCSTATE* ps);
void read_simtests_statements(PROCSTATE* ps);

}  // namespace pelox::frame
