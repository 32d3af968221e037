// The tables of a COSAN model: its variables, its covariance and mean
// formulas (COSANModel), its matrices' sizes and types
// (COSANMatrixSummary), and every matrix with its estimates (COSANMatrix,
// COSANMatrixInit in the model set-up phase).
#include <algorithm>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "host/message_numbers.h"
#include "languages/cosan_language.h"
#include "languages/matrix_statement.h"
#include "output/estimates/cosan_formulas.h"
#include "output/estimates/estimate_matrix.h"
#include "output/estimates/language_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/matrix_print_job.h"
#include "output/estimates/variables_table.h"

using pelox::evaluate::STDSOLEVAL;
using namespace pelox::languages;
using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr int kMatrixColumnWidth = 7;
constexpr int kFormulaWidthFloor = 20;
constexpr int kFormulaWidthCap = 64;
constexpr int kNameWidthFloor = 6;
constexpr int kNameStorage = 32;

// Builds both formulas first, because the column has to be as wide as the longer one before the
// table is opened. Both rows then pass through the same two buffers.
void print_cosan_model(PROCSTATE* ps, MODELREC* m, const COSANSPEC& s) {
    const std::string sigma = cosan_covariance_formula(s);
    // An empty mu stands for "no mean structure" from here on and suppresses the second row.
    const std::string mu = m->mean_structure ? cosan_mean_formula(s) : std::string();
    const int width = static_cast<int>(std::max(sigma.size(), mu.size()));
    // At least one character is allocated, so the buffer exists even if both formulas are empty.
    // The column is bound to its address, so it must not be resized after that.
    std::vector<char> formula(static_cast<size_t>(std::max(width, 1)), ' ');
    char matrix[kMatrixColumnWidth];
    int32_t number = m->number;
    ResultsTable t(ps, "COSANModel",
                   host_make_message_text(msg::kCatalogue, msg::kCosanModelLabel));
    if (m->number != 0) t.int_column("Model", &number);
    t.chars_column("Matrix", matrix, kMatrixColumnWidth, kMatrixColumnWidth);
    t.chars_column("MatrixFormula", formula.data(), width, width);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", model_title_text(m));
    // WidthMax is only a hint to the template and does not shorten the text: a formula of 12
    // characters gives 20 and one of 90 gives 64, while the column keeps its full width.
    add_template_int(vars, "WidthMax", std::clamp(width, kFormulaWidthFloor, kFormulaWidthCap));
    t.bind(std::move(vars));
    // Fills the two bound buffers and then emits them; the formula cell is filled over its full
    // width, so a shorter second formula leaves nothing of the first.
    auto row = [&](const char* label, const std::string& text) {
        fill_fixed_cell(matrix, kMatrixColumnWidth, label, kMatrixColumnWidth);
        fill_fixed_cell(formula.data(), width, text.c_str(), static_cast<int>(text.size()));
        t.row();
    };
    row("Sigma =", sigma);
    if (!mu.empty()) row("Mu    =", mu);
    t.finish();
}

// Like the model table, this binds local variables as columns and refills them for each matrix, so
// they have to be set before t.row().
void print_cosan_matrix_summary(PROCSTATE* ps, MODELREC* m, const COSANSPEC& s) {
    int width = kNameWidthFloor;
    for (int k = 0; k < s.nmat; ++k) width = std::max(width, s.matrices[k].name_length);
    // The shown width lies between 6 and 32: a longest name of 4 gives 6, one of 40 gives 32, the
    // size of the name buffer.
    width = std::min(width, kNameStorage);
    char name[kNameStorage];
    int32_t number = m->number, rows = 0, columns = 0, type = 0;
    ResultsTable t(ps, "COSANMatrixSummary",
                   host_make_message_text(msg::kCatalogue, msg::kCosanSummaryLabel));
    if (m->number != 0) t.int_column("Model", &number);
    std::vector<OUTATTR> column_vars;
    add_template_int(column_vars, "Width", width);
    t.chars_column("Matrix", name, kNameStorage, width, std::move(column_vars));
    t.int_column("NRow", &rows);
    t.int_column("NCol", &columns);
    t.int_column("Type", &type);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", model_title_text(m));
    t.bind(std::move(vars));
    for (int k = 0; k < s.nmat; ++k) {
        // s.order, when present, maps the print position to the matrix index; print_cosan_matrices
        // applies the same mapping, so both list the matrices in the same sequence.
        const COSANMATRIX& x = s.matrices[s.order != nullptr ? s.order[k] : k];
        fill_fixed_cell(name, kNameStorage, x.name, x.name_length);
        rows = x.nrows;
        columns = x.ncols;
        type = cosan_summary_type(x.type, x.nrows, x.ncols);
        t.row();
    }
    t.finish();
}

