// The statistics data set (OUTSTAT=): the marker rows of a group and its
// moment rows, each row over the set's variables, the group's own cells
// filled and the others missing.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/data/vardef_divisor.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "datasets/datasets_phase.h"
#include "datasets/output_sets.h"
#include "host/missing_values.h"
#include "modelrec.h"
#include "packed_index.h"
#include "zma/zma.h"

using pelox::core::compare_names;
using pelox::core::find_name_in_list;
using pelox::core::trimmed_length;
using pelox::zma::zma_get_stored_element;
using pelox::zma::zmakey;
using pelox::zma::zmaread;

namespace pelox::datasets {

namespace {

// Marks a variable with no counterpart in the group or buffer being read. Real positions start at
// 0, so the code tests for equality with this value before it uses a position as an index.
constexpr int kNoPosition = -10000;
// The smallest normal double: a divisor adjustment below it is none.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// Positions of the set's observed variables in the group's analysis list,
// then (when asked) its PARTIAL list after the analysis variables.
std::vector<int> position_map(const OUTDATASET& set, const GROUPREC& g, bool partial) {
    // Every cell starts unmapped, so a variable that another group brought into the set keeps the
    // marker and its cells are skipped when values are filled.
    std::vector<int> map(static_cast<size_t>(set.value_cells), kNoPosition);
    for (int k = 0; k < set.value_cells; ++k) {
        const NAMEREF& name = set.names[k];
        const int length = trimmed_length(name.name, name.length);
        int at = 0;
        // The analysis list is searched first, so a name found in both lists takes its analysis
        // position.
        if (find_name_in_list(name.name, length, g.var_list, g.nvar, &at)) {
            map[k] = at;
        } else if (partial && g.npartial > 0 &&
                   find_name_in_list(name.name, length, g.partial_list, g.npartial, &at)) {
            // PARTIAL positions continue after the analysis ones: with nvar = 3, the second
            // PARTIAL variable (at = 1) maps to 4. write_marker_rows relies on this offset to tell
            // the two groups apart.
            map[k] = g.nvar + at;
        }
    }
    return map;
}

// Element (i, j) of a packed symmetric matrix of the matrix library.
struct MatrixReader {
    // Takes one of two sources: a library matrix given by number, or a packed array owned by the
    // caller, which must outlive the reader. For the array the number is -1 and data must not be
    // null, since at() falls back to the library when data is null.
    int matrix;
    const double* data = nullptr;
    bool fastened = false;
    explicit MatrixReader(int m) : matrix(m) {
        // When the matrix can be fastened, its elements are read directly through the pointer.
        // Otherwise data stays null and at() fetches the elements one at a time.
        if (zmakey(m, 'f') == 0) {
            data = zmaread(m);
            fastened = true;
        }
    }
    // A packed matrix the caller holds in memory.
    explicit MatrixReader(const double* packed) : matrix(-1), data(packed) {}
    // Only a fasten made by this reader is undone; a caller's array or a matrix read element by
    // element needs no release.
    ~MatrixReader() {
        if (fastened) zmakey(matrix, 'u');
    }
    // A copy would unfasten the same matrix a second time, so copying is disabled and code that
    // picks a source at run time holds the reader by pointer.
    MatrixReader(const MatrixReader&) = delete;
    MatrixReader& operator=(const MatrixReader&) = delete;
    double at(int i, int j) const {
        // Only one triangle is stored, so the larger index goes first: at(1, 3) and at(3, 1) both
        // read packed_index(3, 1).
        const int64_t k = i >= j ? pelox::packed_index(i, j) : pelox::packed_index(j, i);
        return data != nullptr ? data[k] : zma_get_stored_element(matrix, static_cast<int>(k));
    }
};

// Bundles what the row writers share for one call: the target set, the step's common row cells,
// the group and its position map. It holds the group by reference and the sets by pointer, so it
// must not outlive them.
struct Writer {
    const PROCSTATE* ps;
    OUTDATASET* set;
    OUTPUTSETS* sets;
    const GROUPREC& g;
    // Indexed by the set's observed cell and gives the variable's position in the group. Writers
    // whose request carries its own name buffers build separate maps and leave this one alone.
    std::vector<int> map;

