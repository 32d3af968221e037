// LM matrices of the RAM-form regions (PATH, RAM, LINEQS, FACTOR) and of
// MSTRUCT models.  Combined matrices read their cells from the regions
// through one cell map, so every combination is the same loop; a RAM
// model's matrices show its variables in the order of their RAM numbers.
#include "output/lmtest/lm_matrices.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "host/message_numbers.h"
#include "host/output_attrs.h"
#include "languages/cosan_language.h"
#include "languages/lismod_language.h"
#include "languages/matrix_statement.h"
#include "model_forms.h"
#include "numeric/gamma_chisq.h"
#include "output/lmtest/lm_form_names.h"
#include "pelox_codes.h"

using namespace pelox::languages;
using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr int kMinTextWidth = 9;
constexpr int kMaxFieldWidth = 17;
constexpr int32_t kSiteMatrixLayers = 2235;

// What every matrix of one set carries besides its cells.
struct MatrixContext {
    const MODELREC* model = nullptr;
    const char* set_name = "";
    bool statement_set = false;
    bool no_p = false;
};

// The kind of a matrix by its shape; a single cell is an element whatever
// its table says.
int32_t matrix_kind(int32_t kind, int32_t rows, int32_t cols) {
    return rows == 1 && cols == 1 ? msg::kScalarType : kind;
}

// The region cell behind a matrix cell; region -1 for a cell that belongs
// to no region of the set.
struct CellRef {
    int32_t region = -1;
    int32_t row = 0;
    int32_t column = 0;
};
using CellMap = std::function<CellRef(int32_t, int32_t)>;

std::string labels_field(const std::vector<std::string>& names, int width) {
    std::string out;
    for (const std::string& n : names) {
        std::string cell = n.substr(0, static_cast<size_t>(width));
        cell.resize(static_cast<size_t>(width), ' ');
        out += cell;
    }
    return out;
}

// The three layers of numbers of one matrix, in the set's temporary pool.
struct MatrixLayers {
    double* lm = nullptr;
    double* p = nullptr;
    double* change = nullptr;
    size_t count = 0;
    void push(double l, double pv, double c) {
        lm[count] = l;
        p[count] = pv;
        change[count] = c;
        ++count;
    }
};

// What one cell of a matrix shows: a text in place of its numbers (a
// parameter's name, "Struct. 0", "Excluded", "Singular") or its LM
// statistic, p-value and change.
struct ShownCell {
    std::string text;
    double lm = 0.0, p = 0.0, change = 0.0;
};

ShownCell shown_cell(const PROCSTATE* ps, const LmSet& set, const uint8_t* mask, CellRef c) {
    const double underscore = make_missing_underscore();
    int32_t status = LMSTAT_MASKED;
    double v = missing_value(), ch = missing_value();
    if (c.region >= 0 && mask[c.region] && set.regions[c.region].computed) {
        const LmRegion& g = set.regions[c.region];
        const int64_t at = g.at(c.row, c.column);
        status = g.status[at];
        v = g.lm[at];
        ch = g.change[at];
    }
    ShownCell cell{std::string(), v, missing_value(), ch};
    if (status >= 0) {
        cell.text =
            "[" + trimmed_name(ps->parm_names != nullptr ? &ps->parm_names[status] : nullptr) + "]";
        cell.lm = cell.change = cell.p = underscore;
    } else if (status == LMSTAT_BY_TYPE || status == LMSTAT_STRUCT_ZERO) {
        cell.text = "Struct. 0";
        cell.lm = cell.change = cell.p = underscore;
    } else if (status == LMSTAT_MASKED || status == LMSTAT_MASKED_SINGULAR) {
        cell.text = "Excluded";
        cell.lm = cell.change = cell.p = underscore;
    } else if (status == LMSTAT_SINGULAR) {
        cell.text = "Singular";
        cell.lm = cell.change = missing_value();
    } else if (!is_missing(v) && !(v < 0.0)) {
        cell.p = pelox::numeric::compute_chisq_upper_prob(v, 1);
    }
    return cell;
}

// The texts of every cell, row by row, in a field as wide as the widest.
struct CellTexts {
    std::vector<std::string> texts;
    int width = kMinTextWidth;
};

// Fills the layers (the lower triangle of a symmetric matrix) and returns
// the cells' texts; a symmetric matrix shows the text of a lower cell in
// its mirror too.
CellTexts fill_layers(const PROCSTATE* ps, const LmSet& set, const uint8_t* mask, int32_t rows,
                      int32_t cols, bool symmetric, const CellMap& map, MatrixLayers& layers) {
    CellTexts out;
    out.texts.resize(static_cast<size_t>(rows) * cols);
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            ShownCell cell = shown_cell(ps, set, mask, map(i, j));
            out.width = std::max(out.width, static_cast<int>(cell.text.size()));
            out.texts[static_cast<size_t>(i) * cols + j] = std::move(cell.text);
            if (symmetric && j > i) continue;
            layers.push(cell.lm, cell.p, cell.change);
        }
    }
    if (symmetric)
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = i + 1; j < cols; ++j)
                out.texts[static_cast<size_t>(i) * cols + j] =
                    out.texts[static_cast<size_t>(j) * cols + i];
    return out;
}

