// The vector tables of the matrix-form languages: one row per variable with
// the element's parameter name and its estimate columns.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/standardized_solution.h"
#include "modelrec.h"
#include "output/results_phase.h"
#include "sparse_block.h"

namespace pelox::output {

// Vector kinds: each selects the table's name, label and first column.
enum VectorKind : int32_t {
    VECTOR_FACTOR_MEANS = 1,
    VECTOR_FACTOR_INTERCEPTS = 2,
    VECTOR_FACTOR_ERRVAR = 3,
    VECTOR_FACTOR_ROT_ERRVAR = 4,
    VECTOR_LISMOD_NUX = 5,
    VECTOR_LISMOD_NUY = 6,
    VECTOR_LISMOD_ALPHA = 7,
    VECTOR_LISMOD_KAPPA = 8,
    VECTOR_MSTRUCT_MEAN = 9,
    VECTOR_RAM_W = 10,
    VECTOR_LINEQS_ALPHA = 13,
    VECTOR_LINEQS_NU = 14,
};
const char* vector_kind_name(int32_t kind);

// What one call prints besides the entries.
struct VectorTableInput {
    int32_t kind = VECTOR_MSTRUCT_MEAN;
    ResultsPhase phase = RESULTS_MODEL_SETUP;
    const int32_t* index_map = nullptr;                // element number -> printed row, or null
    int32_t footnote_count = 0;                        // added entries the footnote mentions
    bool mean_matrix_given = false;                    // MSTRUCT: a MATRIX statement for _MEAN_
    pelox::evaluate::STDSOLEVAL* evaluator = nullptr;  // the standardized phase only
    HOSTTEXT* rotation_type = nullptr;                 // RotationType of a rotated vector, or none
};

// Prints the vector's table: row j shows element e (e = j, or the first
// element the index map prints at row j), found among the parameter
// entries, then the added entries, then the fixed entries; an element no
// entry names is 0.  Kinds outside the table above print nothing, and so
// does a kind in a phase it is not shown in.
void print_vector_table(MODELREC* model, const SPARSEBLOCK& entries,
                        const std::vector<PARMENTRY>& added, const std::vector<NAMEREF>& names,
                        const VectorTableInput& in);

}  // namespace pelox::output
