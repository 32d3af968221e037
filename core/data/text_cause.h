// The character variables of a data set: the look-up every reader shares,
// and the note that names the cell which made a column character (a text
// among numbers, "N/A" or a misplaced comma, is the common cause of a
// character variable, and the error alone does not show where).
#pragma once

#include "host/data_records.h"

namespace pelox::core {

// Whether variable `number` of ds is character; false when its attributes
// cannot be read.
bool variable_is_character(HOSTDS* ds, int number);
// The number of variable `name` of ds when it is character; 0 when ds has
// no such variable or it is not character.
int character_variable(HOSTDS* ds, const char* name, int length);

// Note 8900 after the error about the character variable `name` of ds: the
// line of the file, the observation and the text of the first cell that is
// not a number.  Nothing when its cells did not decide the type (a sidecar
// declared it, or the variable is numeric).
void note_text_cause(HOSTDS* ds, const char* name, int length);

}  // namespace pelox::core