// The row and column labels of a matrix, each in a field as wide as the
// widest of them.
struct MatrixLabels {
    std::string rows, columns;
    bool has_columns = false;
    int width = 1;
};

MatrixLabels matrix_labels(const std::vector<std::string>& row_labels,
                           const std::vector<std::string>& col_labels) {
    MatrixLabels out;
    for (const auto* l : {&row_labels, &col_labels})
        for (const std::string& s : *l) out.width = std::max(out.width, static_cast<int>(s.size()));
    out.rows = labels_field(row_labels, out.width);
    out.columns = labels_field(col_labels, out.width);
    out.has_columns = !col_labels.empty();
    return out;
}

// The LM, P (unless the method has no p-values) and C layers, then the
// layer of the cells' texts.
void add_matrix_layers(OUTOBJ* m, const MatrixLayers& layers, int32_t rows, int32_t cols,
                       bool symmetric, bool no_p, const MatrixLabels& labels,
                       const CellTexts& texts) {
    const char* shape = symmetric ? "saf" : "raf";
    auto layer = [&](const double* data, const char* id, bool with_labels) {
        std::vector<OUTATTR> a = {out_attr_doubles(OUTATTR_MATRIX_DATA, data),
                                  out_attr_int(OUTATTR_NROWS, rows),
                                  out_attr_int(OUTATTR_NCOLS, cols)};
        if (with_labels) {
            a.push_back(out_attr_chars(OUTATTR_ROW_LABELS, labels.rows.c_str()));
            a.push_back(out_attr_int(OUTATTR_ROW_LABEL_WIDTH, labels.width));
            if (labels.has_columns) {
                a.push_back(out_attr_chars(OUTATTR_COL_LABELS, labels.columns.c_str()));
                a.push_back(out_attr_int(OUTATTR_COL_LABEL_WIDTH, labels.width));
            }
        }
        a.push_back(out_attr_counted(OUTATTR_LAYER_ID, id, static_cast<int>(std::strlen(id))));
        a.push_back(
            out_attr_counted(OUTATTR_MATRIX_SHAPE, shape, static_cast<int>(std::strlen(shape))));
        send_output(m, OUT_ADD_MATRIX_LAYER, static_cast<int>(a.size()), a.data());
    };
    layer(layers.lm, "LM", true);
    if (!no_p) layer(layers.p, "P", false);
    layer(layers.change, "C", false);
    const std::string cells = labels_field(texts.texts, texts.width);
    OUTATTR ta[] = {out_attr_chars(OUTATTR_MATRIX_TEXT, cells.c_str()),
                    out_attr_int(OUTATTR_MATRIX_TEXT_WIDTH, texts.width),
                    out_attr_int(OUTATTR_NROWS, rows),
                    out_attr_int(OUTATTR_NCOLS, cols),
                    out_attr_counted(OUTATTR_LAYER_ID, "N", 1),
                    out_attr_counted(OUTATTR_MATRIX_SHAPE, "ra", 2)};
    send_output(m, OUT_ADD_MATRIX_LAYER, 6, ta);
}

// Emits the matrix through its template, with the model, the set and the
// matrix's type as the template's variables.
bool emit_matrix(OUTOBJ* m, const MatrixContext& mc, const char* stem, const char* output_name,
                 int32_t kind, int32_t rows, int32_t cols, int label_width, int text_width) {
    const std::string tmpl = std::string("Vetr.Pelox.LM") + stem;
    const int field = std::min(std::max(label_width, text_width), kMaxFieldWidth);
    std::string format = "$" + std::to_string(text_width) + ".";
    format.resize(std::max<size_t>(format.size(), 4), ' ');
    std::vector<OUTATTR> ea = {out_attr_literal(OUTATTR_TEMPLATE, tmpl.c_str()),
                               out_attr_literal(OUTATTR_NAME, output_name),
                               out_attr_literal(OUTATTR_LABEL, output_name),
                               out_attr_int(OUTATTR_FIELD_WIDTH, field)};
    if (mc.model->number >= 1) {
        ea.push_back(out_attr_literal(OUTATTR_BY_NAME, "Model"));
        ea.push_back(out_attr_double(OUTATTR_BY_VALUE, mc.model->number));
    }
    add_template_text(ea, "TitleText", model_title_text(mc.model));
    add_template_var(ea, "MatrixName", out_attr_literal(OUTATTR_VALUE, output_name));
    add_template_var(ea, "SetName", out_attr_literal(OUTATTR_VALUE, mc.set_name));
    add_template_var(ea, "Format", out_attr_literal(OUTATTR_VALUE, format.c_str()));
    add_template_bool(ea, "PrintH1", mc.statement_set);
    add_template_bool(ea, "PrintH2", !mc.statement_set);
    add_template_bool(ea, "PrintH3", !mc.no_p);
    add_template_bool(ea, "PrintH4", mc.no_p);
    add_template_text(
        ea, "MatrixType",
        host_make_message_text(msg::kCatalogue, matrix_kind(kind, rows, cols), rows, cols));
    return send_output(m, OUT_EMIT_MATRIX, static_cast<int32_t>(ea.size()), ea.data()) >= 0;
}

