// The statistics data set (OUTSTAT=): the marker rows of a group and its
// moment rows, each row over the set's variables, the group's own cells
// filled and the others missing.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/statement_scope.h"
#include "core/text_utils.h"
#include "data/vardef_divisor.h"
#include "datasets/datasets_phase.h"
#include "datasets/output_sets.h"
#include "host/missing_values.h"
#include "packed_index.h"
#include "zma/zma.h"

namespace {

constexpr int kNoPosition = -10000;
// The smallest normal double: a divisor adjustment below it is none.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// Positions of the set's observed variables in the group's analysis list,
// then (when asked) its PARTIAL list after the analysis variables.
std::vector<int> position_map(const OUTDATASET& set, const GROUPREC& g, bool partial) {
    std::vector<int> map(static_cast<size_t>(set.value_cells), kNoPosition);
    for (int k = 0; k < set.value_cells; ++k) {
        const NAMEREF& name = set.names[k];
        const int length = trimmed_length(name.name, name.length);
        int at = 0;
        if (find_name_in_list(name.name, length, g.var_list, g.nvar, &at)) {
            map[k] = at;
        } else if (partial && g.npartial > 0 &&
                   find_name_in_list(name.name, length, g.partial_list, g.npartial, &at)) {
            map[k] = g.nvar + at;
        }
    }
    return map;
}

// Element (i, j) of a packed symmetric matrix of the matrix library.
struct MatrixReader {
    int matrix;
    const double* data = nullptr;
    explicit MatrixReader(int m) : matrix(m) {
        if (zmakey(m, 'f') == 0) data = zmaread(m);
    }
    ~MatrixReader() {
        if (data != nullptr) zmakey(matrix, 'u');
    }
    double at(int i, int j) const {
        const int64_t k = i >= j ? pelox::packed_index(i, j) : pelox::packed_index(j, i);
        return data != nullptr ? data[k] : zma_get_stored_element(matrix, static_cast<int>(k));
    }
};

struct Writer {
    OUTDATASET* set;
    OUTPUTSETS* sets;
    const GROUPREC& g;
    std::vector<int> map;

