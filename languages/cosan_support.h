// What the COSAN language files share: their messages, allocation site and
// the reader of the COSAN statement.
#pragma once

#include "languages/cosan_language.h"
#include "languages/language_ops.h"
#include "stmtnode.h"

namespace pelox::languages {

namespace cosan {

inline constexpr int kSite = 2141;

}  // namespace cosan

// The matrix of the given name in the model's matrix table, or -1.
int find_cosan_matrix(const COSANSPEC* spec, const char* name, int length);

// Reads the COSAN statement into spec (variables, terms, matrix table) and
// runs check_cosan_terms.  Stops the step on an error.
void build_cosan_terms(MODELREC* model, const STMTNODE* statement, COSANSPEC* spec);

// The variables the model's VARNAMES statements name and the paths the
// elements of each term's factors make among them (for the check of latent
// variables that reach no observed variable).
void cosan_model_graph(const MODELREC* model, const ModelGraphVisitor& visit);

}  // namespace pelox::languages
