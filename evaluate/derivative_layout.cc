// Sizes of the internal forms and the layout of the derivative blocks of a
// MOMENTDERIV.
#include "evaluate/derivative_layout.h"

#include <cstring>

#include "evaluate/model_forms_eval.h"
#include "packed_index.h"
#include "pelox_codes.h"

namespace pelox::evaluate {

// Works out how much memory a group's moments and their derivatives need, and where the five
// derivative blocks sit in one buffer. The variable counts of a form give the row lengths, the
// model's parm_use gives the row counts, and their products add up to the buffer size. The layout
// step walks the blocks in the same order, so the buffer must be sized with the same model, sizes
// and with_means flag. The row maps then tell which row of a block belongs to a parameter.
bool form_sizes(int32_t form_code, const void* form, FORMSIZES* out) {
    if (form == nullptr) return false;
    switch (form_code) {
        case FORM_RAM: {
            const auto* f = static_cast<const RAMFORM*>(form);
            *out =
                FORMSIZES{f->n_endo_obs, f->n_exo_obs, f->n_endo, f->n_exo, f->recursive ? 1 : 0};
            return true;
        }
        case FORM_PATTERN:
        case FORM_COSAN: {
            // Both records begin with their number of variables.
            const int32_t n = *static_cast<const int32_t*>(form);
            *out = FORMSIZES{0, n, 0, n, 0};
            return true;
        }
        default:
            return false;
    }
}

DerivBlockShape derivative_block_shape(const MODELREC& model, const FORMSIZES& s, bool with_means) {
    const int64_t L = observed_endo_count(s), p = s.n_exo_obs;
    const PARMUSE& u = model.parm_use;
    DerivBlockShape d{};
    // With L = 3 and p = 2 the rows hold 6, 6 and 3 covariance values, then 3 and 2 means.
    d.length[0] = pelox::packed_size(L);
    d.length[1] = p * L;
    d.length[2] = pelox::packed_size(p);
    d.length[3] = with_means ? L : 0;
    d.length[4] = with_means ? p : 0;
    d.rows[0] = u.endo_cov_count;
    d.rows[1] = u.cross_cov_count;
    d.rows[2] = u.exo_cov_count;
    d.rows[3] = with_means ? u.endo_mean_count : 0;
    d.rows[4] = with_means ? u.exo_mean_count : 0;
    return d;
}

int64_t derivative_buffer_size(const MODELREC& model, const FORMSIZES& sizes, bool with_means) {
    const DerivBlockShape d = derivative_block_shape(model, sizes, with_means);
    int64_t total = 0;
    for (int b = 0; b < kDerivBlocks; ++b) total += d.length[b] * d.rows[b];
    return total;
}

int64_t moments_buffer_size(int64_t n, bool with_means) {
    return pelox::packed_size(with_means ? n + 1 : n);
}

int64_t moments_buffer_size(const FORMSIZES& s, bool with_means) {
    return moments_buffer_size(static_cast<int64_t>(s.n_endo) + s.n_exo, with_means);
}

void lay_out_derivative_blocks(MOMENTDERIV& out, const DerivBlockShape& d, bool clear_first_block) {
    double* base = out.d_endo_cov;
    double** fields[kDerivBlocks] = {&out.d_endo_cov, &out.d_cross_cov, &out.d_exo_cov,
                                     &out.d_endo_mean, &out.d_exo_mean};
    double* at = base;
    // A block without rows gets the address where the next one starts, not null, so its pointer
    // does not tell whether a parameter enters it.
    for (int b = 0; b < kDerivBlocks; ++b) {
        *fields[b] = at;
        const int64_t size = d.length[b] * d.rows[b];
        if (size > 0 && (b != 0 || clear_first_block)) std::memset(at, 0, sizeof(double) * size);
        at += size;
    }
    out.d_endo_cov = base;
}

const int32_t* block_row_map(const MODELREC& model, int32_t block) {
    static constexpr int32_t kSetOfBlock[kDerivBlocks] = {
        PSET_ENDO_COV, PSET_CROSS_COV, PSET_EXO_COV, PSET_ENDO_MEAN, PSET_EXO_MEAN};
    // block indexes the table unchecked and must lie in 0 to 4.
    return model.parm_use.maps[kSetOfBlock[block]];
}

int32_t block_row(const MODELREC& model, int32_t block, int32_t parm) {
    const int32_t* map = block_row_map(model, block);
    return map == nullptr || parm < 0 ? -1 : map[parm];
}

void derivative_blocks(const MODELREC& model, int32_t k, bool means, int32_t* rows, bool* cov,
                       bool* mean) {
    // The mean rows are filled in even when means is false, so callers must go by *mean before
    // using rows[3] or rows[4].
    for (int b = 0; b < kDerivBlocks; ++b) rows[b] = block_row(model, b, k);
    *cov = rows[0] >= 0 || rows[1] >= 0 || rows[2] >= 0;
    *mean = means && (rows[3] >= 0 || rows[4] >= 0);
}

}  // namespace pelox::evaluate
