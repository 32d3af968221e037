// The Variables table of a model in the model set-up phase: the model's
// variables grouped by role, or in one row for the languages without roles.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "procstate.h"

namespace pelox::output {

// "PATHVariables", "RAMVariables" or "LINEQSVariables" (by the model's
// language): rows Endogenous/Manifest, Endogenous/Latent, Exogenous/Manifest,
// Exogenous/Latent and, for LINEQS only, Exogenous/Error.  The endogenous
// list holds the manifest names then the latent ones; the exogenous list the
// manifest, the latent and (LINEQS) the error names.  Returns 0 (also when
// no group has a name and nothing is printed), or -1999 when the name buffer
// could not be had.
int print_role_variables_table(PROCSTATE* ps, const NAMEREF* endogenous, const NAMEREF* exogenous,
                               int32_t endo_manifest, int32_t endo_latent, int32_t exo_manifest,
                               int32_t exo_latent, int32_t errors, MODELREC* model,
                               int32_t language);

// "MSTRUCTVariables" or "COSANVariables" (by the model's language): one row
// holding the model's variable list.  Returns 0 (also when the list is empty
// and nothing is printed), or -1999 when the name buffer could not be had.
int print_variable_list_table(PROCSTATE* ps, const NAMEREF* variables, int32_t count,
                              MODELREC* model, int32_t language);

// "FACTORVariables": a row "Variables" with the observed variables and a row
// "Factors" with the factor names (a row without names is left out).
// Returns 0, or -1999 when the name buffer could not be had.
int print_factor_variables_table(PROCSTATE* ps, const NAMEREF* variables, const NAMEREF* factors,
                                 int32_t nvars, int32_t nfactor, MODELREC* model);

// "LISMODVariables": rows Y-variables, X-variables, Eta-variables and
// Xi-variables; the eta and xi rows say "(Identical to Y-variables)" and
// "(Identical to X-variables)" when the model's record sets them so.
// Returns 0 (also when every list is empty and nothing is printed), or
// -1999 when the name buffer could not be had.
int print_lismod_variables_table(PROCSTATE* ps, const NAMEREF* y, const NAMEREF* eta,
                                 const NAMEREF* x, const NAMEREF* xi, int32_t ny, int32_t ne,
                                 int32_t nx, int32_t nk, MODELREC* model);

}  // namespace pelox::output
