// The five derivative blocks of a MOMENTDERIV: row lengths, row counts and
// the parameter-to-row maps of the model.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "moment_deriv.h"

namespace pelox::evaluate {

inline constexpr int kDerivBlocks = 5;
enum DerivBlock : int32_t {
    DB_ENDO_COV = 0,
    DB_CROSS_COV = 1,
    DB_EXO_COV = 2,
    DB_ENDO_MEAN = 3,
    DB_EXO_MEAN = 4,
};

const char* deriv_block_name(int32_t block);

struct DerivBlockShape {
    int64_t length[kDerivBlocks];  // values per row
    int64_t rows[kDerivBlocks];    // rows (parameters that enter the block)
};

DerivBlockShape derivative_block_shape(const MODELREC& model, const FORMSIZES& sizes,
                                       bool with_means);
// Points the block fields into the buffer whose base is in d_endo_cov and
// clears the blocks (the first one only with clear_first_block: a caller
// that knows where its rows hold nonzeros clears those itself);
// d_endo_cov stays the base.
void lay_out_derivative_blocks(MOMENTDERIV& out, const DerivBlockShape& shape,
                               bool clear_first_block = true);
// The model's row map of a block (null: no parameter enters it) and the row
// of one parameter (-1 when it does not enter).
const int32_t* block_row_map(const MODELREC& model, int32_t block);
int32_t block_row(const MODELREC& model, int32_t block, int32_t parm);
// Whether parameter k enters the covariances and, with a mean structure,
// the means; rows receives its row in each block.
void derivative_blocks(const MODELREC& model, int32_t k, bool means, int32_t* rows, bool* cov,
                       bool* mean);
// The row pointer of a block field.
inline double* block_field(MOMENTDERIV& out, int32_t block) {
    switch (block) {
        case DB_ENDO_COV:
            return out.d_endo_cov;
        case DB_CROSS_COV:
            return out.d_cross_cov;
        case DB_EXO_COV:
            return out.d_exo_cov;
        case DB_ENDO_MEAN:
            return out.d_endo_mean;
        default:
            return out.d_exo_mean;
    }
}

}  // namespace pelox::evaluate
