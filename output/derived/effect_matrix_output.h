// Effect matrices as matrix outputs: the estimate layer and the layers of
// standard errors, t and p values and confidence limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/work_memory.h"
#include "modelrec.h"
#include "output/derived/effect_statistics.h"
#include "procstate.h"

namespace pelox::output {

// The blocks of one effect matrix, rows x cols row by row, in work memory:
// the constructor throws std::bad_alloc when the estimates, standard
// errors, t or p values do not fit; the limits are simply left out
// (has_limits false) when only they do not.
struct EffectBlocks {
    int32_t rows, cols;
    bool have_se, want_p, has_limits = false;
    pelox::core::WorkVector<double> estimate{pelox::core::work_memory()},
        se{pelox::core::work_memory()}, t{pelox::core::work_memory()},
        p{pelox::core::work_memory()}, lower{pelox::core::work_memory()},
        upper{pelox::core::work_memory()};
    pelox::core::WorkVector<char> left{pelox::core::work_memory()},
        right{pelox::core::work_memory()};  // kLimitCellWidth per cell

    EffectBlocks(int32_t r, int32_t c, bool se_available, bool p_wanted);
    void put(size_t at, const EffectCell& cell);
};

// How the matrix is shown.
struct EffectMatrixLook {
    const char* name = "";
    int label = 0;
    HOSTTEXT* label_text = nullptr;  // in place of catalogue text `label`
    MODELREC* model = nullptr;
    bool print_limits = false;
    // The effect decomposition's BY line and template variable.
    const char* by_name = nullptr;
    std::string by_value;
};

// Half the procedure's alpha, the tail probability of the limits.
double effect_tail_probability(const PROCSTATE* ps);
// A centred text line of catalogue 352 text `number` (args formatted in).
void write_centred_text(PROCSTATE* ps, int number, const std::string& arg = {});
// OUT_BREAK, then the matrix with its layers.
void emit_effect_matrix(PROCSTATE* ps, const EffectBlocks& b, const std::vector<std::string>& rows,
                        const std::vector<std::string>& columns, const EffectMatrixLook& look);

}  // namespace pelox::output
