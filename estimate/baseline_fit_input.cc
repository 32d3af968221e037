// The baseline model's fit as the user supplies it: BASEFUNC= (DF=) on the
// FITINDEX or PROC statement, or a BASEFIT= data set with the variables
// IndexCode and FitValue, such as a fit-index data set of an earlier run.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/data/data_set_names.h"
#include "core/data/missing.h"
#include "core/data/reading_pass.h"
#include "core/data/zbysync.h"
#include "core/host/host_bindings.h"
#include "estimate/estimate_phase.h"
#include "estimate/fit_indices.h"
#include "fit_vector.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::estimate {

namespace {

// Option slots of the baseline input on the two statements.
struct BaselineSlots {
    int data_set, value, df;
};
constexpr BaselineSlots kFitindexSlots{procopt::kFitindexSlotBaseFit,
                                       procopt::kFitindexSlotBaseFunc,
                                       procopt::kFitindexSlotBaseFuncDf};
constexpr BaselineSlots kProcSlots{procopt::kSlotBaseFit, procopt::kSlotBaseFunc,
                                   procopt::kSlotBaseFuncDf};

// The IndexCodes a baseline data set is read for.
constexpr double kCodeFitFunction = 201;
constexpr double kCodeDf = 204;
constexpr double kCodeParameters = 105;
constexpr double kCodeActiveConstraints = 106;

bool has_slot(const STMTNODE* node, int slot) {
    return node->values != nullptr && slot < node->nvalues;
}

bool given(const STMTNODE* node, int slot) {
    return has_slot(node, slot) && node->values[slot].given &&
           !is_missing(node->values[slot].value.number);
}

HOSTDS* data_set_of(const STMTNODE* node, int slot) {
    return has_slot(node, slot) && node->values[slot].given
               ? static_cast<HOSTDS*>(node->values[slot].value.dataset)
               : nullptr;
}

// Finds a numeric variable by name; 0, or the message it gave.
int numeric_variable(HOSTDS* ds, const char* name, int* number, bool report_type) {
    const int length = static_cast<int>(std::strlen(name));
    *number = 0;
    if (host_find_variable(ds, name, length, number, 0) == 0 || *number <= 0) {
        host_emit_message(msg::kCatalogue, msg::kBaselineVariableMissing, length, name);
        return msg::kBaselineVariableMissing;
    }
    VARINFO info{};
    if (host_get_variable_info(ds, *number, &info) != 0 || info.type != kVarNumeric) {
        const int msg = report_type ? msg::kBaselineNotNumeric : msg::kBaselineVariableMissing;
        host_emit_message(msg::kCatalogue, msg, length, name);
        return msg;
    }
    return 0;
}

// What the value of an IndexCode may be: any number (the fit function),
// the degrees of freedom (a whole number from 0 to the number of moments),
// or a count (a whole number, 0 or more).
enum class BaselineValueKind { kAny, kDegreesOfFreedom, kCount };

// A field of the record that one IndexCode fills, and the observation
// that first gave it (0 while none has).
struct BaselineField {
    double code;
    double* target;
    BaselineValueKind kind;
    int64_t observation = 0;
};

bool whole_number_from_zero(double v) { return std::isfinite(v) && v >= 0.0 && v == std::floor(v); }

// Whether a given (not missing) value can be what its IndexCode says;
// false after the warning that names the data set, the observation and the
// value.  A value no baseline can have (a negative or fractional count,
// degrees of freedom beyond the moments there are) would be printed cut to
// a whole number and enter the incremental indices as it stands.
bool value_can_be(HOSTDS* ds, const BaselineField& f, int32_t moments) {
    const double v = *f.target;
    if (f.kind == BaselineValueKind::kAny || is_missing(v)) return true;
    const bool whole = whole_number_from_zero(v);
    if (f.kind == BaselineValueKind::kCount && whole) return true;
    if (f.kind == BaselineValueKind::kDegreesOfFreedom && whole && v <= moments) return true;
    const std::string set = data_set_label(ds);
    if (f.kind == BaselineValueKind::kDegreesOfFreedom)
        host_emit_message(msg::kCatalogue, msg::kBaselineDfImpossible, std::string_view(set),
                          f.observation, v, static_cast<int64_t>(moments));
    else
        host_emit_message(msg::kCatalogue, msg::kBaselineCountImpossible, std::string_view(set),
                          static_cast<int64_t>(f.code), f.observation, v);
    return false;
}

bool same_value(double a, double b) {
    if (is_missing(a) || is_missing(b)) return is_missing(a) && is_missing(b);
    return a == b;
}

// Two rows that give one index different values leave the baseline in
// doubt (a hand edit, two fit data sets put together): neither is used.
void repeated_code(HOSTDS* ds, const BaselineField& f, int64_t observation, double value) {
    const std::string set = data_set_label(ds);
    host_emit_message(msg::kCatalogue, msg::kBaselineCodeTwice, std::string_view(set),
                      static_cast<int64_t>(f.code), f.observation, *f.target, observation, value);
}

// Reads the rows of a baseline data set into the record: 0, or 1 with a
// message when the data set cannot serve.
int read_baseline_data_set(PROCSTATE* ps, HOSTDS* ds, BASELINEFIT* b) {
    ReadingPass pass;
    if (pass.open(ds, 2) != 0) return 1;
    int code_var = 0, value_var = 0;
    if (numeric_variable(ds, "IndexCode", &code_var, true) != 0 ||
        numeric_variable(ds, "FitValue", &value_var, false) != 0)
        return 1;
    double code = 0.0, value = 0.0;
    pass.bind(code_var, &code, 8);
    pass.bind(value_var, &value, 8);
    // The look-up ends here; the data set stays open for the reading below.
    host_end_variable_lookup(ds);
    if (pass.end_binding() != 0) return 1;
    int sync = 1;
    if (ps->by_count > 0) {
        const GROUPREC& g = ps->groups[0];
        sync = zbysync(static_cast<HOSTDS*>(g.node->values[procopt::kSlotData].value.dataset), ds,
                       ps->fit_by_status);
    }
    if (sync != 0) pass.rewind();
    BaselineField fields[] = {
        {kCodeFitFunction, &b->value, BaselineValueKind::kAny},
        {kCodeDf, &b->df, BaselineValueKind::kDegreesOfFreedom},
        {kCodeParameters, &b->parm_count, BaselineValueKind::kCount},
        {kCodeActiveConstraints, &b->active_constraints, BaselineValueKind::kCount}};
    int64_t observation = 0;
    while (pass.next()) {
        ++observation;
        code = value = missing_value();
        pass.fetch();
        if (is_missing(code)) continue;
        for (BaselineField& f : fields) {
            if (code != f.code) continue;
            if (f.observation > 0 && !same_value(*f.target, value)) {
                repeated_code(ds, f, observation, value);
                return 1;
            }
            if (f.observation == 0) f.observation = observation;
            *f.target = value;
        }
    }
    for (const BaselineField& f : fields) {
        if (!value_can_be(ds, f, ps->total_moments)) return 1;
    }
    if (is_missing(b->active_constraints)) b->active_constraints = 0.0;
    if (is_missing(b->value) || (is_missing(b->parm_count) && is_missing(b->df))) {
        host_emit_message(msg::kCatalogue, msg::kBaselineIncomplete);
        return 1;
    }
    return 0;
}

// The statement's baseline: 0 when its two options or its data set gave
// it, 1 when its data set could not serve, -1 when it gives none.
int baseline_of(PROCSTATE* ps, const STMTNODE* node, const BaselineSlots& slots, BASELINEFIT* b) {
    if (given(node, slots.value) && given(node, slots.df)) {
        b->value = node->values[slots.value].value.number;
        b->df = node->values[slots.df].value.number;
        return 0;
    }
    HOSTDS* ds = data_set_of(node, slots.data_set);
    if (ds == nullptr) return -1;
    return read_baseline_data_set(ps, ds, b);
}

}  // namespace

FitContext read_baseline_fit(PROCSTATE* ps) {
    const BASELINEFIT none{missing_value(), missing_value(), missing_value(), missing_value()};
    FitContext fit;
    fit.baseline = none;
    int rc = -1;
    if (STMTNODE* fitindex = find_fitindex(ps, false); fitindex != nullptr)
        rc = baseline_of(ps, fitindex, kFitindexSlots, &fit.baseline);
    if (rc < 0) rc = baseline_of(ps, ps->options, kProcSlots, &fit.baseline);
    if (rc != 0) {
        fit.baseline = none;
        return fit;
    }
    fit.baseline_given = true;
    return fit;
}

}  // namespace pelox::estimate
