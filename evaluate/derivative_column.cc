// The derivatives of one sample-moment position with respect to every
// parameter, read out of a filled MOMENTDERIV.
#include "evaluate/derivative_column.h"

#include <algorithm>

#include "evaluate/derivative_layout.h"
#include "packed_index.h"

namespace pelox::evaluate {

// Finds which derivative block holds a moment by scanning the map block by block, then gathers
// that moment's column across the parameters. The map lists the blocks end to end, so the running
// start plus the offset e locates an entry, and the same e is the column inside the block's own
// rows. The first match ends the search, and output is zeroed beforehand so that every exit leaves
// it defined.
int32_t extract_derivative_column(double* output, int32_t parameter_count, int32_t position,
                                  const MOMENTDERIV& md, const MODELREC& model, const int32_t* map,
                                  const FORMSIZES& sizes, int32_t kind) {
    std::fill(output, output + parameter_count, 0.0);
    const int64_t L = observed_endo_count(sizes), p = sizes.n_exo_obs;
    const int64_t len[kDerivBlocks] = {pelox::packed_size(L), p * L, pelox::packed_size(p), L, p};
    const int first = kind == 0 ? DB_ENDO_COV : DB_ENDO_MEAN;
    const int last = kind == 0 ? DB_EXO_COV : DB_EXO_MEAN;
    // With L = 2 and p = 1 the covariance blocks hold 3, 2 and 1 entries, so the means start at 6,
    // which is packed_size(3).
    int64_t start = kind == 0 ? 0 : pelox::packed_size(L + p);
    for (int b = first; b <= last; ++b) {
        for (int64_t e = 0; e < len[b]; ++e) {
            if (map[start + e] != position) continue;
            const double* field = block_field(const_cast<MOMENTDERIV&>(md), b);
            const int32_t* rows = block_row_map(model, b);
            if (rows == nullptr || field == nullptr) return EVAL_OK;
            // Parameters share the block's row-major storage through rows: row 2 of a block of
            // length 3 at e = 1 is field[7].
            for (int32_t k = 0; k < parameter_count; ++k)
                if (rows[k] >= 0) output[k] = field[rows[k] * len[b] + e];
            return EVAL_OK;
        }
        start += len[b];
    }
    return kMomentNotInMap;
}

const char* deriv_block_name(int32_t block) {
    switch (block) {
        case DB_ENDO_COV:
            return "endogenous covariances";
        case DB_CROSS_COV:
            return "exogenous-endogenous covariances";
        case DB_EXO_COV:
            return "exogenous covariances";
        case DB_ENDO_MEAN:
            return "endogenous means";
        case DB_EXO_MEAN:
            return "exogenous means";
        default:
            return "unknown block";
    }
}

}  // namespace pelox::evaluate
