// Whether a model has a mean structure, as the language builders settle it.
#pragma once

#include "modelrec.h"

// Settles the model's mean structure from its own mean entries (or
// intercepts) and the MEANSTR request of its statement: entries mark the
// means as requested; a covariance analysis then has a mean structure,
// while a correlation analysis drops it, with a note when means were
// requested.
void settle_mean_structure(MODELREC* m, bool mean_entries);