// Fills and emits the matrix of a set from its regions.
bool emit_layers(PROCSTATE* ps, const LmSet& set, const uint8_t* mask, const MatrixContext& mc,
                 const char* stem, const char* output_name, int32_t kind, int32_t rows,
                 int32_t cols, bool symmetric, const std::vector<std::string>& row_labels,
                 const std::vector<std::string>& col_labels, const CellMap& map,
                 MatrixLayers layers) {
    const CellTexts texts = fill_layers(ps, set, mask, rows, cols, symmetric, map, layers);
    const MatrixLabels labels = matrix_labels(row_labels, col_labels);
    OUTATTR na[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                    out_attr_counted(OUTATTR_OBJECT_KIND, "matrix", 6), out_attr_handle_out()};
    if (send_output(ps->output_manager, OUT_NEW_OBJECT, 3, na) < 0) return false;
    OUTOBJ* m = out_attr_handle_value(na[2]);
    add_matrix_layers(m, layers, rows, cols, symmetric, mc.no_p, labels, texts);
    const bool emitted =
        emit_matrix(m, mc, stem, output_name, kind, rows, cols, labels.width, texts.width);
    release_output_object(m);
    return emitted;
}

// False when the matrix could not be printed: no memory for its layers, or
// the output manager refused it.
bool emit_lm_matrix(PROCSTATE* ps, const LmSet& set, const uint8_t* mask, const MatrixContext& mc,
                    const char* stem, const char* output_name, int32_t kind, int32_t rows,
                    int32_t cols, bool symmetric, const std::vector<std::string>& row_labels,
                    const std::vector<std::string>& col_labels, const CellMap& map) {
    if (ps->output_manager == nullptr || rows <= 0 || cols <= 0) return true;
    const int64_t cells = static_cast<int64_t>(rows) * cols;
    int32_t handle = 0;
    auto* block = pool_array_or_null<double>(TEMPMEM, 3 * cells, kSiteMatrixLayers, &handle);
    if (block == nullptr) {
        if (handle != 0) pmemfre(TEMPMEM, &handle);
        return false;
    }
    const bool printed =
        emit_layers(ps, set, mask, mc, stem, output_name, kind, rows, cols, symmetric, row_labels,
                    col_labels, map, MatrixLayers{block, block + cells, block + 2 * cells, 0});
    pmemfre(TEMPMEM, &handle);
    return printed;
}

// The internal indices of a dimension's positions: `first` .. `first` +
// count - 1 in the order of their RAM numbers (equal numbers keep the earlier
// variable first), relative to `first`.  Identity without RAM numbers.
std::vector<int32_t> positions_in_order(const std::vector<int32_t>& numbers, int32_t first,
                                        int32_t count) {
    std::vector<int32_t> at(static_cast<size_t>(count));
    for (int32_t p = 0; p < count; ++p) at[p] = p;
    if (numbers.empty()) return at;
    std::stable_sort(at.begin(), at.end(),
                     [&](int32_t a, int32_t b) { return numbers[first + a] < numbers[first + b]; });
    return at;
}

// Once per set, when some of its matrices could not be printed.
void report_unprinted(const MODELREC& model, const MatrixContext& mc) {
    const char* label = model.display_name != nullptr ? model.display_name : "";
    if (mc.statement_set)
        host_emit_message(msg::kCatalogue, msg::kSetMatrixFailed, model.display_name_length, label,
                          static_cast<int32_t>(std::strlen(mc.set_name)), mc.set_name);
    else
        host_emit_message(msg::kCatalogue, msg::kDefaultMatrixFailed, model.display_name_length,
                          label);
}

// A symmetric matrix reads the lower triangle of its region.
CellRef lower(int32_t region, int32_t i, int32_t j) {
    return j > i ? CellRef{region, j, i} : CellRef{region, i, j};
}

MatrixContext context_of(const MODELREC& model, int method, const char* set_name,
                         bool statement_set) {
    MatrixContext mc;
    mc.model = &model;
    mc.set_name = set_name != nullptr ? set_name : "";
    mc.statement_set = statement_set;
    mc.no_p = method == METHOD_ULS || method == METHOD_DWLS;
    return mc;
}

}  // namespace

