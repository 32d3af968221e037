// One estimate matrix of a model's tables: the matrix print job sized,
// filled from the entries and sent, with what differs between the matrices
// of the model languages kept to a small description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "evaluate/standardized_solution.h"
#include "modelrec.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/matrix_print_job.h"
#include "sparse_block.h"

namespace pelox::output {

// What sets one matrix apart: its name, label, type and shape, and what
// only some matrices have.
struct EstimateMatrixSpec {
    EstimateMatrixSpec(const char* base_name, int label_number, int type, bool is_symmetric)
        : base(base_name), label(label_number), type_text(type), symmetric(is_symmetric) {}

    const char* base;            // output name before the phase's Init or Std
    int label;                   // catalogue 352 label
    int type_text;               // catalogue 352 text of MatrixType
    bool symmetric;              // packed, standardized as covariances, shown "sf"
    std::string label_argument;  // the label's text argument, when it takes one
    bool use_signs = false;      // negate entries whose sign byte is set
    int32_t split = kNoSplit;
    int32_t added_count = 0;  // default entries the footnote mentions
};

// Prints the matrix of the entries and the added parameter entries with the
// table's settings; ev is read in the standardized phase only.
void print_estimate_matrix(MODELREC* model, const ListSettings& st, const SPARSEBLOCK& entries,
                           const std::vector<PARMENTRY>& added,
                           const std::vector<MatrixLabel>& rows,
                           const std::vector<MatrixLabel>& columns, const EstimateMatrixSpec& spec,
                           pelox::evaluate::STDSOLEVAL* ev);

// Message 2099: the matrices of the model not yet printed are left out for
// lack of memory (print_estimate_matrix throws std::bad_alloc then).
void note_matrices_left_out(const MODELREC& model);

}  // namespace pelox::output
