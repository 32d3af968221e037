// The parameter entries of a pattern form (MSTRUCT) as matrix elements:
// the covariance list (kind 0, row >= column) and then the mean list
// (kind 1, column 0).
#pragma once

#include <cstdint>

#include "model_forms.h"

namespace pelox::output {

inline constexpr int32_t kPatternCovKind = 0;
inline constexpr int32_t kPatternMeanKind = 1;

// A list in storage order (its first entry's row is -10000) walks the
// packed order, covariance (0,0), (1,0), (1,1), ... and means 0, 1, ...;
// otherwise an entry's row holds its packed position and its column the
// column.
template <class Fn>
void for_each_pattern_entry(const PATTERNFORM& f, Fn&& fn) {
    if (f.parm_cov_count > 0 && f.parm_cov_entries != nullptr) {
        const bool ordered = f.parm_cov_entries[0].row == -10000;
        int32_t i = 0, j = 0;
        for (int32_t k = 0; k < f.parm_cov_count; ++k) {
            const PARMENTRY& e = f.parm_cov_entries[k];
            int32_t row = i, column = j;
            if (!ordered) {
                column = e.column;
                const int32_t rest = e.row - column;  // row (row + 1) / 2
                row = 0;
                while ((row + 1) * (row + 2) / 2 <= rest) ++row;
            }
            fn(e.parm, kPatternCovKind, row, column);
            if (++j > i) ++i, j = 0;
        }
    }
    if (f.parm_mean_count > 0 && f.parm_mean_entries != nullptr) {
        const bool ordered = f.parm_mean_entries[0].row == -10000;
        for (int32_t k = 0; k < f.parm_mean_count; ++k) {
            const PARMENTRY& e = f.parm_mean_entries[k];
            fn(e.parm, kPatternMeanKind, ordered ? k : e.row, 0);
        }
    }
}

}  // namespace pelox::output
