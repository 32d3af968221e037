// The generic estimate-matrix printer: one print job per model matrix,
// filled from the matrix's entries and emitted with its statistic layers.
#include "output/estimates/matrix_print_job.h"

#include <algorithm>
#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "output/derived/effect_matrix_output.h"
#include "output/derived/effect_statistics.h"
#include "output/estimates/estimate_statistics.h"
#include "packed_index.h"
#include "proc_options.h"

using pelox::evaluate::STDSOLEVAL;
using namespace pelox::core;

namespace pelox::output {

namespace {

// Found in the row of a list's first entry, this mark means that the list carries no positions of
// its own: entry k belongs to element k of the packed lower triangle.
constexpr int32_t kSequentialMark = -10000;
// These two bound the field width that emit_matrix_output sends, however long the column labels or
// parameter names are.
constexpr int kMinFieldWidth = 10;
constexpr int kMaxFieldWidth = 17;

// Element k of the packed lower triangle: (0,0), (1,0), (1,1), (2,0), ...
void packed_element(int32_t k, int32_t* i, int32_t* j) {
    // Row r starts at r(r+1)/2, so the loop stops at the last row that starts at or before k. For
    // k = 4, rows 1 and 2 start at 1 and 3 and row 3 at 6, which gives row 2 and column 4 - 3 = 1.
    int32_t row = 0;
    while ((row + 1) * (row + 2) / 2 <= k) ++row;
    *i = row;
    *j = k - row * (row + 1) / 2;
}

// Gives 0 for a fixed entry (-1), an index outside the parameter table or a parameter without a
// name. Callers take 0 to mean that there is no name to show.
int parm_name_length(const PROCSTATE* ps, int32_t parm) {
    if (ps->parm_names == nullptr || parm < 0 || parm >= ps->parm_count) return 0;
    const NAMEREF& n = ps->parm_names[parm];
    return n.name == nullptr ? 0 : trimmed_length(n.name, n.length);
}

// The matrix element of an entry: its place in a sequential list, or its
// own row and column through the index map.
void entry_element(int32_t k, int32_t row, int32_t column, bool sequential, const int32_t* map,
                   int32_t* i, int32_t* j) {
    // The index map is not applied to a sequential list, whose place in the list already is the
    // matrix position.
    if (sequential) {
        packed_element(k, i, j);
        return;
    }
    *i = map != nullptr ? map[row] : row;
    *j = map != nullptr ? map[column] : column;
}

// Writes entries into the job's arrays one at a time. It keeps references to the labels and the
// input and a pointer to the job, so these must outlive it. A second entry for the same element
// overwrites the first one's numbers.
class Filler {
  public:
    Filler(const PROCSTATE* ps, const std::vector<MatrixLabel>& rows,
           const std::vector<MatrixLabel>& columns, const MatrixFillInput& in, MATPRINTJOB* job)
        : ps_(ps), rows_(rows), columns_(columns), in_(in), job_(job) {}

    // One element: its raw value, its parameter (-1 when fixed) and whether
    // it is shown negated.
    void put(int32_t i, int32_t j, double raw, int32_t parm, bool negate) {
        // Elements outside the matrix are dropped, for instance when the index map gives a
        // negative position. The test must come before cell(), which does no range check.
        if (i < 0 || j < 0 || i >= job_->rows || j >= job_->columns) return;
        // Packed storage holds just the lower triangle, so element (1,3) is stored as (3,1). The
        // swapped indices also go to standardize, which then looks up the matching labels.
        if (job_->packed && j > i) std::swap(i, j);
        const size_t at = job_->cell(i, j);
        const bool statistics = !job_->stderrs.empty();
        double value = raw;
        double se = make_missing_underscore();
        // Without an evaluator the raw value stands, and a free parameter brings its own standard
        // error. A fixed entry keeps the missing value. raw_errors records that raw standard
        // errors are present, which the correlation footer depends on.
        if (in_.evaluator == nullptr) {
            if (parm >= 0 && statistics && ps_->parm_stderr != nullptr) {
                se = ps_->parm_stderr[parm];
                job_->raw_errors = true;
            }
        } else {
            standardize(i, j, raw, parm, &value, &se);
        }
        // The sign is turned after standardizing and before the statistics are computed, so t and
        // the limits belong to the value as displayed. The standard error is left unsigned.
        if (negate) value = -value;
        job_->values[at] = value;
        if (!statistics) return;
        const bool limits = !job_->lower.empty();
        job_->stderrs[at] = se;
        // A standardized value is not the parameter itself, so the checks against the parameter's
        // bounds and the statistics get -1, the code of a fixed entry.
        const int32_t held = in_.evaluator == nullptr ? parm : -1;
        // The two flags gather over all entries, and one such cell is enough to bring the footnote
        // under the table.
        job_->held_cells = job_->held_cells || held_at_bound(ps_, held);
        job_->unreached_cells = job_->unreached_cells || reaches_nothing(ps_, held);
        const EstimateStatistics st =
            compute_parameter_statistics(ps_, held, value, se, in_.z, limits);
        job_->tvalues[at] = st.t;
        job_->pvalues[at] = st.p;
        if (limits) {
            job_->lower[at] = st.lower;
            job_->upper[at] = st.upper;
        }
    }

