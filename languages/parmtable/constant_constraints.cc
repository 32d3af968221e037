// NLINCON constraints on names that depend on no parameter: their value is
// settled before the fit, so each is judged once, after the programming
// statements have run on the start values.  One that holds changes nothing;
// one that cannot hold makes the problem infeasible.
#include <cmath>
#include <cstring>

#include "constraints.h"
#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "host/program_records.h"
#include "languages/parmtable/parameter_table.h"
#include "languages/parmtable/program_parameters.h"

using pelox::core::host_emit_message;

namespace pelox::languages {

namespace {

// A constant meets a bound within this relative margin: the rounding of the
// statements that compute it (0.1 + 0.2 = 0.3 holds).
constexpr double kConstantMargin = 1e-10;

// The value of an NLINCON name that is no function of the parameters: a
// constant of the statements, or a PARAMETERS value.  False for any other
// name.
bool constant_value(PROCSTATE* ps, const NAMEREF& name, int32_t entry, double* value) {
    if (name.index == PNAME_NOT_A_PARAMETER) {
        if (ps->parameters_values == nullptr || entry < 0 || entry >= ps->parameters_count)
            return false;
        *value = ps->parameters_values[entry];
        return true;
    }
    if (name.index != PNAME_CONSTANT) return false;
    const PGMSYMBOL* s = find_parameter_symbol(name);
    if (s == nullptr || s->value == nullptr) return false;
    *value = *s->value;
    return true;
}

double margin(double bound) { return kConstantMargin * (1.0 + std::fabs(bound)); }

// The relation a value breaks ("=", ">=" or "<="), with its bound; null when
// the value meets the interval.  A missing value meets no bound.
const char* broken_relation(const BOUNDSREC& nl, int32_t k, double value, double* bound) {
    const bool equality =
        interval_has_lower(nl, k) && interval_has_upper(nl, k) && nl.lower[k] == nl.upper[k];
    if (interval_has_lower(nl, k) &&
        !std::isgreaterequal(value, nl.lower[k] - margin(nl.lower[k]))) {
        *bound = nl.lower[k];
        return equality ? "=" : ">=";
    }
    if (interval_has_upper(nl, k) && !std::islessequal(value, nl.upper[k] + margin(nl.upper[k]))) {
        *bound = nl.upper[k];
        return equality ? "=" : "<=";
    }
    return nullptr;
}

}  // namespace

void check_constant_constraints(PROCSTATE* ps) {
    const BOUNDSREC* nl = ps->nlincon;
    if (nl == nullptr || ps->nlincon_map == nullptr) return;
    for (int32_t k = 0; k < nl->count; ++k) {
        const NAMEREF& name = nl->names[k];
        double value = 0.0;
        if (!constant_value(ps, name, ps->nlincon_map[k], &value)) continue;
        double bound = 0.0;
        const char* relation = broken_relation(*nl, k, value, &bound);
        if (relation == nullptr) {
            host_emit_message(msg::kCatalogue, msg::kConstantHolds, name.length, name.name, value);
            continue;
        }
        host_emit_message(msg::kCatalogue, msg::kConstantViolated, name.length, name.name,
                          static_cast<int>(std::strlen(relation)), relation, bound, value);
        raise_rc(ps, RC_SPECIFICATION);
    }
}

}  // namespace pelox::languages
