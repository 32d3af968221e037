// What a model defined by REFMODEL may not hold in its scope, for the
// languages whose referring models take everything from the referenced one.
#pragma once

#include <initializer_list>

#include "modelrec.h"
#include "procstate.h"

// A second model statement of the language (own_keyword, 8 characters, of
// which keyword_length count) stops the step; so does any supplementary
// statement of `foreign` (8-character keywords, in the order the messages
// come) in the scope, each named in an error with the language's name.
void check_refmodel_scope(PROCSTATE* ps, MODELREC* m, const char* own_keyword, int keyword_length,
                          const char* language, std::initializer_list<const char*> foreign);
