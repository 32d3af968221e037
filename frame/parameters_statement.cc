// The PARAMETERS statement's values, duplicates and the RANDOM= seed.
#include "frame/parameters_statement.h"

#include <cmath>

#include "frame/host_bindings.h"
#include "frame/statement_scope.h"
#include "numeric/random_numbers.h"

namespace {

constexpr int kMsgDuplicateParameter = 2150;
constexpr double kSeedModulus = 2147483647.0;

}  // namespace

int assign_parameter_group(const ParmNameGroup& g, const double* given, NAMEREF* names, double* values,
                           uint8_t* flags, int32_t* seed, double start) {
    const int n = g.n_names;
    const int v = g.n_values;
    // Which names take a given value, and which of the values.
    int first_given = 0;
    int n_given = v >= n ? n : v;
    if (v < n && !g.has_equals) first_given = n - v;  // the last v names are given
    for (int i = 0; i < n; ++i) {
        const bool is_given = i >= first_given && i < first_given + n_given;
        double value = start;
        if (*seed != 0) value = pelox::draw_random_uniform(seed);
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
    return v > n ? v - n : 0;
}

int remove_duplicate_parameters(NAMEREF* names, double* values, uint8_t* flags, int count) {
    int dropped = 0;
    for (int i = 1; i < count; ++i) {
        int at = 0;
        if (find_name_in_list(names[i].name, names[i].length, names, i, &at)) {
            host_emit_message(352, kMsgDuplicateParameter, names[i].length, names[i].name);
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
    if (!std::isgreaterequal(value, 1.0)) return 0;
    double s;
    if (value <= kSeedModulus) {
        s = std::floor(value);
    } else {
        const double k = std::floor(std::log(value / 1024.0) / 14.55609031492158);
        s = std::ceil(value / std::pow(2097151.0, k));
    }
    s = std::fmod(s, kSeedModulus);
    return s == 0.0 ? 1 : static_cast<int32_t>(s);
}
