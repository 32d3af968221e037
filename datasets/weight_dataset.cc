// The weight data set (OUTWGT=): the weight matrix a group's estimation
// method uses, in the GLS, DWLS or ADF layout that the INWGT= reader reads.
#include <vector>

#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "datasets/datasets_phase.h"
#include "datasets/output_sets.h"
#include "host/missing_values.h"
#include "modelrec.h"
#include "packed_index.h"
#include "zma/zma.h"

using pelox::core::find_name_in_list;
using pelox::core::trimmed_length;
using pelox::zma::zma_get_stored_element;
using pelox::zma::zmakey;
using pelox::zma::zmaread;

namespace pelox::datasets {

namespace {

constexpr int kNoPosition = -10000;

using pelox::packed_index;

// One group's rows under way: the set's value cells, the position of each
// cell's variable among the analysis variables (kNoPosition: not one), and
// the weight matrix in the matrix library.
struct WeightRows {
    OUTDATASET* set;
    OUTPUTSETS* sets;
    std::vector<int> pos;
    int64_t mean_start;  // where the mean part starts: the packed size p(p+1)/2
    int matrix;
    const double* data;  // the matrix's elements when held in memory, else null

    int cells() const { return static_cast<int>(pos.size()); }
    bool used(int cell) const { return pos[cell] != kNoPosition; }
    // Element k of the stored (packed or diagonal) matrix.
    double stored(int64_t k) const {
        return data != nullptr ? data[k] : zma_get_stored_element(matrix, static_cast<int>(k));
    }
    // Element (i, j) of the packed symmetric matrix.
    double symmetric(int64_t i, int64_t j) const { return stored(packed_index(i, j)); }
    void name(char* cell, int k) const {
        set_text_cell(cell, kOutNameWidth, set->names[k].name,
                      trimmed_length(set->names[k].name, set->names[k].length));
    }
    void clear() const {
        for (int k = 0; k < cells(); ++k) sets->values[k] = missing_value();
    }
};

// The position of each value cell's variable among the group's analysis
// variables.
std::vector<int> cell_positions(const OUTDATASET* set, const GROUPREC& g) {
    std::vector<int> pos(static_cast<size_t>(set->value_cells), kNoPosition);
    for (int k = 0; k < set->value_cells; ++k) {
        int at = 0;
        if (find_name_in_list(set->names[k].name,
                              trimmed_length(set->names[k].name, set->names[k].length), g.var_list,
                              g.nvar, &at))
            pos[k] = at;
    }
    return pos;
}

// GLS and DWLS: a WGTCOV row per variable with the lower triangle of its
// row (the diagonal of the DWLS weights as a packed matrix), then under
// DWLS with means the WGTMEAN row.
void write_matrix_rows(const WeightRows& r, int kind, bool means) {
    OUTPUTSETS* sets = r.sets;
    set_text_cell(sets->type, kOutTypeWidth, "WGTCOV");
    for (int row = 0; row < r.cells(); ++row) {
        if (!r.used(row)) continue;
        const int i = r.pos[row];
        r.name(sets->name, row);
        r.clear();
        for (int c = 0; c < r.cells(); ++c) {
            const int l = r.pos[c];
            if (l == kNoPosition || l > i) continue;
            sets->values[c] = r.symmetric(i, l);
        }
        append_output_row(r.set);
    }
    if (kind != WEIGHTKIND_DWLS || !means) return;
    set_text_cell(sets->type, kOutTypeWidth, "WGTMEAN");
    set_text_cell(sets->name, kOutNameWidth, "_Mean_");
    r.clear();
    for (int c = 0; c < r.cells(); ++c)
        if (r.used(c)) sets->values[c] = r.stored(r.mean_start + r.pos[c]);
    append_output_row(r.set);
}

// ADF: a WGTCOV row per covariance (i, j) and variable k, holding the
// weights of the pair with the covariances (k, l) in the lower triangle.
void write_adf_rows(const WeightRows& r) {
    OUTPUTSETS* sets = r.sets;
    set_text_cell(sets->type, kOutTypeWidth, "WGTCOV");
    for (int ri = 0; ri < r.cells(); ++ri) {
        if (!r.used(ri)) continue;
        const int i = r.pos[ri];
        r.name(sets->name, ri);
        for (int rj = 0; rj < r.cells(); ++rj) {
            if (!r.used(rj) || r.pos[rj] > i) continue;
            const int j = r.pos[rj];
            r.name(sets->name2, rj);
            const int64_t row = packed_index(i, j);
            for (int rk = 0; rk < r.cells(); ++rk) {
                if (!r.used(rk) || r.pos[rk] > i) continue;
                const int k = r.pos[rk];
                r.name(sets->name3, rk);
                r.clear();
                for (int c = 0; c < r.cells(); ++c) {
                    const int l = r.pos[c];
                    if (l == kNoPosition || l > k || (k == i && l > j)) continue;
                    sets->values[c] = r.symmetric(row, packed_index(k, l));
                }
                append_output_row(r.set);
            }
        }
    }
}

// ADF with means: the WGTCOVMN rows of the covariances with the means, then
// the WGTMEAN rows of the means.
void write_adf_mean_rows(const WeightRows& r) {
    OUTPUTSETS* sets = r.sets;
    const int64_t mean = r.mean_start;
    set_text_cell(sets->type, kOutTypeWidth, "WGTCOVMN");
    set_text_cell(sets->name3, kOutNameWidth, "_Mean_");
    for (int ri = 0; ri < r.cells(); ++ri) {
        if (!r.used(ri)) continue;
        r.name(sets->name, ri);
        for (int rj = 0; rj < r.cells(); ++rj) {
            if (!r.used(rj) || r.pos[rj] > r.pos[ri]) continue;
            r.name(sets->name2, rj);
            r.clear();
            for (int c = 0; c < r.cells(); ++c)
                if (r.used(c))
                    sets->values[c] =
                        r.symmetric(mean + r.pos[c], packed_index(r.pos[ri], r.pos[rj]));
            append_output_row(r.set);
        }
    }
    set_text_cell(sets->type, kOutTypeWidth, "WGTMEAN");
    set_text_cell(sets->name, kOutNameWidth, "_Mean_");
    for (int ri = 0; ri < r.cells(); ++ri) {
        if (!r.used(ri)) continue;
        r.name(sets->name2, ri);
        r.clear();
        for (int c = 0; c < r.cells(); ++c)
            if (r.used(c) && r.pos[c] <= r.pos[ri])
                sets->values[c] = r.symmetric(mean + r.pos[ri], mean + r.pos[c]);
        append_output_row(r.set);
    }
}

}  // namespace

const char* weight_kind_name(int kind) {
    switch (kind) {
        case WEIGHTKIND_GLS:
            return "GLS";
        case WEIGHTKIND_ADF:
            return "ADF";
        case WEIGHTKIND_DWLS:
            return "DWLS";
        default:
            return "";
    }
}

int weight_kind_of_method(int method) {
    switch (method) {
        case METHOD_GLS:
        case METHOD_LSGLS:
            return WEIGHTKIND_GLS;
        case 7:
        case 9:
        case METHOD_WLS:
        case METHOD_LSWLS:
            return WEIGHTKIND_ADF;
        case METHOD_DWLS:
        case METHOD_LSDWLS:
            return WEIGHTKIND_DWLS;
        default:
            return WEIGHTKIND_NONE;
    }
}

void write_weight_dataset(PROCSTATE* ps, GROUPREC* group, int method) {
    const int kind = weight_kind_of_method(method);
    if (kind == WEIGHTKIND_NONE) return;
    OUTDATASET* set = group_output_set(ps, group, OUTSET_WEIGHT);
    OUTPUTSETS* sets = step_output_sets(ps);
    if (set == nullptr || sets == nullptr || set->failed || group->weight_matrix < 0) return;
    const GROUPREC& g = *group;
    sets->number_cell = set->number_variable ? g.number : 0.0;
    const int m = g.weight_matrix;
    const WeightRows rows{set,
                          sets,
                          cell_positions(set, g),
                          pelox::packed_size(g.nvar),
                          m,
                          zmakey(m, 'f') == 0 ? zmaread(m) : nullptr};
    const bool means = g.model != nullptr && g.model->mean_structure;

    set_text_cell(sets->type, kOutTypeWidth, "WGTTYPE");
    set_text_cell(sets->name, kOutNameWidth, weight_kind_name(kind));
    set_text_cell(sets->name2, kOutNameWidth, "");
    set_text_cell(sets->name3, kOutNameWidth, "");
    rows.clear();
    append_output_row(set);
    if (kind != WEIGHTKIND_ADF) {
        write_matrix_rows(rows, kind, means);
    } else {
        write_adf_rows(rows);
        if (means) write_adf_mean_rows(rows);
    }
    if (rows.data != nullptr) zmakey(m, 'u');
}

}  // namespace pelox::datasets
