// The error terms of a LINEQS model's dependent variables: the LM sets and
// matrices name a covariance of errors by its error terms, not by the
// dependent variables they belong to.
#pragma once

#include <cstdint>
#include <string>

#include "modelrec.h"

// The name of the error term (or disturbance) of the dependent variable with
// language index l of a LINEQS model, trailing blanks cut; the dependent
// variable's own name when the model is not LINEQS or its dependents and
// error terms do not pair one to one.
std::string lm_error_name(const MODELREC& model, int32_t l);