    // Checks the range itself because it is called whether or not put dropped the element. The
    // names array is a full rectangle even for a packed matrix, so an off-diagonal name is written
    // at (i,j) and at (j,i).
    void name(int32_t i, int32_t j, int32_t parm) {
        if (job_->name_width <= 0 || i < 0 || j < 0 || i >= job_->rows || j >= job_->columns)
            return;
        const int n = parm_name_length(ps_, parm);
        if (n <= 0) return;
        write_name(i, j, parm, n);
        if (job_->packed && i != j) write_name(j, i, parm, n);
    }

  private:
    void write_name(int32_t i, int32_t j, int32_t parm, int n) {
        const size_t w = static_cast<size_t>(job_->name_width);
        char* cell = &job_->names[(static_cast<size_t>(i) * job_->columns + j) * w];
        // The width is the longest name plus 2 for the brackets. If the longest name has 5
        // characters the cell has 7, and the name b1 fills 4 of them as [b1], followed by the
        // blanks set at allocation.
        const size_t len = std::min(static_cast<size_t>(n), w - 2);
        cell[0] = '[';
        std::memcpy(cell + 1, ps_->parm_names[parm].name, len);
        cell[len + 1] = ']';
    }

    void standardize(int32_t i, int32_t j, double raw, int32_t parm, double* value, double* se) {
        // The evaluator numbers variables in its own way, and the labels carry that number in
        // index. Where there is no label, the matrix position itself is used.
        int32_t row = i < static_cast<int32_t>(rows_.size()) ? rows_[i].index : i;
        int32_t column = j < static_cast<int32_t>(columns_.size()) ? columns_[j].index : j;
        // Indices from split upward denote error or disturbance terms and are moved down by split
        // before the lookup. With split 10, row 12 and column 13 become 2 and 3, while row 3 and
        // column 12 take the early return with value 1.
        if (in_.split != kNoSplit) {
            const bool column_high = column >= in_.split, row_high = row >= in_.split;
            if (column_high && !row_high) {
                // An error or disturbance term's own coefficient: 1, no standard error.
                *value = 1.0;
                return;
            }
            if (column_high) column -= in_.split;
            if (row_high) row -= in_.split;
        }
        const StandardizedEstimate r =
            standardize_estimate(*in_.evaluator, raw, parm, in_.std_kind, row, column);
        *value = r.value;
        // Without statistics there is no array to receive a standard error, so the caller's
        // missing value stays.
        if (!job_->stderrs.empty()) *se = r.stderr_;
    }

