// The numbering of a LISMOD model's variables in the model's order, which
// the standardized solution reads: the dependent variables first (y, then
// x unless the xi are the x, then eta), then the independent ones.
#pragma once

#include <cstdint>
#include <vector>

#include "languages/lismod_language.h"
#include "modelrec.h"

namespace pelox::languages {

// The index of each variable of the four lists.
struct LismodNumbers {
    std::vector<int32_t> y, x, eta, xi;
};
LismodNumbers lismod_variable_numbers(const MODELREC& m, const LISMODSPEC& s);

}  // namespace pelox::languages