namespace {

// How the path regions of a set combine: beta and gamma (upper), A_LL and
// A_LR (lower), beta and A_LL (left), gamma and A_LR (right), or the whole
// A when three or more are in the set.
enum class PathCombination { kNone, kUpper, kLower, kLeft, kRight, kAll };

PathCombination path_combination(const uint8_t* mask) {
    if (mask[0] + mask[1] + mask[7] + mask[8] >= 3) return PathCombination::kAll;
    if (mask[0] && mask[1]) return PathCombination::kUpper;
    if (mask[7] && mask[8]) return PathCombination::kLower;
    if (mask[0] && mask[7]) return PathCombination::kLeft;
    if (mask[1] && mask[8]) return PathCombination::kRight;
    return PathCombination::kNone;
}

// The path regions a combination shows in one matrix.
std::vector<int> combined_regions(PathCombination combo) {
    switch (combo) {
        case PathCombination::kAll:
            return {0, 1, 7, 8};
        case PathCombination::kUpper:
            return {0, 1};
        case PathCombination::kLower:
            return {7, 8};
        case PathCombination::kLeft:
            return {0, 7};
        case PathCombination::kRight:
            return {1, 8};
        case PathCombination::kNone:
            break;
    }
    return {};
}

// The LM matrices of a PATH or RAM model over its nine regions (0 beta,
// 1 gamma, 2 P11, 3 P22, 4 P21, 5 alpha, 6 nu, 7 A_LL, 8 A_LR): D dependent
// and I independent variables, shown in the order of their RAM numbers.
class RamMatrixPrinter {
  public:
    RamMatrixPrinter(PROCSTATE* ps, const RAMFORM& f, const std::vector<int32_t>& numbers,
                     const LmSet& set, const uint8_t* mask, const MatrixContext& mc)
        : ps_(ps), set_(set), mask_(mask), mc_(mc), d_(f.n_endo), k_(f.n_exo), n_(d_ + k_) {
        // Position -> internal index of the dependent (local), independent
        // (local) and full dimensions.
        dep_at_ = positions_in_order(numbers, 0, d_);
        ind_at_ = positions_in_order(numbers, d_, k_);
        all_at_ = positions_in_order(numbers, 0, n_);
        for (int32_t p = 0; p < d_; ++p) dep_.push_back(ram_variable_name(f, dep_at_[p]));
        for (int32_t p = 0; p < k_; ++p) ind_.push_back(ram_variable_name(f, d_ + ind_at_[p]));
        for (int32_t p = 0; p < n_; ++p) all_.push_back(ram_variable_name(f, all_at_[p]));
        for (int r = 0; r < 9; ++r) alone_[r] = mask[r] != 0;
    }
    void print_paths();
    void print_covariances();
    void print_means();
    bool failed() const { return failed_; }

  private:
    static CellRef at(int32_t region, int32_t r, int32_t c) { return CellRef{region, r, c}; }
    // Paths: the whole (D + I) square, split at D both ways.
    CellRef path(int32_t i, int32_t j) const {
        if (i < d_) return j < d_ ? at(0, i, j) : at(1, i, j - d_);
        return j < d_ ? at(7, i - d_, j) : at(8, i - d_, j - d_);
    }
    const std::vector<int32_t>& order_of(const std::vector<std::string>& labels) const {
        if (&labels == &dep_) return dep_at_;
        if (&labels == &ind_) return ind_at_;
        return all_at_;
    }
    void emit(const char* stem, const char* name, int32_t kind, int32_t rows, int32_t cols,
              bool sym, const std::vector<std::string>& rl, const std::vector<std::string>& cl,
              const CellMap& map);
    // A region shown as a matrix of its own, unless a combination shows it.
    void emit_alone(int32_t region, const char* stem, const char* name, int32_t kind, int32_t rows,
                    int32_t cols, bool sym, const std::vector<std::string>& rl,
                    const std::vector<std::string>& cl) {
        if (!alone_[region]) return;
        emit(stem, name, kind, rows, cols, sym, rl, cl,
             [region](int32_t i, int32_t j) { return at(region, i, j); });
    }

