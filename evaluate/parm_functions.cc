// Values, delta-method variances and covariances of functions of the
// parameters, from the covariance matrix of the estimates (packed lower
// triangle, rows of the independent parameters first).
#include "evaluate/parm_functions.h"

#include <algorithm>

#include "core/data/missing.h"
#include "evaluate/derivative_entries.h"
#include "evaluate/held_constraints.h"
#include "packed_index.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_index;

// The covariance row of a parameter: its independent-parameter number, or
// -10000 for a parameter the optimizer does not move.
int32_t covariance_row(const PROCSTATE* ps, int32_t parm) {
    // Rows of the packed covariance follow the independent parameters in order, so the parameter
    // number serves as the row. Dependent parameters, numbered from indep_parm_count up, and
    // negative numbers get the marker, which callers must test before indexing.
    return parm >= 0 && parm < ps->indep_parm_count ? parm : -10000;
}

// The program variable that names an item of another code.
const PGMSYMBOL* program_symbol(const PROCSTATE* ps, int32_t index) {
    const PGMSYMTABLE* t = ps->function_derivatives;
    if (t == nullptr || index < 0 || index >= t->first.count) return nullptr;
    return t->first.symbols[index];
}

// One term of the gradient: the item's derivative with respect to the independent parameter of
// that covariance row.
struct RowTerm {
    int32_t row;
    double derivative;
};

// The derivative terms of an item over the covariance rows.
std::vector<RowTerm> item_terms(const PROCSTATE* ps, int32_t code, int32_t index) {
    std::vector<RowTerm> terms;
    std::vector<DerivativeEntry> entries;
    // An independent parameter is its own function with derivative 1, so the same sums serve
    // parameters and computed items alike.
    if (code == PARMITEM_PARAMETER) {
        const int32_t row = covariance_row(ps, index);
        if (row != -10000) terms.push_back(RowTerm{row, 1.0});
        return terms;
    }
    if (code == PARMITEM_DEPENDENT) {
        // Here index is a parameter number and must first be turned into its symbol in the
        // dependents' table; for the other codes it already is the symbol's number.
        entries = symbol_derivatives(ps->dependent_first_derivatives, ps->derivative_input_map,
                                     dependent_symbol_of(ps, index));
    } else {
        entries = symbol_derivatives(ps->function_derivatives, ps->derivative_input_map, index);
    }
    for (const DerivativeEntry& e : entries) {
        // Entries for inputs that are not independent parameters have no covariance row and are
        // dropped, which treats those inputs as constants.
        const int32_t row = covariance_row(ps, e.parm);
        if (row != -10000) terms.push_back(RowTerm{row, e.derivative});
    }
    return terms;
}

}  // namespace

double compute_parm_function_variance(const PROCSTATE* ps, double* value, const double* covariance,
                                      int32_t code, int32_t index, int32_t want_variance) {
    switch (code) {
        case PARMITEM_UNKNOWN:
            *value = missing_value();
            return want_variance ? missing_value() : 0.0;
        case PARMITEM_PARAMETER:
            *value = ps->parm_values[index];
            return want_variance ? covariance[packed_index(index, index)] : 0.0;
        case PARMITEM_PARAMETERS_NAME:
            *value = ps->parameters_values[index];
            return 0.0;
        case PARMITEM_DEPENDENT:
            *value = ps->parm_values[index];
            break;
        default:
            // Without a symbol or a value cell, *value keeps what the caller put there.
            if (const PGMSYMBOL* s = program_symbol(ps, index); s != nullptr && s->value != nullptr)
                *value = *s->value;
            break;
    }
    if (!want_variance || code == PARMITEM_PROGRAM_CONSTANT) return 0.0;
    const std::vector<RowTerm> t = item_terms(ps, code, index);
    double variance = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        for (size_t j = 0; j < t.size(); ++j) {
            // Only pairs with j's row at or below i's are taken, so the lower triangle alone is
            // read and each cross term is doubled below. With derivatives 2 and 3 on rows 0 and 1,
            // variances 1 and 2 and covariance 0.5, the sum is 4 + 6 + 18 = 28.
            if (t[j].row > t[i].row) continue;
            const double c = covariance[packed_index(t[i].row, t[j].row)];
            if (t[j].row == t[i].row) {
                // Each repeated row counts once, as its square.
                if (i == j) variance += t[i].derivative * t[i].derivative * c;
            } else {
                variance += 2.0 * t[i].derivative * t[j].derivative * c;
            }
        }
    }
    return variance;
}

bool depends_on_unreached(const PROCSTATE* ps, int32_t code, int32_t index) {
    if (ps == nullptr || ps->unreached_parms == nullptr || ps->unreached_parm_count <= 0)
        return false;
    if (item_without_variance(code)) return false;
    // A zero derivative at the current estimates does not count as dependence, even when the table
    // has an entry for it.
    for (const RowTerm& t : item_terms(ps, code, index))
        if (t.derivative != 0.0 && reaches_nothing(ps, t.row)) return true;
    return false;
}

double compute_parm_function_covariance(const PROCSTATE* ps, const double* covariance,
                                        int32_t code1, int32_t code2, int32_t index1,
                                        int32_t index2) {
    if (item_without_variance(code1) || item_without_variance(code2)) return 0.0;
    if (code1 == PARMITEM_PARAMETER && code2 == PARMITEM_PARAMETER)
        return covariance[packed_index(index1, index2)];
    const std::vector<RowTerm> a = item_terms(ps, code1, index1);
    const std::vector<RowTerm> b = item_terms(ps, code2, index2);
    double sum = 0.0;
    // The full double sum a'Cb: unlike in the variance, the two lists differ, so no pair is
    // skipped or doubled. An item without terms gives 0.
    for (const RowTerm& r : a) {
        for (const RowTerm& s : b)
            sum += r.derivative * s.derivative * covariance[packed_index(r.row, s.row)];
    }
    return sum;
}

}  // namespace pelox::evaluate
