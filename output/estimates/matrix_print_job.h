// The print job of one model matrix: its estimates (or standardized values)
// with standard errors, t and p values, confidence limits and parameter
// names, filled from the matrix's entries and sent as one matrix output with
// a layer per statistic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/work_memory.h"
#include "evaluate/standardized_solution.h"
#include "modelrec.h"
#include "procstate.h"
#include "sparse_block.h"

namespace pelox::output {

// Width of one printed-limit text cell.
inline constexpr int kMatrixLimitWidth = 10;
// The split number that says rows and columns come from one variable set.
inline constexpr int32_t kNoSplit = -10000;

struct MATPRINTJOB {
    int32_t rows = 0;
    int32_t columns = 0;
    bool packed = false;     // symmetric: numeric cells hold the packed lower triangle
    int32_t name_width = 0;  // the longest parameter name plus 2; 0 without names
    bool no_statistics = false;
    bool limits_wanted = false;
    bool held_cells = false;       // some cell is a parameter held at a bound (no test)
    bool unreached_cells = false;  // some cell is a parameter that reaches nothing
    bool raw_errors = false;       // some cell shows a raw estimate's standard error
    // Work memory: sizing the job throws std::bad_alloc when it does not fit.
    pelox::core::WorkVector<double> values{pelox::core::work_memory()};
    pelox::core::WorkVector<double> stderrs{pelox::core::work_memory()},
        tvalues{pelox::core::work_memory()},
        pvalues{pelox::core::work_memory()};  // empty without statistics
    pelox::core::WorkVector<double> lower{pelox::core::work_memory()},
        upper{pelox::core::work_memory()};  // empty without limits
    pelox::core::WorkVector<char> names{
        pelox::core::work_memory()};  // rows x columns cells of name_width
    pelox::core::WorkVector<char> lower_texts{pelox::core::work_memory()},
        upper_texts{pelox::core::work_memory()};  // cells of 10

    // Numeric cells: b(b+1)/2 when packed, else b c.
    size_t cell_count() const;
    // The numeric cell of element (i, j); for a packed job j <= i after mirroring.
    size_t cell(int32_t i, int32_t j) const;
};

// Sizes the job's buffers (rows, columns, packed and the two switches set by
// the caller).  The name width comes from the parameters of both entry lists.
void alloc_matrix_print_job(const PROCSTATE* ps, const SPARSEBLOCK& entries,
                            const std::vector<PARMENTRY>& added, MATPRINTJOB* job);

// A row or column label: the variable's name and its index in the model's
// numbering (what the standardized-solution evaluator reads).
struct MatrixLabel {
    std::string name;
    int32_t index = 0;
};
// The label of a variable name (trailing blanks dropped; empty without a name).
MatrixLabel matrix_label(const NAMEREF& name, int32_t index);

// What the fill reads besides the entries.
struct MatrixFillInput {
    const int32_t* index_map = nullptr;  // entry row/column -> matrix row/column, or null
    bool use_signs = false;              // negate entries whose sign byte is set
    int32_t split = kNoSplit;
    double z = 0.0;                                    // normal quantile of the limits
    pelox::evaluate::STDSOLEVAL* evaluator = nullptr;  // the standardized phase only
    int32_t std_kind = pelox::evaluate::STD_PATH;      // STD_COVARIANCE for a symmetric matrix
};

// Fills values, statistics, limit texts and names from the fixed entries and
// the parameter entries of both lists.  Cells no entry reaches show 0.
void fill_matrix_print_job(const PROCSTATE* ps, const SPARSEBLOCK& entries,
                           const std::vector<PARMENTRY>& added,
                           const std::vector<MatrixLabel>& row_labels,
                           const std::vector<MatrixLabel>& column_labels, const MatrixFillInput& in,
                           MATPRINTJOB* job);

// How the matrix output looks.
struct MatrixLook {
    std::string name;            // the output's name, the template's suffix
    int label = 0;               // catalogue 352 label
    std::string label_argument;  // the label's text argument, when it takes one
    int32_t added_count = 0;
    bool show_names = false;
    bool no_added_note = false;
    int type_text = 0;         // catalogue 352 text of MatrixType
    const char* shape = "rf";  // "rf", "cf" or "sf"
    int32_t rotation = -1;
    const double* rotation_user = nullptr;  // first four user rotation parameters, or null
    double rotation_default[2] = {0.0, 0.0};
};

// The template's format texts and switches, by whether statistics are shown
// and limits printable.
struct MatrixFormats {
    std::string format2, format5, format9;
    bool flow2 = false;
    bool print5 = false;
    bool print7 = false;
};
MatrixFormats matrix_formats(bool statistics, bool limits_printable, bool limits_wanted,
                             int32_t name_width);

// The catalogue 352 number of RotationType for a rotation code (7777 for
// codes without a text), and how many numbers its text takes.
int rotation_type_text(int32_t rotation, int* numbers);
// The RotationType text of a rotation code, formatted with the user's
// numbers given with the method (user, or null) or else the default gamma
// (code 30) or tau (code 31) of defaults.
HOSTTEXT* make_rotation_type_text(int32_t rotation, const double* user, const double defaults[2]);

// Sends the matrix output with its layers and template variables; nothing
// for a job without rows and columns.
void emit_matrix_output(PROCSTATE* ps, MODELREC* model, const MATPRINTJOB& job,
                        const std::vector<MatrixLabel>& row_labels,
                        const std::vector<MatrixLabel>& column_labels, const MatrixLook& look);

}  // namespace pelox::output