    PROCSTATE* ps_;
    const LmSet& set_;
    const uint8_t* mask_;
    const MatrixContext& mc_;
    const int32_t d_, k_, n_;
    std::vector<int32_t> dep_at_, ind_at_, all_at_;
    std::vector<std::string> dep_, ind_, all_;
    const std::vector<std::string> none_;
    // The regions shown as matrices of their own, not in a combination.
    bool alone_[9] = {};
    bool failed_ = false;
};

void RamMatrixPrinter::emit(const char* stem, const char* name, int32_t kind, int32_t rows,
                            int32_t cols, bool sym, const std::vector<std::string>& rl,
                            const std::vector<std::string>& cl, const CellMap& map) {
    // Positions go to internal indices; a symmetric matrix reads the lower
    // triangle of the internal order.
    const std::vector<int32_t>& ro = order_of(rl);
    const std::vector<int32_t>* co = cl.empty() ? nullptr : &order_of(cl);
    const CellMap ordered = [&](int32_t i, int32_t j) {
        int32_t a = ro[i], b = co != nullptr ? (*co)[j] : j;
        if (sym && b > a) std::swap(a, b);
        return map(a, b);
    };
    if (!emit_lm_matrix(ps_, set_, mask_, mc_, stem, name, kind, rows, cols, sym, rl, cl, ordered))
        failed_ = true;
}

void RamMatrixPrinter::print_paths() {
    const PathCombination combo = path_combination(mask_);
    for (int r : combined_regions(combo)) alone_[r] = false;
    const CellMap paths = [this](int32_t i, int32_t j) { return path(i, j); };
    const int32_t d = d_, k = k_, n = n_;
    emit_alone(0, "RamBeta", "_RAMBETA_", msg::kSquareType, d, d, false, dep_, dep_);
    emit_alone(1, "RamGamma", "_RAMGAMMA_", msg::kRectangularType, d, k, false, dep_, ind_);
    if (combo == PathCombination::kUpper)
        emit("RamAUpper", "_RAMA_UPPER_", msg::kRectangularType, d, n, false, dep_, all_, paths);
    emit_alone(7, "RamALL", "_RAMA_LL_", msg::kRectangularType, k, d, false, ind_, dep_);
    emit_alone(8, "RamALR", "_RAMA_LR_", msg::kSquareType, k, k, false, ind_, ind_);
    if (combo == PathCombination::kLower)
        emit("RamALower", "_RAMA_LOWER_", msg::kRectangularType, k, n, false, ind_, all_,
             [this](int32_t i, int32_t j) { return path(i + d_, j); });
    if (combo == PathCombination::kLeft)
        emit("RamALeft", "_RAMA_LEFT_", msg::kRectangularType, n, d, false, all_, dep_, paths);
    if (combo == PathCombination::kRight)
        emit("RamARight", "_RAMA_RIGHT_", msg::kRectangularType, n, k, false, all_, ind_,
             [this](int32_t i, int32_t j) { return path(i, j + d_); });
    if (combo == PathCombination::kAll)
        emit("RamA", "_RAMA_", msg::kSquareType, n, n, false, all_, all_, paths);
}

// P11, P22 and P21 alone, or P whole when P21 and one of the others are in
// the set.
void RamMatrixPrinter::print_covariances() {
    const bool cov_all = mask_[4] && (mask_[2] || mask_[3]);
    if (cov_all) alone_[2] = alone_[3] = alone_[4] = false;
    emit_alone(2, "RamP11", "_RAMP11_", msg::kSymmetricType, d_, d_, true, dep_, dep_);
    emit_alone(3, "RamP22", "_RAMP22_", msg::kSymmetricType, k_, k_, true, ind_, ind_);
    emit_alone(4, "RamP21", "_RAMP21_", msg::kRectangularType, k_, d_, false, ind_, dep_);
    if (cov_all)
        emit("RamP", "_RAMP_", msg::kSymmetricType, n_, n_, true, all_, all_,
             [this](int32_t i, int32_t j) {
                 if (i < d_) return at(2, i, j);
                 return j < d_ ? at(4, i - d_, j) : at(3, i - d_, j - d_);
             });
}

// alpha and nu alone, or W when both are in the set.
void RamMatrixPrinter::print_means() {
    const bool means_all = mask_[5] && mask_[6];
    if (means_all) alone_[5] = alone_[6] = false;
    emit_alone(5, "RamAlpha", "_RAMALPHA_", msg::kColumnVectorType, d_, 1, false, dep_, none_);
    emit_alone(6, "RamNu", "_RAMNU_", msg::kColumnVectorType, k_, 1, false, ind_, none_);
    if (means_all)
        emit("RamW", "_RAMW_", msg::kColumnVectorType, n_, 1, false, all_, none_,
             [this](int32_t i, int32_t) { return i < d_ ? at(5, i, 0) : at(6, i - d_, 0); });
}

}  // namespace

bool print_ramform_lm_matrices(PROCSTATE* ps, const MODELREC& model, int32_t language,
                               const LmSet& set, const uint8_t* mask, int method,
                               const char* set_name, bool statement_set) {
    if ((language != LANG_PATH && language != LANG_RAM) || set.regions.size() != 9) return false;
    const auto* f = static_cast<const RAMFORM*>(model.form_record);
    std::vector<int32_t> numbers;
    if (language == LANG_RAM) {
        numbers = lm_ram_numbers(model);
        if (static_cast<int32_t>(numbers.size()) != f->n_endo + f->n_exo) return false;
    }
    const MatrixContext mc = context_of(model, method, set_name, statement_set);
    RamMatrixPrinter printer(ps, *f, numbers, set, mask, mc);
    printer.print_paths();
    printer.print_covariances();
    printer.print_means();
    if (printer.failed()) report_unprinted(model, mc);
    return true;
}

