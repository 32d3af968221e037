// The variance divisor that the VARDEF= option selects.
#pragma once

namespace pelox::core {

// VARDEF= value (8 blank-padded characters) by its second character:
// N -> N; DF -> N - df; WDF -> W - df (0 when df + 1e-4·(W - df) == df,
// i.e. W - df is lost against df); WEIGHT, WGT -> W.  Any other value writes
// an internal-error line and gives N - df.  Never negative.
double compute_vardef_divisor(const char* vardef, double n, double df, double sum_weights);

}  // namespace pelox::core
