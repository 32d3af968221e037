// The pattern form: implied moments that are fixed values or parameters at
// given packed positions, and their unit derivatives.
#include <cstring>
#include <utility>

#include "evaluate/derivative_layout.h"
#include "evaluate/model_forms_eval.h"
#include "packed_index.h"

namespace pelox::evaluate {

namespace {

// Position of entry k of a list: its row member, or k itself when the list
// is marked as being in storage order (first row -10000).
template <class Entry>
int32_t entry_position(const Entry* list, int32_t k) {
    // Reads list[0], so the list must not be empty; the callers ask only from inside loops over
    // its count. A marked list puts entry 3 at position 3, whatever its own row says.
    return list[0].row == -10000 ? k : list[k].row;
}

}  // namespace

// Fills the packed covariances, then the means when out.has_means, by plain assignment from the
// entry lists. out.parameter_vector must be set before the call if the form has parameter entries.
int32_t fill_pattern_moments(const PATTERNFORM& f, const MODELREC* model, MOMENTDERIV& out,
                             bool derivatives) {
    const int64_t n = f.variable_count;
    const int64_t ncov = pelox::packed_size(n);
    // The loops write only listed positions, so the buffer is cleared first and an unlisted moment
    // is zero.
    std::memset(out.moments, 0, sizeof(double) * moments_buffer_size(n, out.has_means != 0));
    // The means share the buffer, right after the covariances: with 3 variables these take
    // positions 0 to 5 and the means 6 to 8.
    out.means = out.has_means ? out.moments + ncov : nullptr;
    const double* pv = out.parameter_vector;
    auto in_range = [](int64_t k, int64_t size) { return k >= 0 && k < size; };
    // Fixed values first, so a parameter at the same position wins.
    for (int32_t k = 0; k < f.fixed_cov_count; ++k) {
        const int32_t at = entry_position(f.fixed_cov_entries, k);
        if (in_range(at, ncov)) out.moments[at] = f.fixed_cov_entries[k].value;
    }
    for (int32_t k = 0; k < f.parm_cov_count; ++k) {
        const int32_t at = entry_position(f.parm_cov_entries, k);
        if (in_range(at, ncov)) out.moments[at] = pv[f.parm_cov_entries[k].parm];
    }
    if (out.has_means) {
        for (int32_t k = 0; k < f.fixed_mean_count; ++k) {
            const int32_t at = entry_position(f.fixed_mean_entries, k);
            if (in_range(at, n)) out.means[at] = f.fixed_mean_entries[k].value;
        }
        for (int32_t k = 0; k < f.parm_mean_count; ++k) {
            const int32_t at = entry_position(f.parm_mean_entries, k);
            if (in_range(at, n)) out.means[at] = pv[f.parm_mean_entries[k].parm];
        }
    }
    if (!derivatives || model == nullptr) return EVAL_OK;
    return fill_derivative_pattern(f, *model, out, PATTERN_ALL_PARAMETERS, 0, 0, 0, 0, 0);
}

// Each moment here is a constant or a single parameter, so its derivatives are 0 or 1 and need no
// parameter values. The mode chooses between one added element in a given row and the whole set of
// blocks.
int32_t fill_derivative_pattern(const PATTERNFORM& f, const MODELREC& model, MOMENTDERIV& out,
                                int32_t mode, int32_t kind, int32_t i, int32_t j, int32_t row,
                                int64_t row_count) {
    const int64_t n = f.variable_count;
    const int64_t ncov = pelox::packed_size(n);
    auto in_range = [](int64_t k, int64_t size) { return k >= 0 && k < size; };
    // This branch lays out nothing and clears nothing: it adds to blocks the caller has already
    // provided, with room for row_count rows.
    if (mode != PATTERN_ALL_PARAMETERS) {
        // One element of a parameter not yet in the model, in row `row`.
        if (!in_range(row, row_count)) return EVAL_BAD_ELEMENT;
        if (kind == PATTERN_COV_ELEMENT) {
            // The packed triangle holds each pair once, so the larger index goes first, and an
            // off-diagonal element gets a single 1. With 3 variables, element (0, 1) in row 2
            // lands at 2 * 6 + 1 = 13.
            if (i < j) std::swap(i, j);
            if (!in_range(j, n) || !in_range(i, n) || out.d_exo_cov == nullptr)
                return EVAL_BAD_ELEMENT;
            out.d_exo_cov[row * ncov + pelox::packed_index(i, j)] += 1.0;
        } else if (kind == PATTERN_MEAN_ELEMENT && out.has_means) {
            if (!in_range(i, n) || out.d_exo_mean == nullptr) return EVAL_BAD_ELEMENT;
            out.d_exo_mean[row * n + i] += 1.0;
        }
        return EVAL_OK;
    }
    const FORMSIZES sizes{0, f.variable_count, 0, f.variable_count, 0};
    const DerivBlockShape shape = derivative_block_shape(model, sizes, out.has_means != 0);
    // The blocks must be laid out before the loops write to them, and from the same shape that
    // gives the loops their row bounds and stride.
    lay_out_derivative_blocks(out, shape);
    for (int32_t k = 0; k < f.parm_cov_count; ++k) {
        const int32_t at = entry_position(f.parm_cov_entries, k);
        const int32_t r = block_row(model, DB_EXO_COV, f.parm_cov_entries[k].parm);
        // Parameters without a row in this block are skipped. A parameter at several positions
        // marks them all in its one row: two equal variances of a 2-variable form, at positions 0
        // and 2, give the row 1, 0, 1.
        if (r >= 0 && r < shape.rows[DB_EXO_COV] && in_range(at, ncov))
            out.d_exo_cov[r * shape.length[DB_EXO_COV] + at] += 1.0;
    }
    if (out.has_means)
        for (int32_t k = 0; k < f.parm_mean_count; ++k) {
            const int32_t at = entry_position(f.parm_mean_entries, k);
            const int32_t r = block_row(model, DB_EXO_MEAN, f.parm_mean_entries[k].parm);
            // Mean rows are n long, one column for each variable, and their numbering comes from
            // the mean block, separate from the covariance rows.
            if (r >= 0 && r < shape.rows[DB_EXO_MEAN] && in_range(at, n))
                out.d_exo_mean[r * n + at] += 1.0;
        }
    return EVAL_OK;
}

}  // namespace pelox::evaluate