namespace {

// An MSTRUCT model's matrices: the means, then the covariances, each with
// the model's variables as labels.
void print_mstruct_lm_matrices(PROCSTATE* ps, const MODELREC& model, const LmSet& set,
                               const uint8_t* mask, const MatrixContext& mc) {
    const auto* f = static_cast<const PATTERNFORM*>(model.form_record);
    const int32_t p = f->variable_count;
    std::vector<std::string> names;
    for (int32_t v = 0; v < p; ++v)
        names.push_back(trimmed_name(f->variables != nullptr ? &f->variables[v] : nullptr));
    bool printed = true;
    if (mask[1])
        printed &=
            emit_lm_matrix(ps, set, mask, mc, "MstructMean", "_MSTRUCTMEAN_",
                           msg::kColumnVectorType, p, 1, false, names, {}, [](int32_t i, int32_t) {
                               return CellRef{1, i, 0};
                           });
    if (mask[0])
        printed &= emit_lm_matrix(ps, set, mask, mc, "MstructCov", "_MSTRUCTCOV_",
                                  msg::kSymmetricType, p, p, true, names, names,
                                  [](int32_t i, int32_t j) { return lower(0, i, j); });
    if (!printed) report_unprinted(model, mc);
}

// A LINEQS model's matrices in its own terms: the coefficients of the
// dependent and of the independent variables, the paths that would make an
// independent variable dependent, the covariances of independent variables
// and of error terms (one matrix when all three covariance regions are in
// the set), the intercepts and the means.  A combined matrix that cannot be
// printed ends the set's matrices.
void print_lineqs_lm_matrices(PROCSTATE* ps, const MODELREC& model, const LmSet& set,
                              const uint8_t* mask, const MatrixContext& mc) {
    const auto* f = static_cast<const RAMFORM*>(model.form_record);
    const int32_t d = set.regions[0].columns, k = set.regions[1].columns;
    std::vector<std::string> dep, ind, err;
    for (int32_t l = 0; l < d; ++l) {
        dep.push_back(ram_variable_name(*f, l));
        err.push_back(lm_error_name(model, l));
    }
    for (int32_t v = 0; v < k; ++v) ind.push_back(ram_variable_name(*f, d + v));
    const std::vector<std::string> none;
    bool printed = true;
    auto emit = [&](const char* stem, const char* name, int32_t kind, int32_t rows, int32_t cols,
                    bool sym, const std::vector<std::string>& rl,
                    const std::vector<std::string>& cl, const CellMap& map) {
        const bool ok =
            emit_lm_matrix(ps, set, mask, mc, stem, name, kind, rows, cols, sym, rl, cl, map);
        printed = printed && ok;
        return ok;
    };
    if (mask[0])
        emit("EqsBeta", "_EQSBETA_", msg::kSquareType, d, d, false, dep, dep,
             [](int32_t i, int32_t j) {
                 return CellRef{0, i, j};
             });
    if (mask[1])
        emit("EqsGammaSub", "_EQSGAMMA_SUB_", msg::kRectangularType, d, k, false, dep, ind,
             [](int32_t i, int32_t j) {
                 return CellRef{1, i, j};
             });
    if (mask[7] || mask[8]) {
        // A column band of a region outside the set is left out.
        const int32_t left = mask[7] ? d : 0, right = mask[8] ? k : 0;
        std::vector<std::string> cols;
        if (mask[7]) cols.insert(cols.end(), dep.begin(), dep.end());
        if (mask[8]) cols.insert(cols.end(), ind.begin(), ind.end());
        if (!emit("EqsNewDep", "_EQSNEWDEP_", msg::kRectangularType, k, left + right, false, ind,
                  cols, [&](int32_t i, int32_t j) {
                      return j < left ? CellRef{7, i, j} : CellRef{8, i, j - left};
                  })) {
            report_unprinted(model, mc);
            return;
        }
    }
    const bool phi = mask[2] && mask[3] && mask[4];
    if (mask[3] && !phi)
        emit("EqsPhi11", "_EQSPHI11_", msg::kSymmetricType, k, k, true, ind, ind,
             [](int32_t i, int32_t j) { return lower(3, i, j); });
    if (mask[2] && !phi)
        emit("EqsPhi22", "_EQSPHI22_", msg::kSymmetricType, d, d, true, err, err,
             [](int32_t i, int32_t j) { return lower(2, i, j); });
    if (mask[4] && !phi)
        emit("EqsPhi21", "_EQSPHI21_", msg::kRectangularType, d, k, false, err, ind,
             [](int32_t i, int32_t j) {
                 return CellRef{4, j, i};
             });
    if (phi) {
        std::vector<std::string> all = ind;
        all.insert(all.end(), err.begin(), err.end());
        if (!emit("EqsPhi", "_EQSPHI_", msg::kSymmetricType, k + d, k + d, true, all, all,
                  [&](int32_t i, int32_t j) {
                      if (j > i) std::swap(i, j);
                      if (i < k) return CellRef{3, i, j};
                      return j < k ? CellRef{4, j, i - k} : CellRef{2, i - k, j - k};
                  })) {
            report_unprinted(model, mc);
            return;
        }
    }
    if (mask[5])
        emit("EqsAlpha", "_EQSALPHA_", msg::kColumnVectorType, d, 1, false, dep, none,
             [](int32_t i, int32_t) {
                 return CellRef{5, i, 0};
             });
    if (mask[6])
        emit("EqsNuSub", "_EQSNU_SUB_", msg::kColumnVectorType, k, 1, false, ind, none,
             [](int32_t i, int32_t) {
                 return CellRef{6, i, 0};
             });
    if (!printed) report_unprinted(model, mc);
}

// A FACTOR model's matrices: loadings, factor means, factor covariances,
// intercepts and error variances, in that order.
void print_factor_lm_matrices(PROCSTATE* ps, const MODELREC& model, const LmSet& set,
                              const uint8_t* mask, const MatrixContext& mc) {
    const auto* f = static_cast<const RAMFORM*>(model.form_record);
    const int32_t m = set.regions[1].rows, k = set.regions[1].columns;
    std::vector<std::string> observed, factors;
    for (int32_t l = 0; l < m; ++l) observed.push_back(ram_variable_name(*f, l));
    for (int32_t v = 0; v < k; ++v) factors.push_back(ram_variable_name(*f, m + v));
    const std::vector<std::string> none;
    bool printed = true;
    if (mask[1])
        printed &=
            emit_lm_matrix(ps, set, mask, mc, "FactLoad", "_FACTLOAD_", msg::kRectangularType, m, k,
                           false, observed, factors, [](int32_t i, int32_t j) {
                               return CellRef{1, i, j};
                           });
    if (mask[6])
        printed &=
            emit_lm_matrix(ps, set, mask, mc, "FactMean", "_FACTMEAN_", msg::kColumnVectorType, k,
                           1, false, factors, none, [](int32_t i, int32_t) {
                               return CellRef{6, i, 0};
                           });
    if (mask[3])
        printed &= emit_lm_matrix(ps, set, mask, mc, "FactFcov", "_FACTFCOV_", msg::kSymmetricType,
                                  k, k, true, factors, factors,
                                  [](int32_t i, int32_t j) { return lower(3, i, j); });
    if (mask[5])
        printed &=
            emit_lm_matrix(ps, set, mask, mc, "FactInte", "_FACTINTE_", msg::kColumnVectorType, m,
                           1, false, observed, none, [](int32_t i, int32_t) {
                               return CellRef{5, i, 0};
                           });
    if (mask[2])
        printed &= emit_lm_matrix(ps, set, mask, mc, "FactErrv", "_FACTERRV_", msg::kSymmetricType,
                                  m, m, true, observed, observed,
                                  [](int32_t i, int32_t j) { return lower(2, i, j); });
    if (!printed) report_unprinted(model, mc);
}

// The type label of a COSAN matrix of `type` with r rows and c columns.
int32_t cosan_matrix_kind(int32_t type, int32_t r, int32_t c) {
    // Square, fewer rows than columns, more rows than columns.
    auto by_shape = [&](int32_t square, int32_t wide, int32_t tall) {
        return r == c ? square : r < c ? wide : tall;
    };
    switch (type) {
        case COSAN_DIA:
            return by_shape(msg::kDiagonalType, msg::kDiagonalZeroColumnsType,
                            msg::kDiagonalZeroRowsType);
        case COSAN_ZDI:
            return by_shape(msg::kDiagonalType, msg::kZeroColumnsDiagonalType,
                            msg::kZeroRowsDiagonalType);
        case COSAN_LOW:
            return by_shape(msg::kLowerTriangularType, msg::kLowerTriangularZeroColumnsType,
                            msg::kLowerTriangularRowsType);
        case COSAN_UPP:
            return by_shape(msg::kUpperTriangularType, msg::kUpperTriangularColumnsType,
                            msg::kUpperTriangularZeroRowsType);
        case COSAN_SYM:
            return msg::kSymmetricType;
        default:
            return r == 1 && c == 1 ? msg::kScalarType
                   : c == 1         ? msg::kColumnVectorType
                   : r == c         ? msg::kSquareType
                                    : msg::kRectangularType;
    }
}

// The names of a COSAN matrix's rows (or columns): its own names, blank
// where one is missing, or "Row<k>" ("Col<k>") when it names none.
std::vector<std::string> cosan_labels(const NAMEREF* names, int32_t named, int32_t count,
                                      const char* stem) {
    std::vector<std::string> out(static_cast<size_t>(count));
    bool any = false;
    for (int32_t k = 0; names != nullptr && k < count && k < named; ++k) {
        out[k] = trimmed_name(&names[k]);
        any = any || !out[k].empty();
    }
    if (!any)
        for (int32_t k = 0; k < count; ++k) out[k] = stem + std::to_string(k + 1);
    return out;
}

// A COSAN model's matrices, one per marked matrix in the order of their
// names, each in its own shape (symmetric storage for DIA and SYM).
void print_cosan_lm_matrices(PROCSTATE* ps, const MODELREC& model, const LmSet& set,
                             const uint8_t* mask, const MatrixContext& mc) {
    const auto* f = static_cast<const COSANSPEC*>(model.form_record);
    bool printed = true;
    for (int32_t o = 0; o < f->nmat; ++o) {
        const int32_t k = f->order != nullptr ? f->order[o] : o;
        if (k < 0 || k >= static_cast<int32_t>(set.regions.size()) || !mask[k]) continue;
        const COSANMATRIX& x = f->matrices[k];
        const int32_t r = x.nrows, c = x.ncols;
        const bool sym = x.type == COSAN_DIA || x.type == COSAN_SYM;
        const std::string name = trimmed_name(x.name, x.name_length);
        const std::vector<std::string> rows = cosan_labels(x.row_names, x.nrow_names, r, "Row");
        const std::vector<std::string> cols = cosan_labels(x.col_names, x.ncol_names, c, "Col");
        printed &= emit_lm_matrix(ps, set, mask, mc, "CosanMatrix", name.c_str(),
                                  cosan_matrix_kind(x.type, r, c), r, c, sym, rows, cols,
                                  [k, sym](int32_t i, int32_t j) {
                                      return sym ? lower(k, i, j) : CellRef{k, i, j};
                                  });
    }
    if (!printed) report_unprinted(model, mc);
}

// A LISMOD model's matrices, one per marked matrix, in the order of the
// mean, loading and covariance matrices of y, then of x, then of the
// structural part.  eta names are the y names when the eta are the y, xi
// names the x names when the xi are the x.
void print_lismod_lm_matrices(PROCSTATE* ps, const MODELREC& model, const LmSet& set,
                              const uint8_t* mask, const MatrixContext& mc) {
    const auto& s = *static_cast<const LISMODSPEC*>(model.language_record);
    auto names = [](const NAMEREF* list, int32_t count) {
        std::vector<std::string> out;
        for (int32_t k = 0; list != nullptr && k < count; ++k)
            out.push_back(trimmed_name(&list[k]));
        return out;
    };
    const std::vector<std::string> y = names(s.y, s.ny), x = names(s.x, s.nx);
    const std::vector<std::string> eta = s.eta_is_y ? y : names(s.eta, s.neta);
    const std::vector<std::string> xi = s.xi_is_x ? x : names(s.xi, s.nxi);
    const std::vector<std::string> none;
    struct Shown {
        int32_t matrix;
        const char* stem;
        const char* output_name;
        int32_t kind;
        const std::vector<std::string>* rows;
        const std::vector<std::string>* columns;
    };
    const Shown shown[] = {
        {LISMOD_NUY, "LisNuY", "_LISNUY_", msg::kColumnVectorType, &y, &none},
        {LISMOD_LAMBDAY, "LisLambdaY", "_LISLAMBDAY_", msg::kRectangularType, &y, &eta},
        {LISMOD_THETAY, "LisThetaY", "_LISTHETAY_", msg::kSymmetricType, &y, &y},
        {LISMOD_NUX, "LisNuX", "_LISNUX_", msg::kColumnVectorType, &x, &none},
        {LISMOD_LAMBDAX, "LisLambdaX", "_LISLAMBDAX_", msg::kRectangularType, &x, &xi},
        {LISMOD_THETAX, "LisThetaX", "_LISTHETAX_", msg::kSymmetricType, &x, &x},
        {LISMOD_ALPHA, "LisAlpha", "_LISALPHA_", msg::kColumnVectorType, &eta, &none},
        {LISMOD_BETA, "LisBeta", "_LISBETA_", msg::kSquareType, &eta, &eta},
        {LISMOD_GAMMA, "LisGamma", "_LISGAMMA_", msg::kRectangularType, &eta, &xi},
        {LISMOD_PSI, "LisPsi", "_LISPSI_", msg::kSymmetricType, &eta, &eta},
        {LISMOD_KAPPA, "LisKappa", "_LISKAPPA_", msg::kColumnVectorType, &xi, &none},
        {LISMOD_PHI, "LisPhi", "_LISPHI_", msg::kSymmetricType, &xi, &xi},
    };
    bool printed = true;
    for (const Shown& m : shown) {
        const LmRegion& g = set.regions[static_cast<size_t>(m.matrix)];
        if (!mask[m.matrix] || !g.computed) continue;
        const int32_t k = m.matrix;
        const bool sym = g.symmetric;
        printed &=
            emit_lm_matrix(ps, set, mask, mc, m.stem, m.output_name, m.kind, g.rows, g.columns, sym,
                           *m.rows, *m.columns, [k, sym](int32_t i, int32_t j) {
                               return sym ? lower(k, i, j) : CellRef{k, i, j};
                           });
    }
    if (!printed) report_unprinted(model, mc);
}

}  // namespace

