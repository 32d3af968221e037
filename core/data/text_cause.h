// The note that names the cell which made a column of a data set
// character: a text among numbers ("N/A", a misplaced comma) is the common
// cause of a character variable, and the error alone does not show where.
#pragma once

#include "host/data_records.h"

namespace pelox::core {

// Whether variable `name` of ds is character.
bool is_character_variable(HOSTDS* ds, const char* name, int length);

// Note 8900 after the error about the character variable `name` of ds: the
// line of the file, the observation and the text of the first cell that is
// not a number.  Nothing when its cells did not decide the type (a sidecar
// declared it, or the variable is numeric).
void note_text_cause(HOSTDS* ds, const char* name, int length);

}  // namespace pelox::core