    // Covers the observed and the latent cells. The cells are shared between rows, so a value from
    // the previous row stays in place unless it is overwritten.
    void all(double v) {
        for (int k = 0; k < set->value_cells + set->added_latent; ++k) sets->values[k] = v;
    }
    // Writes one row of per-variable values. The callback receives the variable's position in the
    // group, not the cell number, and is called only for mapped variables. The name cell is left
    // as it is, so the caller must set it beforehand.
    void row(const char* type, const std::function<double(int)>& value) {
        all(missing_value());
        set_text_cell(sets->type, kOutTypeWidth, type);
        for (int k = 0; k < set->value_cells; ++k)
            if (map[k] != kNoPosition) sets->values[k] = value(map[k]);
        append_output_row(set);
    }
    // Writes one row for each mapped variable, named after it, with the matrix elements against
    // every mapped variable. Rows and columns follow the set's variable order, whatever the order
    // in the matrix, because both indexes go through the map.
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

// Marker rows use 0 rather than missing for variables that do not apply. For example, with set
// variables A, B, Z, analysis list A, B and PARTIAL list Z, OBSERVED gets 1, 1, 1 and PARTIAL gets
// 0, 0, 1.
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
    // Positions from nvar upward belong to the PARTIAL list, so this works only with a map built
    // with that list included.
    for (int k = 0; k < w.set->value_cells; ++k)
        if (w.map[k] != kNoPosition && w.map[k] >= w.g.nvar) w.sets->values[k] = 1.0;
    append_output_row(w.set);
}

// Ordinary (kind 1), partial (kind 10) and robust (kind 12) moment rows.
void write_moment_rows(Writer& w, const STATROWREQ& rq, bool partial_mode, bool robust) {
    const GROUPREC& g = w.g;
    // C is true for a covariance analysis. P means that variables were partialled out, and A that
    // a divisor adjustment applies; both can hold at once, and then the P names win. Neither holds
    // for robust rows.
    const bool C = !opt_on(w.ps->options, procopt::kCorrelation);
    const bool P = partial_mode && g.npartial > 0 && !robust;
    // In partial mode value_x carries the divisor adjustment, while in ordinary mode the same
    // field is written as N. Likewise value_a is NPARTIAL in one mode and SUMWGT in the other.
    const bool A = partial_mode && std::fabs(rq.value_x) > kSmallestNormal && !robust;
    // The single-row statistics below all have a blank name; matrix_rows replaces it with variable
    // names at the end.
    set_text_cell(w.sets->name, kOutNameWidth, "");
    // Raw data needs at least two observations before means and matrices are written; input that
    // is not raw data is accepted regardless of data_nobs.
    const bool has_moments = !g.raw_data || g.data_nobs >= 2.0;
    // The means are stored as an extra row of the packed moment matrix, at index count_a.
    const int mean_row = rq.count_a;
    // The reader lives only in this block, so the matrix is released before it is opened again for
    // the matrix rows.
    if (has_moments && rq.moment_matrix >= 0) {
        MatrixReader m(rq.moment_matrix);
        w.row(robust ? "ROBMEAN"
              : P    ? "PARTMEAN"
                     : "MEAN",
              [&](int i) { return m.at(mean_row, i); });
        // Standard deviations accompany only a correlation analysis, and only when the request
        // supplies them.
        if (rq.vector1 != nullptr && !C)
            w.row(robust ? "ROBSTD"
                  : P    ? "PARTSTD"
                  : A    ? "ADJSTD"
                         : "STD",
                  [&](int i) { return rq.vector1[i]; });
    }
    // These two rows depend only on their vectors being supplied, not on the moment matrix. Note
    // the crossed numbering: vector3 is skewness and vector2 is kurtosis.
    if (rq.vector3 != nullptr) w.row("SKEWNESS", [&](int i) { return rq.vector3[i]; });
    if (rq.vector2 != nullptr) w.row("KURTOSIS", [&](int i) { return rq.vector2[i]; });
    if (!robust) {
        if (!partial_mode) {
            // Counts and divisors are one number per group, repeated in the cell of each mapped
            // variable.
            w.row("N", [&](int) { return rq.value_x; });
            w.row("SUMWGT", [&](int) { return rq.value_a; });
        } else {
            if (A) w.row("VARDIVAJ", [&](int) { return rq.value_x; });
            // isgreater is false for a NaN without raising a floating-point exception, so a
            // missing count writes no row.
            if (P && std::isgreater(rq.value_a, 0.0))
                w.row("NPARTIAL", [&](int) { return rq.value_a; });
        }
    }
    if (!has_moments || rq.moment_matrix < 0) return;
    if (!partial_mode && !robust) {
        // The divisor follows the group's VARDEF text and is computed from the same value_x and
        // value_a that were written as N and SUMWGT.
        const double divisor = pelox::core::compute_vardef_divisor(
            g.node->values[procopt::kSlotVardef].value.text, rq.value_x, 1.0, rq.value_a);
        w.row("VARDIV", [&](int) { return divisor; });
    }
    // With a divisor adjustment alone, a correlation analysis gets no matrix rows: rescaling every
    // covariance by the same factor leaves the correlations unchanged.
    if (partial_mode && !P && !robust && !C) return;
    // In the correlation branch, partial mode can only mean P here, because the return above has
    // removed the other case; hence there is no adjusted correlation type.
    const char* type = C ? (robust ? "ROBCOV"
                            : P    ? "PARTCOV"
                            : A    ? "ADJCOV"
                                   : "COV")
                         : (robust          ? "ROBCORR"
                            : !partial_mode ? "CORR"
                                            : "PARTCORR");
    // In partial mode with neither partialling nor adjustment, the matrix would only repeat the
    // ordinary one, so it is left out.
    if (partial_mode && !P && !A && !robust) return;
    MatrixReader m(rq.moment_matrix);
    w.matrix_rows(type, m);
}

// Position of a name among count fixed-width fields, or none.
int position_in_buffer(const NAMEREF& name, const char* fields, int count, int width) {
    // A null buffer yields no position for any name. write_factor_rows uses this to switch off the
    // names that a kind does not need.
    if (fields == nullptr || width <= 0) return kNoPosition;
    const int trimmed = trimmed_length(name.name, name.length);
    for (int k = 0; k < count; ++k) {
        // Fields lie end to end without terminators: with width 32, field 2 starts at byte 64.
        const char* field = fields + static_cast<ptrdiff_t>(k) * width;
        if (name.length == width) {
            if (compare_names(name.name, name.length, field, width) == 0) return k;
        } else {
            const int t = trimmed_length(field, width);
            // The trimmed lengths must agree as well as the text, so X1 does not match X10. With
            // duplicate fields the first match is returned.
            if (t == trimmed && compare_names(name.name, trimmed, field, t) == 0) return k;
        }
    }
    return kNoPosition;
}

// Maps of the set's observed cells and latent cells over name buffers.
struct BufferMaps {
    std::vector<int> observed, latent;
};
// Observed names are looked up only in the first buffer and latent names only in the second, so
// each map holds positions within its own buffer. The latent names follow the observed ones in the
// set's list, hence the value_cells offset.
BufferMaps buffer_maps(const OUTDATASET& set, const char* obs, int nobs, int wobs, const char* lat,
                       int nlat, int wlat) {
    BufferMaps m;
    for (int k = 0; k < set.value_cells; ++k)
        m.observed.push_back(position_in_buffer(set.names[k], obs, nobs, wobs));
    for (int k = 0; k < set.added_latent; ++k)
        m.latent.push_back(position_in_buffer(set.names[set.value_cells + k], lat, nlat, wlat));
    return m;
}

void set_name_cell(OUTPUTSETS* sets, const NAMEREF& name) {
    set_text_cell(sets->name, kOutNameWidth, name.name, trimmed_length(name.name, name.length));
}

bool mean_rows(const GROUPREC& g) { return g.model != nullptr && g.model->mean_structure; }

// Folds methods that share row types: FIML rows are typed as ML rows and method 7 as WLS rows.
int read_method(int method) {
    if (method == METHOD_FIML) return METHOD_ML;
    if (method == 7) return METHOD_WLS;
    return method;
}

// Kind 3: the residual rows of one form, typed by method and form; a mean
// row first when the model has a mean structure.
void write_residual_rows(Writer& w, const STATROWREQ& rq) {
    const GROUPREC& g = w.g;
    if (g.raw_data && g.data_nobs < 2.0) return;
    // Rows are chosen by method and columns by form; row 0 serves methods without a prefix of
    // their own. The type cell holds 8 characters, which is why DWLSASRS is shortened. For
    // example, FIML with form 2 becomes ML, row 3, and gives MAXASRES.
    static const char* const kTypes[][4] = {{"RES", "SRES", "ASRES", "NRES"},
                                            {"ULSRES", "ULSSRES", "ULSASRES", "ULSNRES"},
                                            {"GLSRES", "GLSSRES", "GLSASRES", "GLSNRES"},
                                            {"MAXRES", "MAXSRES", "MAXASRES", "MAXNRES"},
                                            {"DWLSRES", "DWLSSRES", "DWLSASRS", "DWLSNRES"},
                                            {"WLSRES", "WLSSRES", "WLSASRES", "WLSNRES"}};
    const int method = read_method(rq.method);
    const int row = method == METHOD_ULS    ? 1
                    : method == METHOD_GLS  ? 2
                    : method == METHOD_ML   ? 3
                    : method == METHOD_DWLS ? 4
                    : method == METHOD_WLS  ? 5
                                            : 0;
    const int form = rq.form >= 0 && rq.form <= 3 ? rq.form : 0;
    const char* type = kTypes[row][form];
    std::unique_ptr<MatrixReader> m;
    // The in-memory matrix takes precedence over the library one, and with neither there are no
    // rows. The reader stays open until the function returns because both the mean row and the
    // matrix rows use it.
    if (rq.matrix1 != nullptr)
        m = std::make_unique<MatrixReader>(rq.matrix1);
    else if (rq.residual_matrix >= 0)
        m = std::make_unique<MatrixReader>(rq.residual_matrix);
    else
        return;
    if (mean_rows(g)) {
        set_text_cell(w.sets->name, kOutNameWidth, "_Mean_");
        // As in the moment matrix, the mean residuals are row count_a.
        w.row(type, [&](int i) { return m->at(rq.count_a, i); });
    }
    w.matrix_rows(type, *m);
}

// Effects have separate name buffers for the rows (names_a) and columns (names_b) of the matrices.
// The same variable, observed or latent, may appear in either, so every cell is looked up in both.
void write_effect_rows(Writer& w, const STATROWREQ& rq) {
    OUTDATASET* set = w.set;
    OUTPUTSETS* sets = w.sets;
    const int all = set->value_cells + set->added_latent;
    std::vector<int> rows(static_cast<size_t>(all)), cols(static_cast<size_t>(all));
    for (int k = 0; k < all; ++k) {
        rows[k] = position_in_buffer(set->names[k], rq.names_a, rq.count_a, rq.width_a);
        cols[k] = position_in_buffer(set->names[k], rq.names_b, rq.count_b, rq.width_b);
    }
    const int kind = rq.form == 0 ? 0 : rq.form == 1 ? 1 : 2;
    static const char* const kTypes[3][4] = {{"TEFFECT", "STEFF", "TEFF_SE", "STEFF_SE"},
                                             {"DEFFECT", "SDEFF", "DEFF_SE", "SDEFF_SE"},
                                             {"IEFFECT", "SIEFF", "IEFF_SE", "SIEFF_SE"}};
    // The first pass writes the effects from matrix2 and the second their standard errors from
    // matrix3; a null matrix skips its pass. The type index is pass * 2 plus 1 if standardized:
    // form 1, second pass, standardized gives 3, SDEFF_SE.
    for (int pass = 0; pass < 2; ++pass) {
        const double* m = pass == 0 ? rq.matrix2 : rq.matrix3;
        if (m == nullptr) continue;
        set_text_cell(sets->type, kOutTypeWidth,
                      kTypes[kind][pass * 2 + (rq.standardized ? 1 : 0)]);
        for (int r = 0; r < all; ++r) {
            if (rows[r] == kNoPosition) continue;
            // A variable that is not among the columns has a zero effect but no standard error, so
            // the two passes start from different fill values.
            w.all(pass == 0 ? 0.0 : missing_value());
            set_name_cell(sets, set->names[r]);
            for (int c = 0; c < all; ++c) {
                if (cols[c] == kNoPosition) continue;
                // The matrix is full and stored by rows of count_b: with count_b = 4, row 2 and
                // column 1 is element 9.
                const double v = m[static_cast<ptrdiff_t>(rows[r]) * rq.count_b + cols[c]];
                // A standard error that is not finite is stored as missing; effects are copied
                // unchanged.
                sets->values[c] = pass == 1 && !std::isfinite(v) ? missing_value() : v;
            }
            append_output_row(set);
        }
    }
}

// Assembles one symmetric matrix over observed and latent variables from three blocks: matrix1
// (observed, packed), matrix2 (latent by observed, full) and matrix3 (latent, packed). matrix2 and
// matrix3 are read only when a latent name is mapped.
void write_predicted_moment_rows(Writer& w, const STATROWREQ& rq) {
    OUTDATASET* set = w.set;
    OUTPUTSETS* sets = w.sets;
    const BufferMaps map =
        buffer_maps(*set, rq.names_a, rq.count_a, rq.width_a, rq.names_b, rq.count_b, rq.width_b);
    const int nobs = set->value_cells;
    const char* type = "PRED";
    switch (read_method(rq.method)) {
        case METHOD_ULS:
            type = "ULSPRED";
            break;
        case METHOD_GLS:
            type = "GLSPRED";
            break;
        case METHOD_ML:
            type = "MAXPRED";
            break;
        case METHOD_DWLS:
            type = "DWLSPRED";
            break;
        case METHOD_WLS:
            type = "WLSPRED";
            break;
        default:
            break;
    }
    set_text_cell(sets->type, kOutTypeWidth, type);
    auto packed = [](const double* m, int i, int j) {
        return m[i >= j ? pelox::packed_index(i, j) : pelox::packed_index(j, i)];
    };
    if (mean_rows(w.g)) {
        w.all(missing_value());
        set_text_cell(sets->name, kOutNameWidth, "_Mean_");
        // Either mean vector may be null, in which case its cells stay missing but the row is
        // still written.
        for (int k = 0; k < nobs; ++k)
            if (map.observed[k] != kNoPosition && rq.means1 != nullptr)
                sets->values[k] = rq.means1[map.observed[k]];
        for (int k = 0; k < set->added_latent; ++k)
            if (map.latent[k] != kNoPosition && rq.means2 != nullptr)
                sets->values[nobs + k] = rq.means2[map.latent[k]];
        append_output_row(set);
    }
    for (int r = 0; r < nobs; ++r) {
        const int i = map.observed[r];
        if (i == kNoPosition) continue;
        w.all(missing_value());
        set_name_cell(sets, set->names[r]);
        for (int c = 0; c < nobs; ++c)
            if (map.observed[c] != kNoPosition)
                sets->values[c] = packed(rq.matrix1, i, map.observed[c]);
        // The cross block is stored once, with latent variables as rows of count_a. An observed
        // row therefore reads down a column: with count_a = 5, latent 1 and observed 3 give
        // element 8, the same element the latent row reads below.
        for (int k = 0; k < set->added_latent; ++k)
            if (map.latent[k] != kNoPosition)
                sets->values[nobs + k] =
                    rq.matrix2[static_cast<ptrdiff_t>(map.latent[k]) * rq.count_a + i];
        append_output_row(set);
    }
    for (int r = 0; r < set->added_latent; ++r) {
        const int k = map.latent[r];
        if (k == kNoPosition) continue;
        w.all(missing_value());
        set_name_cell(sets, set->names[nobs + r]);
        for (int c = 0; c < nobs; ++c)
            if (map.observed[c] != kNoPosition)
                sets->values[c] =
                    rq.matrix2[static_cast<ptrdiff_t>(k) * rq.count_a + map.observed[c]];
        for (int l = 0; l < set->added_latent; ++l)
            if (map.latent[l] != kNoPosition)
                sets->values[nobs + l] = packed(rq.matrix3, k, map.latent[l]);
        append_output_row(set);
    }
}

// Apart from the single ERRVAR row, each row belongs to a latent variable. Its values fall in the
// observed cells for scores and loadings, and in the latent cells for the rotation and factor
// covariance kinds.
void write_factor_rows(Writer& w, const STATROWREQ& rq, int kind) {
    OUTDATASET* set = w.set;
    OUTPUTSETS* sets = w.sets;
    const bool observed_mapped =
        kind == STATROWS_SCORES || kind == STATROWS_ERRVAR || kind == STATROWS_LOADINGS;
    BufferMaps map =
        buffer_maps(*set, observed_mapped ? rq.names_a : nullptr, rq.count_a, rq.width_a,
                    kind != STATROWS_ERRVAR ? rq.names_b : nullptr, rq.count_b, rq.width_b);
    const int nobs = set->value_cells;
    const bool rot = rq.rotated != 0, stdz = rq.standardized != 0;
    const char* type = "";
    switch (kind) {
        case STATROWS_SCORES:
            type = rq.method == METHOD_ULS ? "LSSCORE" : "SCORE";
            break;
        case STATROWS_ERRVAR:
            type = stdz ? "STDERVAR" : "ERRVAR";
            break;
        case STATROWS_LOADINGS:
            type = rot ? (stdz ? "STDRLOAD" : "RLOADING") : (stdz ? "STDLOAD" : "LOADINGS");
            break;
        case STATROWS_ROTATION:
            type = "ROTMAT";
            break;
        default:
            type = rot ? (stdz ? "STDRFCOV" : "RFCOV") : (stdz ? "STDFCOV" : "FCOV");
            break;
    }
    set_text_cell(sets->type, kOutTypeWidth, type);
    // One row with a blank name holds the whole vector, since there is one value per observed
    // variable.
    if (kind == STATROWS_ERRVAR) {
        w.all(missing_value());
        set_text_cell(sets->name, kOutNameWidth, "");
        for (int c = 0; c < nobs; ++c)
            if (map.observed[c] != kNoPosition) sets->values[c] = rq.vector1[map.observed[c]];
        append_output_row(set);
        return;
    }
    for (int r = 0; r < set->added_latent; ++r) {
        const int l = map.latent[r];
        if (l == kNoPosition) continue;
        w.all(missing_value());
        set_name_cell(sets, set->names[nobs + r]);
        if (kind == STATROWS_SCORES || kind == STATROWS_LOADINGS) {
            for (int c = 0; c < nobs; ++c) {
                const int o = map.observed[c];
                if (o == kNoPosition) continue;
                // Scores and rotated loadings are stored latent by observed, unrotated loadings
                // observed by latent. With count_a = 6, count_b = 2, l = 1 and o = 4, the first
                // layout reads element 10 and the second element 9.
                const bool by_latent = kind == STATROWS_SCORES || rot;
                sets->values[c] = by_latent
                                      ? rq.matrix2[static_cast<ptrdiff_t>(l) * rq.count_a + o]
                                      : rq.matrix2[static_cast<ptrdiff_t>(o) * rq.count_b + l];
            }
        } else {
            for (int c = 0; c < set->added_latent; ++c) {
                const int k = map.latent[c];
                if (k == kNoPosition) continue;
                // The rotation matrix is full, and the row's variable l selects its column, so the
                // output is the transpose of the storage. The factor covariances are packed and
                // symmetric, so only the index order matters there.
                sets->values[nobs + c] =
                    kind == STATROWS_ROTATION
                        ? rq.matrix3[static_cast<ptrdiff_t>(k) * rq.count_b + l]
                        : rq.matrix3[k >= l ? pelox::packed_index(k, l)
                                            : pelox::packed_index(l, k)];
            }
        }
        append_output_row(set);
    }
}

}  // namespace

// Entry point for all kinds of statistics rows. It writes nothing if the group names no set, if
// the set's definition failed, or if a kind other than STATROWS_OBSERVED comes without a request.
void write_statistics_rows(PROCSTATE* ps, GROUPREC* group, const STATROWREQ* rows, int kind) {
    OUTDATASET* set = group_output_set(ps, group, OUTSET_STAT);
    OUTPUTSETS* sets = step_output_sets(ps);
    if (set == nullptr || sets == nullptr || set->failed) return;
    // The number cell is shared by the step's sets, so it is set on every call, before any row is
    // appended.
    sets->number_cell = set->number_variable ? group->number : 0.0;
    // Adjusted and residual rows map only the analysis variables, so PARTIAL variables stay
    // unmapped: their cells are missing and they get no matrix rows.
    const bool with_partial = kind != STATROWS_ADJUSTED && kind != STATROWS_RESIDUALS;
    Writer w{ps, set, sets, *group, position_map(*set, *group, with_partial)};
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
        case STATROWS_EFFECTS:
            if (rows != nullptr) write_effect_rows(w, *rows);
            break;
        case STATROWS_RESIDUALS:
            if (rows != nullptr) write_residual_rows(w, *rows);
            break;
        case STATROWS_PREDICTED:
            if (rows != nullptr) write_predicted_moment_rows(w, *rows);
            break;
        case STATROWS_SCORES:
        case STATROWS_ERRVAR:
        case STATROWS_LOADINGS:
        case STATROWS_ROTATION:
        case STATROWS_FACTORCOV:
            if (rows != nullptr) write_factor_rows(w, *rows, kind);
            break;
        default:
            break;
    }
}

}  // namespace pelox::datasets