bool print_lm_set_matrices(PROCSTATE* ps, const MODELREC& model, int32_t language, const LmSet& set,
                           const uint8_t* mask, int method, const char* set_name,
                           bool statement_set) {
    if (language == LANG_MSTRUCT) {
        if (model.internal_form != FORM_PATTERN || model.form_record == nullptr ||
            set.regions.size() != 2)
            return false;
        print_mstruct_lm_matrices(ps, model, set, mask,
                                  context_of(model, method, set_name, statement_set));
        return true;
    }
    if (language == LANG_COSAN) {
        if (model.internal_form != FORM_COSAN || model.form_record == nullptr) return false;
        print_cosan_lm_matrices(ps, model, set, mask,
                                context_of(model, method, set_name, statement_set));
        return true;
    }
    if (language == LANG_LISMOD) {
        if (model.language_record == nullptr || set.regions.size() != LISMOD_MATRIX_COUNT)
            return false;
        print_lismod_lm_matrices(ps, model, set, mask,
                                 context_of(model, method, set_name, statement_set));
        return true;
    }
    if (language == LANG_LINEQS || language == LANG_FACTOR) {
        if (model.internal_form != FORM_RAM || model.form_record == nullptr ||
            set.regions.size() != 9)
            return false;
        const MatrixContext mc = context_of(model, method, set_name, statement_set);
        if (language == LANG_LINEQS)
            print_lineqs_lm_matrices(ps, model, set, mask, mc);
        else
            print_factor_lm_matrices(ps, model, set, mask, mc);
        return true;
    }
    return print_ramform_lm_matrices(ps, model, language, set, mask, method, set_name,
                                     statement_set);
}

}  // namespace pelox::output
