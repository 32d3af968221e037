// Names of a RAM form's variables in the model's own order: the LM sets are
// kept in that order (dependent variables as the language lists them, then
// the independent ones), while a recursive form keeps its dependent
// variables in an order of its own.  Also the names a language gives the
// places of its own: the error terms of LINEQS and the RAM numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model_forms.h"
#include "modelrec.h"

namespace pelox::output {

// A counted, blank-padded name without its trailing blanks (empty without
// a name).
inline std::string trimmed_name(const char* text, int32_t length) {
    int32_t n = text != nullptr ? length : 0;
    while (n > 0 && text[n - 1] == ' ') --n;
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}
inline std::string trimmed_name(const NAMEREF* name) {
    return name != nullptr ? trimmed_name(name->name, name->length) : std::string();
}

// Form position of the dependent variable with language index l.
inline int32_t ram_dependent_position(const RAMFORM& f, int32_t l) {
    return f.recursive && f.endo_order != nullptr ? f.endo_order[l] : l;
}

// Language index of the dependent variable at a form position.
inline int32_t ram_language_index(const RAMFORM& f, int32_t position) {
    if (!f.recursive || f.endo_order == nullptr) return position;
    for (int32_t l = 0; l < f.n_endo; ++l)
        if (f.endo_order[l] == position) return l;
    return position;
}

// The dimensions of each of the nine RAM-form regions that index dependent
// variables: rows and columns of 0 and 2, rows of 1 and 5, columns of 4
// and 7.
inline constexpr bool kRamDependentRows[9] = {true, true,  true,  false, false,
                                              true, false, false, false};
inline constexpr bool kRamDependentColumns[9] = {true,  false, true, false, true,
                                                 false, false, true, false};

// Name of variable v in the model's order (v < n_endo a dependent variable
// by language index, else independent v - n_endo), trailing blanks cut.
inline std::string ram_variable_name(const RAMFORM& f, int32_t v) {
    const int32_t p = v < f.n_endo ? ram_dependent_position(f, v) : v;
    if (f.variable_refs == nullptr) return "";
    return trimmed_name(f.variable_refs[p]);
}

// The error terms of a LINEQS model's dependent variables: the LM sets and
// matrices name a covariance of errors by its error terms, not by the
// dependent variables they belong to.  The name of the error term (or
// disturbance) of the dependent variable with language index l, trailing
// blanks cut; the dependent variable's own name when the model is not
// LINEQS or its dependents and error terms do not pair one to one.
std::string lm_error_name(const MODELREC& model, int32_t l);

// RAM numbers of a RAM model's variables: the place of each variable in the
// VAR= list of its RAM statement, which is how the RAM language numbers the
// rows and columns of its matrices.  The 0-based RAM number of every
// variable in the model's order (dependent variables first, then
// independent ones); empty for a model of another language or one without
// its position list.
std::vector<int32_t> lm_ram_numbers(const MODELREC& model);

}  // namespace pelox::output
