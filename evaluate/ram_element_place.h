// What an element of a RAM form, or a parameter, is in the model's own
// terms, for messages that name it to the user.
#pragma once

#include <cstdint>
#include <string>

#include "model_forms.h"
#include "procstate.h"

namespace pelox::evaluate {

// The element (row, column) of block `block` of the form: "the path x1
// ===> x4", "the variance of f1", "the error variance of x1" (of a
// dependent variable), "the covariance of x1 and x2", "the intercept of
// x1", "the mean of f1"; with `fixed`, "the fixed path x1 ===> x4", "the
// fixed variance of x1" (of any variable), and so on.  Variables outside
// the form read "?".
std::string ram_element_place(const RAMFORM& f, int32_t block, int32_t row, int32_t column,
                              bool fixed);

// Free parameter k as the program shows it: its name, or, for a parameter
// the model adds by default (whose "_Add" name the user never wrote), what
// it is by its first element in the RAM form of a model in use ("the
// error variance of x1"); the name where it stands in no such form.
std::string parameter_as_written(const PROCSTATE& ps, int32_t k);

// A name as the program writes it, without its trailing blanks; "?" where
// there is none.
std::string nameref_text(const NAMEREF* ref);

// Whether free parameter k is one the model added by default.
bool default_parameter(const PROCSTATE& ps, int32_t k);

}  // namespace pelox::evaluate
