// RAM numbers of a RAM model's variables: the place of each variable in the
// VAR= list of its RAM statement, which is how the RAM language numbers the
// rows and columns of its matrices.
#pragma once

#include <cstdint>
#include <vector>

#include "modelrec.h"

// The 0-based RAM number of every variable in the model's order (dependent
// variables first, then independent ones); empty for a model of another
// language or one without its position list.
std::vector<int32_t> lm_ram_numbers(const MODELREC& model);
