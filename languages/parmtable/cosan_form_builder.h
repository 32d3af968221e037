// The parameter-use maps of a COSAN form.
#pragma once

#include <cstdint>

#include "languages/cosan_language.h"

// PARMUSE of a COSAN form over nparm parameters: the covariance set takes
// the parameters of every factor of every term; with a mean structure the
// mean set takes those of every factor but a term's last and of its mean
// matrix, in term, factor and entry order.
void build_cosan_parameter_maps(MODELREC* model, const COSANSPEC& spec, int32_t nparm);