    const PROCSTATE* ps_;
    const std::vector<MatrixLabel>& rows_;
    const std::vector<MatrixLabel>& columns_;
    const MatrixFillInput& in_;
    MATPRINTJOB* job_;
};

// Turns the numeric limits into fixed-width text cells. The numbers may be packed but the texts
// are a full rectangle, so a packed matrix is read through cell() and written at both mirrored
// places. It must run after the last put, since later entries can replace limits.
void fill_limit_texts(MATPRINTJOB* job) {
    const size_t w = kMatrixLimitWidth;
    for (int32_t i = 0; i < job->rows; ++i) {
        for (int32_t j = 0; j < job->columns; ++j) {
            if (job->packed && j > i) continue;
            EffectCell c{};
            c.lower = job->lower[job->cell(i, j)];
            c.upper = job->upper[job->cell(i, j)];
            fill_limit_cells(c);
            const size_t at = static_cast<size_t>(i) * job->columns + j;
            std::memcpy(&job->lower_texts[at * w], c.left, w);
            std::memcpy(&job->upper_texts[at * w], c.right, w);
            if (job->packed && i != j) {
                const size_t mirror = static_cast<size_t>(j) * job->columns + i;
                std::memcpy(&job->lower_texts[mirror * w], c.left, w);
                std::memcpy(&job->upper_texts[mirror * w], c.right, w);
            }
        }
    }
}

// Joins the labels without separators, so label k starts at k * width. Longer labels are cut and
// shorter ones padded: x1 and y with width 3 give "x1 y  ".
std::string label_block(const std::vector<MatrixLabel>& labels, int width) {
    std::string s;
    for (const MatrixLabel& l : labels) {
        std::string cell = l.name.substr(0, static_cast<size_t>(width));
        cell.resize(static_cast<size_t>(width), ' ');
        s += cell;
    }
    return s;
}

int label_width(const std::vector<MatrixLabel>& labels) {
    size_t w = 0;
    for (const MatrixLabel& l : labels) w = std::max(w, l.name.size());
    return static_cast<int>(w);
}

// The data must be laid out as the shape says: packed for a packed job, row by row otherwise. The
// job supplies the dimensions in both cases.
void add_numeric_layer(OUTOBJ* m, const WorkVector<double>& data, const MATPRINTJOB& job,
                       const char* id, const char* shape) {
    OUTATTR a[] = {
        out_attr_doubles(OUTATTR_MATRIX_DATA, data.data()), out_attr_int(OUTATTR_NROWS, job.rows),
        out_attr_int(OUTATTR_NCOLS, job.columns),
        out_attr_counted(OUTATTR_LAYER_ID, id, static_cast<int>(std::strlen(id))),
        out_attr_counted(OUTATTR_MATRIX_SHAPE, shape, static_cast<int>(std::strlen(shape)))};
    send_output(m, OUT_ADD_MATRIX_LAYER, 5, a);
}

// Text layers are sent with shape "r" even when the numeric layers are packed, because their
// arrays hold rows * columns cells with both triangles filled in.
void add_text_layer(OUTOBJ* m, const WorkVector<char>& text, int width, const MATPRINTJOB& job,
                    const char* id) {
    OUTATTR a[] = {out_attr_chars(OUTATTR_MATRIX_TEXT, text.data()),
                   out_attr_int(OUTATTR_MATRIX_TEXT_WIDTH, width),
                   out_attr_int(OUTATTR_NROWS, job.rows),
                   out_attr_int(OUTATTR_NCOLS, job.columns),
                   out_attr_counted(OUTATTR_LAYER_ID, id, static_cast<int>(std::strlen(id))),
                   out_attr_counted(OUTATTR_MATRIX_SHAPE, "r", 1)};
    send_output(m, OUT_ADD_MATRIX_LAYER, 6, a);
}

HOSTTEXT* rotation_text(const MatrixLook& look) {
    return make_rotation_type_text(look.rotation, look.rotation_user, look.rotation_default);
}

}  // namespace

MatrixLabel matrix_label(const NAMEREF& name, int32_t index) {
    // A missing name gives an empty label but keeps the index, which Filler still needs to find
    // the standardized value.
    if (name.name == nullptr || name.length <= 0) return {std::string(), index};
    return {std::string(name.name, static_cast<size_t>(trimmed_length(name.name, name.length))),
            index};
}

size_t MATPRINTJOB::cell_count() const {
    if (rows <= 0 || columns <= 0) return 0;
    // A packed job is sized from its rows alone; columns has to equal rows for the full-size text
    // arrays to mirror correctly.
    return packed ? static_cast<size_t>(pelox::packed_size(rows))
                  : static_cast<size_t>(rows) * columns;
}

size_t MATPRINTJOB::cell(int32_t i, int32_t j) const {
    // The rows before row i take packed_size(i) elements, so that is where row i starts. This
    // holds for j <= i, and callers swap or skip the other elements first.
    if (packed) return static_cast<size_t>(pelox::packed_size(i) + j);
    return static_cast<size_t>(i) * columns + j;
}

// Sizes the arrays from the job's dimensions, which must be set beforehand. The statistics arrays
// stay unallocated under no_statistics, and the later steps take an empty stderrs as the sign that
// there are no statistics.
void alloc_matrix_print_job(const PROCSTATE* ps, const SPARSEBLOCK& entries,
                            const std::vector<PARMENTRY>& added, MATPRINTJOB* job) {
    const size_t n = job->cell_count();
    if (n == 0) return;
    // Names and limit texts are not packed: a packed 4 by 4 matrix has 10 numbers per layer but 16
    // text cells.
    const size_t full = static_cast<size_t>(job->rows) * job->columns;
    job->values.assign(n, 0.0);
    if (!job->no_statistics) {
        job->stderrs.assign(n, 0.0);
        job->tvalues.assign(n, 0.0);
        job->pvalues.assign(n, 0.0);
        job->lower.assign(n, 0.0);
        job->upper.assign(n, 0.0);
        job->lower_texts.assign(full * kMatrixLimitWidth, ' ');
        job->upper_texts.assign(full * kMatrixLimitWidth, ' ');
    }
    // The name width covers both parameter lists, since added entries are named as well. It stays
    // 0, and names is not allocated, when no parameter has a name.
    int longest = 0;
    for (int32_t k = 0; k < entries.parm_count; ++k)
        longest = std::max(longest, parm_name_length(ps, entries.parm_entries[k].parm));
    for (const PARMENTRY& e : added) longest = std::max(longest, parm_name_length(ps, e.parm));
    job->name_width = longest > 0 ? longest + 2 : 0;
    if (job->name_width > 0) job->names.assign(full * static_cast<size_t>(job->name_width), ' ');
}

// Expects a job prepared by alloc_matrix_print_job. Fixed entries go in first, then parameters,
// then added parameters, so where two entries share an element the later list wins.
void fill_matrix_print_job(const PROCSTATE* ps, const SPARSEBLOCK& entries,
                           const std::vector<PARMENTRY>& added,
                           const std::vector<MatrixLabel>& row_labels,
                           const std::vector<MatrixLabel>& column_labels, const MatrixFillInput& in,
                           MATPRINTJOB* job) {
    if (job->cell_count() == 0) return;
    const bool statistics = !job->stderrs.empty();
    STDSOLEVAL* ev = in.evaluator;
    const bool saved_want_se = ev != nullptr && ev->want_se;
    // Standard errors are switched off when there is nowhere to store them, but never switched on
    // against the evaluator's own setting. The saved flag is put back at the end, so the evaluator
    // can serve other tables unchanged.
    if (ev != nullptr) ev->want_se = saved_want_se && statistics;
    if (statistics) {
        // Cells that no entry reaches keep missing statistics next to the value 0 set at
        // allocation.
        const double dot = make_missing_underscore();
        std::fill(job->stderrs.begin(), job->stderrs.end(), dot);
        std::fill(job->tvalues.begin(), job->tvalues.end(), dot);
        std::fill(job->pvalues.begin(), job->pvalues.end(), dot);
        std::fill(job->lower.begin(), job->lower.end(), dot);
        std::fill(job->upper.begin(), job->upper.end(), dot);
    }
    Filler f(ps, row_labels, column_labels, in, job);
    int32_t i = 0, j = 0;
    // The first entry speaks for the whole list. The three lists are tested separately, and k
    // restarts at 0 in each, so one may be sequential while another carries rows and columns.
    const bool fixed_sequential =
        entries.fixed_count > 0 && entries.fixed_entries[0].row == kSequentialMark;
    for (int32_t k = 0; k < entries.fixed_count; ++k) {
        const FIXEDENTRY& e = entries.fixed_entries[k];
        entry_element(k, e.row, e.column, fixed_sequential, in.index_map, &i, &j);
        f.put(i, j, e.value, -1, false);
    }
    const bool parm_sequential =
        entries.parm_count > 0 && entries.parm_entries[0].row == kSequentialMark;
    for (int32_t k = 0; k < entries.parm_count; ++k) {
        const PARMENTRY& e = entries.parm_entries[k];
        entry_element(k, e.row, e.column, parm_sequential, in.index_map, &i, &j);
        // signs runs parallel to parm_entries. Fixed and added entries have no sign array and are
        // passed with negate false.
        const bool negate = in.use_signs && entries.signs != nullptr && entries.signs[k] != 0;
        const double raw = ps->parm_values != nullptr ? ps->parm_values[e.parm] : 0.0;
        f.put(i, j, raw, e.parm, negate);
        f.name(i, j, e.parm);
    }
    const bool added_sequential = !added.empty() && added[0].row == kSequentialMark;
    for (size_t k = 0; k < added.size(); ++k) {
        const PARMENTRY& e = added[k];
        entry_element(static_cast<int32_t>(k), e.row, e.column, added_sequential, in.index_map, &i,
                      &j);
        const double raw = ps->parm_values != nullptr ? ps->parm_values[e.parm] : 0.0;
        f.put(i, j, raw, e.parm, false);
        f.name(i, j, e.parm);
    }
    if (statistics && !job->lower_texts.empty()) fill_limit_texts(job);
    if (ev != nullptr) ev->want_se = saved_want_se;
}

// The numbers in the format names are layer positions. Names come second without statistics, fifth
// after values, S, T and P, and ninth once the four limit layers LS, L, US and U are in between.
// The name format therefore moves from Format2 to Format5 to Format9.
MatrixFormats matrix_formats(bool statistics, bool limits_printable, bool limits_wanted,
                             int32_t name_width) {
    // The names get a character format at least 10 wide: a name width of 6 gives $10. and a width
    // of 14 gives $14.
    const std::string wide = "$" + std::to_string(std::max(10, name_width)) + ".";
    const std::string blank = "    ";
    if (!statistics) return {wide, blank, blank, true, false, false};
    if (!limits_printable) return {"D9. ", wide, blank, false, false, false};
    // The limit layers are sent even if limits are not wanted. print5 and print7 then turn off the
    // display of the text layers LS and US, which stand fifth and seventh.
    return {"D9. ", "$10.", wide, false, limits_wanted, limits_wanted};
}

HOSTTEXT* make_rotation_type_text(int32_t rotation, const double* user, const double defaults[2]) {
    int numbers = 0;
    const int text = rotation_type_text(rotation, &numbers);
    // Types from 32 upward have no default numbers, so without user values their text is made
    // without arguments. Types 30 and 31 fall back on defaults below.
    if (numbers == 0 || (rotation >= 32 && user == nullptr))
        return host_make_message_text(msg::kCatalogue, text);
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    if (user != nullptr) {
        // A user array must hold as many values as the type takes, up to 4.
        for (int k = 0; k < numbers; ++k) v[k] = user[k];
    } else {
        // Reached by types 30 and 31 alone, which take one number: type 30 uses defaults[0] and
        // type 31 uses defaults[1].
        v[0] = defaults[rotation == 30 ? 0 : 1];
    }
    if (numbers == 1) return host_make_message_text(msg::kCatalogue, text, v[0]);
    if (numbers == 2) return host_make_message_text(msg::kCatalogue, text, v[0], v[1]);
    return host_make_message_text(msg::kCatalogue, text, v[0], v[1], v[2], v[3]);
}

// Maps a rotation code to its message number and reports how many numbers that text takes. Codes
// in a range keep their offset, so 22 gives kQuartiminRotation + 2. Types 30 and 31 take 1 number,
// 32 and 33 take 2, 34 and 35 take 4; a code outside the listed ones gives the empty text.
int rotation_type_text(int32_t rotation, int* numbers) {
    *numbers = 0;
    if (rotation <= 1) return msg::kNoRotation;
    if (rotation <= 6) return 5000 + rotation;
    if (rotation == 14) return msg::kPromaxRotation;
    if (rotation >= 20 && rotation <= 28) return msg::kQuartiminRotation + (rotation - 20);
    if (rotation >= 30 && rotation <= 35) {
        *numbers = rotation <= 31 ? 1 : rotation <= 33 ? 2 : 4;
        return msg::kOrthomaxRotation + (rotation - 30);
    }
    if (rotation == 40) return msg::kPrincipalAxesRotation;
    return msg::kEmptyText;
}

namespace {

// The label text, formatted with its argument when it takes one.
HOSTTEXT* label_text(const MatrixLook& look) {
    return look.label_argument.empty()
               ? host_make_message_text(msg::kCatalogue, look.label)
               : host_make_message_text(msg::kCatalogue, look.label, look.label_argument);
}

// Which layers the matrix carries besides its values.
struct MatrixLayersShown {
    // These follow from what the job holds and what the run allows, and both the layers and the
    // template variables are built from them. The two must agree, because the formats are tied to
    // layer positions.
    bool statistics = false;  // standard errors, t and p values
    bool limits = false;      // confidence limits
    bool names = false;       // parameter names
};

// The values with their row and column labels; returns the width of the
// column labels (0 without).
int add_value_layer(OUTOBJ* m, const MATPRINTJOB& job, const std::vector<MatrixLabel>& row_labels,
                    const std::vector<MatrixLabel>& column_labels, const MatrixLook& look) {
    // At least one character is used so that unlabelled rows still give a valid block of blanks.
    // Column labels are left out altogether when they are all empty.
    const int row_width = std::max(1, label_width(row_labels));
    const int column_width = label_width(column_labels);
    // The attributes point into these two strings, so they must stay in scope until send_output
    // has returned.
    const std::string rows = label_block(row_labels, row_width);
    const std::string columns = label_block(column_labels, std::max(1, column_width));
    std::vector<OUTATTR> v = {out_attr_doubles(OUTATTR_MATRIX_DATA, job.values.data()),
                              out_attr_int(OUTATTR_NROWS, job.rows),
                              out_attr_int(OUTATTR_NCOLS, job.columns)};
    if (column_width > 0) {
        v.push_back(out_attr_chars(OUTATTR_COL_LABELS, columns.c_str()));
        v.push_back(out_attr_int(OUTATTR_COL_LABEL_WIDTH, column_width));
    }
    v.push_back(out_attr_chars(OUTATTR_ROW_LABELS, rows.c_str()));
    v.push_back(out_attr_int(OUTATTR_ROW_LABEL_WIDTH, row_width));
    v.push_back(out_attr_counted(OUTATTR_MATRIX_SHAPE, look.shape,
                                 static_cast<int>(std::strlen(look.shape))));
    send_output(m, OUT_ADD_MATRIX_LAYER, static_cast<int>(v.size()), v.data());
    return column_width;
}

// The order of the layers is fixed by the template, whose formats address them by position. Adding
// or moving one here means changing matrix_formats as well.
void add_other_layers(OUTOBJ* m, const MATPRINTJOB& job, const MatrixLook& look,
                      const MatrixLayersShown& shown) {
    if (shown.statistics) {
        add_numeric_layer(m, job.stderrs, job, "S", look.shape);
        add_numeric_layer(m, job.tvalues, job, "T", look.shape);
        add_numeric_layer(m, job.pvalues, job, "P", look.shape);
    }
    if (shown.limits) {
        add_text_layer(m, job.lower_texts, kMatrixLimitWidth, job, "LS");
        add_numeric_layer(m, job.lower, job, "L", look.shape);
        add_text_layer(m, job.upper_texts, kMatrixLimitWidth, job, "US");
        add_numeric_layer(m, job.upper, job, "U", look.shape);
    }
    if (shown.names) add_text_layer(m, job.names, job.name_width, job, "N");
}

// The template's variables: the model's title, the matrix's name and type,
// what its entries hold, the rotation and the formats of the layers.
std::vector<OUTATTR> matrix_template_vars(PROCSTATE* ps, const MODELREC* model,
                                          const MATPRINTJOB& job, const MatrixLook& look,
                                          const MatrixLayersShown& shown) {
    char title[kTitleBufferSize];
    int used = 0;
    if (model != nullptr)
        format_model_title(title, &used, model->number, model->label, model->label_length);
    // The tail probability counts for one side, so 0.025 gives (1 - 0.05) * 100 = 95 percent.
    const double level = (1.0 - 2.0 * effect_tail_probability(ps)) * 100.0;
    int entries_text = msg::kEmptyText;
    // The text on the entries mentions limits only if they are displayed, not merely carried as
    // layers, and stays empty without statistics.
    if (shown.statistics)
        entries_text =
            shown.limits && job.limits_wanted ? msg::kEntriesWithLimits : msg::kEntriesPlain;
    const MatrixFormats f =
        matrix_formats(shown.statistics, shown.limits, job.limits_wanted, job.name_width);
    std::vector<OUTATTR> vars;
    add_template_bool(vars, "AddFoot", look.added_count > 0);
    add_template_text(vars, "MatrixName", label_text(look));
    // The note on added entries needs visible names, whereas AddFoot above depends on the count
    // alone.
    add_template_bool(vars, "PrintAdd",
                      look.added_count > 0 && look.show_names && !look.no_added_note);
    add_template_bool(vars, "DoubleSpace", shown.statistics || shown.names);
    // Without a model used stays 0, so the title buffer is not read and the title is empty.
    add_template_text(vars, "TitleText", host_make_text(title, used > 0 ? used : 0));
    add_template_text(
        vars, "MatrixType",
        host_make_message_text(msg::kCatalogue, look.type_text, job.rows, job.columns));
    add_template_text(vars, "OutEntries",
                      entries_text == msg::kEntriesWithLimits
                          ? host_make_message_text(msg::kCatalogue, entries_text, level)
                          : host_make_message_text(msg::kCatalogue, entries_text));
    add_template_text(vars, "RotationType", rotation_text(look));
    // The flags were set while filling, when statistics may have been computed that are not shown
    // now. The test on shown.statistics keeps footnotes from appearing without the numbers they
    // explain.
    if (shown.statistics && job.held_cells) add_held_at_bound_footer(vars);
    if (shown.statistics && job.unreached_cells) add_unreached_footer(vars);
    if (shown.statistics && job.raw_errors && analyses_correlations(ps))
        add_correlation_se_footer(vars);
    auto text = [](const std::string& s) {
        return host_make_text(s.c_str(), static_cast<int>(s.size()));
    };
    add_template_text(vars, "Format2", text(f.format2));
    add_template_bool(vars, "Flow2", f.flow2);
    add_template_bool(vars, "print5", f.print5);
    add_template_text(vars, "Format5", text(f.format5));
    add_template_bool(vars, "print7", f.print7);
    add_template_text(vars, "Format9", text(f.format9));
    return vars;
}

}  // namespace

void emit_matrix_output(PROCSTATE* ps, MODELREC* model, const MATPRINTJOB& job,
                        const std::vector<MatrixLabel>& row_labels,
                        const std::vector<MatrixLabel>& column_labels, const MatrixLook& look) {
    if (ps->output_manager == nullptr || job.cell_count() == 0) return;
    MatrixLayersShown shown;
    // Arrays filled with statistics are not enough: the standard errors must exist in the
    // procedure state, and the option that marks their failure must be off. Otherwise the table is
    // reduced to values and names.
    shown.statistics = ps->parm_stderr != nullptr && !job.stderrs.empty() &&
                       !(ps->options != nullptr && opt_on(ps->options, procopt::kSeFailed));
    shown.limits = shown.statistics && !job.lower.empty() && !job.lower_texts.empty();
    shown.names = look.show_names && job.name_width >= 1;
    OUTATTR n[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                   out_attr_counted(OUTATTR_OBJECT_KIND, "matrix", 6), out_attr_handle_out()};
    // A negative result means that no object was created, so there is nothing to fill or release.
    if (send_output(ps->output_manager, OUT_NEW_OBJECT, 3, n) < 0) return;
    OUTOBJ* m = out_attr_handle_value(n[2]);
    // The value layer goes first because it carries the labels and has to be layer 1 for the
    // template's formats.
    const int column_width = add_value_layer(m, job, row_labels, column_labels, look);
    add_other_layers(m, job, look, shown);

    const std::string templ = "Vetr.Pelox." + look.name;
    // The field width is the larger of column label and name width, held between 10 and 17: widths
    // 8 and 0 give 10, widths 8 and 22 give 17.
    std::vector<OUTATTR> a = {
        out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()),
        out_attr_literal(OUTATTR_NAME, look.name.c_str()),
        look.label_argument.empty() ? out_attr_message(OUTATTR_LABEL, look.label)
                                    : out_attr_text(OUTATTR_LABEL, label_text(look)),
        out_attr_int(OUTATTR_FIELD_WIDTH,
                     std::min(std::max(column_width, std::max(kMinFieldWidth, job.name_width)),
                              kMaxFieldWidth))};
    // The table is tagged with its model number when that is 1 or more; otherwise it is emitted
    // without this grouping.
    if (model != nullptr && model->number >= 1) {
        a.push_back(out_attr_literal(OUTATTR_BY_NAME, "Model"));
        a.push_back(out_attr_double(OUTATTR_BY_VALUE, static_cast<double>(model->number)));
    }
    const std::vector<OUTATTR> vars = matrix_template_vars(ps, model, job, look, shown);
    a.insert(a.end(), vars.begin(), vars.end());
    send_output(m, OUT_EMIT_MATRIX, static_cast<int>(a.size()), a.data());
    // The object is released after the emit call, which still needs its layers.
    release_output_object(m);
}

}  // namespace pelox::output