// Labels of a matrix's rows or columns: its names, else Row1, Row2, ...
std::vector<MatrixLabel> labels(const NAMEREF* names, int32_t count, int32_t n, const char* word) {
    // The generated labels are used only if no row has a name at all. As soon as one name is
    // found, the unnamed rows keep their default label, so names and numbers such as Row2 never
    // mix. Without names, n = 3 and word "Row" give Row1, Row2, Row3 with positions 0 to 2.
    std::vector<MatrixLabel> out(static_cast<size_t>(n));
    const int32_t named = names != nullptr ? std::min(count, n) : 0;
    bool any = false;
    for (int32_t i = 0; i < named; ++i) {
        out[i] = matrix_label(names[i], i);
        any = any || !out[i].name.empty();
    }
    if (!any) {
        for (int32_t i = 0; i < n; ++i) out[i] = MatrixLabel{word + std::to_string(i + 1), i};
    }
    return out;
}

void write_identity_note(PROCSTATE* ps, const COSANMATRIX& x, ResultsPhase phase) {
    // Returns before any text is created, so there is nothing to release on this path.
    if (ps->output_manager == nullptr) return;
    const std::string name(x.name, static_cast<size_t>(x.name_length));
    const int first =
        phase == RESULTS_MODEL_SETUP ? msg::kIdentityNoteInit : msg::kIdentityNoteEstimates;
    const int numbers[] = {first, cosan_identity_shape_text(x.type, x.nrows, x.ncols),
                           msg::kIdentityShapeNote};
    // Three texts, the three lines of one note.
    HOSTTEXT* lines[3] = {};
    // Room for up to three texts and the three option attributes that follow them; another line or
    // option needs a larger array.
    OUTATTR a[6];
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        // The arguments must match each message: the first takes the matrix name, the second its
        // rows and columns, the third nothing. A text that could not be made is left out of the
        // note.
        lines[k] = k == 0   ? host_make_message_text(msg::kCatalogue, numbers[k], name)
                   : k == 1 ? host_make_message_text(msg::kCatalogue, numbers[k], x.nrows, x.ncols)
                            : host_make_message_text(msg::kCatalogue, numbers[k]);
        if (lines[k] != nullptr) a[n++] = out_attr_text(OUTATTR_TEXT, lines[k]);
    }
    if (n > 0) {
        a[n++] = out_attr_int(OUTATTR_OPTION_280, 1);
        a[n++] = out_attr_int(OUTATTR_OPTION_371, 2);
        a[n++] = out_attr_char(OUTATTR_JUSTIFY, 'c');
        send_output(ps->output_manager, OUT_WRITE_TEXT, n, a);
    }
    // The attributes refer to these texts, so they are released only after send_output has
    // returned.
    for (HOSTTEXT* t : lines)
        if (t != nullptr) host_release_text(t);
}

// Handles one matrix at a time: an identity matrix gets a text note in place of a table, and the
// others go to the general estimate printer with their labels and type text.
void print_cosan_matrices(MODELREC* m, const COSANSPEC& s, ResultsPhase phase) {
    const ListSettings settings = list_settings(m, phase, false);
    PROCSTATE* ps = settings.ps;
    for (int k = 0; k < s.nmat; ++k) {
        const int index = s.order != nullptr ? s.order[k] : k;
        // A detached mean matrix is not part of the model.
        if (!cosan_matrix_in_model(s, index, m->mean_structure != 0)) continue;
        const COSANMATRIX& x = s.matrices[index];
        // Sent only after the test above, so a matrix that is left out causes no empty break.
        if (ps->output_manager != nullptr) send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
        if (cosan_identity_type(x.type)) {
            write_identity_note(ps, x, phase);
            continue;
        }
        const std::vector<MatrixLabel> rows = labels(x.row_names, x.nrow_names, x.nrows, "Row");
        const std::vector<MatrixLabel> cols = labels(x.col_names, x.ncol_names, x.ncols, "Col");
        // Being square is part of the condition: a diagonal type with unequal numbers of rows and
        // columns is printed as a full rectangle.
        const bool packed = x.nrows == x.ncols &&
                            (x.type == COSAN_DIA || x.type == COSAN_ZDI || x.type == COSAN_SYM);
        EstimateMatrixSpec spec("COSANMatrix", msg::kCustomSetLabel,
                                cosan_type_text(x.type, x.nrows, x.ncols), packed);
        spec.label_argument.assign(x.name, static_cast<size_t>(x.name_length));
        // The matrices have no standardized form.
        print_estimate_matrix(m, settings, x.entries, {}, rows, cols, spec, nullptr);
    }
}

}  // namespace

// The variable list, formulas and summary describe the specification and appear only in the set-up
// phase; the matrices are printed then and again with the estimates. The language record is cast
// without a check of its kind, so m must be a COSAN model.
void print_cosan_tables(PROCSTATE* ps, MODELREC* m, ResultsPhase phase, STDSOLEVAL*) {
    auto* s = static_cast<COSANSPEC*>(m->language_record);
    if (s == nullptr || phase == RESULTS_STANDARDIZED) return;
    if (phase == RESULTS_MODEL_SETUP) {
        print_variable_list_table(ps, s->names, s->nvar, m, LANG_COSAN);
        print_cosan_model(ps, m, *s);
        print_cosan_matrix_summary(ps, m, *s);
    }
    print_cosan_matrices(m, *s, phase);
}

}  // namespace pelox::output
