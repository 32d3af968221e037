// What a model defined by REFMODEL may not hold in its scope: the
// statements its language does not read, and for the languages whose
// referring models take everything from the referenced one, a second model
// statement.
#pragma once

#include <initializer_list>

#include "modelrec.h"
#include "procstate.h"

// Names each statement the model does not read in an error with the
// language's name: with `matrix`, a MATRIX statement in its scope first,
// then every statement of `foreign` (8-character keywords, in the order the
// messages come).  Any of them raises the step's return code to a
// specification error; returns whether there was one.
bool report_foreign_statements(PROCSTATE* ps, const MODELREC* m, const char* language, bool matrix,
                               std::initializer_list<const char*> foreign);

// A second model statement of the language (own_keyword, 8 characters, of
// which keyword_length count) stops the step; so does any supplementary
// statement of `foreign` (8-character keywords, in the order the messages
// come) in the scope, each named in an error with the language's name.
void check_refmodel_scope(PROCSTATE* ps, MODELREC* m, const char* own_keyword, int keyword_length,
                          const char* language, std::initializer_list<const char*> foreign);