    void all(double v) {
        for (int k = 0; k < set->value_cells + set->added_latent; ++k) sets->values[k] = v;
    }
    void row(const char* type, const std::function<double(int)>& value) {
        all(missing_value());
        set_text_cell(sets->type, kOutTypeWidth, type);
        for (int k = 0; k < set->value_cells; ++k)
            if (map[k] != kNoPosition) sets->values[k] = value(map[k]);
        append_output_row(set);
    }
    void matrix_rows(const char* type, const MatrixReader& m) {
        set_text_cell(sets->type, kOutTypeWidth, type);
        for (int r = 0; r < set->value_cells; ++r) {
            if (map[r] == kNoPosition) continue;
            for (int k = 0; k < set->value_cells; ++k) sets->values[k] = missing_value();
            set_text_cell(sets->name, kOutNameWidth, set->names[r].name,
                          trimmed_length(set->names[r].name, set->names[r].length));
            for (int c = 0; c < set->value_cells; ++c)
                if (map[c] != kNoPosition) sets->values[c] = m.at(map[r], map[c]);
            append_output_row(set);
        }
    }
};

void write_marker_rows(Writer& w) {
    set_text_cell(w.sets->name, kOutNameWidth, "");
    w.all(0.0);
    set_text_cell(w.sets->type, kOutTypeWidth, "OBSERVED");
    for (int k = 0; k < w.set->value_cells; ++k)
        if (w.map[k] != kNoPosition) w.sets->values[k] = 1.0;
    append_output_row(w.set);
    if (w.g.npartial <= 0) return;
    w.all(0.0);
    set_text_cell(w.sets->type, kOutTypeWidth, "PARTIAL");
    for (int k = 0; k < w.set->value_cells; ++k)
        if (w.map[k] != kNoPosition && w.map[k] >= w.g.nvar) w.sets->values[k] = 1.0;
    append_output_row(w.set);
}

// Ordinary (kind 1), partial (kind 10) and robust (kind 12) moment rows.
void write_moment_rows(Writer& w, const STATSROWS& rq, bool partial_mode, bool robust) {
    PROCSTATE* ps = current_procstate();
    const GROUPREC& g = w.g;
    const bool C = !opt_on(ps->options, procopt::kCorrelation);
    const bool P = partial_mode && g.npartial > 0 && !robust;
    const bool A = partial_mode && std::fabs(rq.second) > kSmallestNormal && !robust;
    set_text_cell(w.sets->name, kOutNameWidth, "");
    const bool has_moments = !g.raw_data || g.data_nobs >= 2.0;
    const int mean_row = rq.nvar;
    if (has_moments && rq.moment_matrix >= 0) {
        MatrixReader m(rq.moment_matrix);
        w.row(robust ? "ROBMEAN"
              : P    ? "PARTMEAN"
                     : "MEAN",
              [&](int i) { return m.at(mean_row, i); });
        if (rq.scale != nullptr && !C)
            w.row(robust ? "ROBSTD"
                  : P    ? "PARTSTD"
                  : A    ? "ADJSTD"
                         : "STD",
                  [&](int i) { return rq.scale[i]; });
    }
    if (rq.skewness != nullptr) w.row("SKEWNESS", [&](int i) { return rq.skewness[i]; });
    if (rq.kurtosis != nullptr) w.row("KURTOSIS", [&](int i) { return rq.kurtosis[i]; });
    if (!robust) {
        if (!partial_mode) {
            w.row("N", [&](int) { return rq.second; });
            w.row("SUMWGT", [&](int) { return rq.first; });
        } else {
            if (A) w.row("VARDIVAJ", [&](int) { return rq.second; });
            if (P && std::isgreater(rq.first, 0.0))
                w.row("NPARTIAL", [&](int) { return rq.first; });
        }
    }
    if (!has_moments || rq.moment_matrix < 0) return;
    if (!partial_mode && !robust) {
        const double divisor = pelox::compute_vardef_divisor(
            g.node->values[procopt::kSlotVardef].value.text, rq.second, 1.0, rq.first);
        w.row("VARDIV", [&](int) { return divisor; });
    }
    if (partial_mode && !P && !robust && !C) return;
    const char* type = C ? (robust ? "ROBCOV"
                            : P    ? "PARTCOV"
                            : A    ? "ADJCOV"
                                   : "COV")
                         : (robust          ? "ROBCORR"
                            : !partial_mode ? "CORR"
                                            : "PARTCORR");
    if (partial_mode && !P && !A && !robust) return;
    MatrixReader m(rq.moment_matrix);
    w.matrix_rows(type, m);
}

}  // namespace

void write_statistics_rows(GROUPREC* group, const STATSROWS* rows, int kind) {
    OUTDATASET* set = group_output_set(group, OUTSET_STAT);
    OUTPUTSETS* sets = step_output_sets(current_procstate());
    if (set == nullptr || sets == nullptr || set->failed) return;
    sets->number_cell = set->number_variable ? group->number : 0.0;
    const bool with_partial = kind != STATROWS_ADJUSTED;
    Writer w{set, sets, *group, position_map(*set, *group, with_partial)};
    switch (kind) {
        case STATROWS_OBSERVED:
            write_marker_rows(w);
            break;
        case STATROWS_MOMENTS:
            if (rows != nullptr) write_moment_rows(w, *rows, false, false);
            break;
        case STATROWS_ADJUSTED:
            if (rows != nullptr) write_moment_rows(w, *rows, true, false);
            break;
        case STATROWS_ROBUST:
            if (rows != nullptr) write_moment_rows(w, *rows, false, true);
            break;
        default:
            break;
    }
}
