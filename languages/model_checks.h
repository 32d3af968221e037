// The checks the language builders share for a model: the statements a
// model defined by REFMODEL may not hold, the mean structure its entries
// and its statement ask for, and the analysis variables it leaves out.
#pragma once

#include <initializer_list>

#include "modelrec.h"
#include "procstate.h"

namespace pelox::languages {

// Names each statement the model does not read in an error with the
// language's name: with `matrix`, a MATRIX statement in its scope first,
// then every statement of `foreign` (8-character keywords, in the order the
// messages come).  Any of them raises the step's return code to a
// specification error; returns whether there was one.
bool report_foreign_statements(PROCSTATE* ps, const MODELREC* m, const char* language, bool matrix,
                               std::initializer_list<const char*> foreign);

// What a model defined by REFMODEL may not hold in its scope, for the
// languages whose referring models take everything from the referenced
// one: a second model statement of the language (own_keyword, 8
// characters, of which keyword_length count) stops the step; so does any
// supplementary statement of `foreign` (8-character keywords, in the order
// the messages come) in the scope, each named in an error with the
// language's name.
void check_refmodel_scope(PROCSTATE* ps, MODELREC* m, const char* own_keyword, int keyword_length,
                          const char* language, std::initializer_list<const char*> foreign);

// Settles the model's mean structure from its own mean entries (or
// intercepts) and the MEANSTR request of its statement: entries mark the
// means as requested; a covariance analysis then has a mean structure,
// while a correlation analysis drops it, with a note when means were
// requested.
void settle_mean_structure(MODELREC* m, bool mean_entries);

// Names in an error each analysis variable of a VAR statement that the
// model's checks left unused (state -2 in the model's variable list); any
// raises the step's return code to a specification error.
void report_unused_analysis_variables(PROCSTATE* ps, const MODELREC* m);

}  // namespace pelox::languages
