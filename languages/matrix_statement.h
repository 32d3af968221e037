// The MATRIX statement shared by the matrix-based languages: the matrix
// types and their location rules, the pre-count that sizes the entry
// arrays, the parse of one statement into the entries of a matrix's block,
// the walk over the elements of a location, and the duplicate check.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "sparse_block.h"
#include "stmtnode.h"

namespace pelox::languages {

enum MatrixType : int32_t {
    COSAN_GEN = 0,
    COSAN_IDE = 1,
    COSAN_ZID = 2,
    COSAN_DIA = 3,
    COSAN_ZDI = 4,
    COSAN_LOW = 5,
    COSAN_UPP = 6,
    COSAN_SYM = 7,  // every symmetric matrix, set through its lower triangle
    MATTYPE_GENERAL = 8,
    COSAN_MEANVEC = 9,
    MATTYPE_OFFDIAG = 10,
};

// The walk over the elements of one location (0-based rows and columns).
struct MatrixWalk {
    int row, column;
    int row_cursor, column_cursor;
    const int* row_numbers;  // the location's rows, 0-based
    const int* column_numbers;
    int row_count, column_count;
    int row_mode;      // 0 stay, 1 next row, -1 next listed row
    int column_mode;   // 0 stay, 1 next column, -2 next listed column
    int continuation;  // 1 wrap to the next line, 0 run on, -1/-2 next listed line
    int rows, columns;
    int32_t type;
};

// Adds the numbers of parameter and fixed entries the statement can make
// (upper bounds).
void count_matrix_entries(const STMTNODE* node, int32_t* parm_count, int32_t* fixed_count,
                          int32_t type, int rows, int columns);
// Reads one statement into block (counts reset first) and the four arrays.
// Returns 0, 1 after an error message, 9999 for an inconsistent state.
int parse_matrix_entries(const MODELREC* model, const STMTNODE* node, int32_t type, int rows,
                         int columns, SPARSEBLOCK* block, PARMENTRY* parm_entries,
                         FIXEDENTRY* fixed_entries, NAMEREF* parm_names, double* start_values);
// One array each of parameter entries, fixed entries, parameter names and
// start values (model pool, allocation site `site`) for all the MATRIX
// statements of a model, sized by count_matrix_entries and handed out
// matrix by matrix in the language's order of its matrices.
class MatrixEntryArrays {
  public:
    MatrixEntryArrays(int32_t parm_count, int32_t fixed_count, int site);
    NAMEREF* names() const { return names_; }
    double* values() const { return values_; }
    // The block of the next matrix, at the arrays' cursors: with its MATRIX
    // statement (node not null) the entries are parsed into it, else it
    // stays empty; *names and *values (when asked for) receive where its
    // parameter names and start values begin.  The cursors move past the
    // block, and an empty part of it gets a null array.  False after an
    // error message.
    bool parse_next(const MODELREC* model, const STMTNODE* node, int32_t type, int rows,
                    int columns, SPARSEBLOCK* block, NAMEREF** names = nullptr,
                    double** values = nullptr);

  private:
    PARMENTRY* parm_entries_;
    FIXEDENTRY* fixed_entries_;
    NAMEREF* names_;
    double* values_;
    PARMENTRY* parm_at_;
    FIXEDENTRY* fixed_at_;
    NAMEREF* name_at_;
    double* value_at_;
};

// Moves to the next element; 1 (position unchanged) when there is none.
int advance_matrix_position(MatrixWalk* walk, bool fill);
// 0 when the element may be set, else 1 after message 2231, 2232 or 2233.
int check_matrix_entry_location(const MODELREC* model, const char* name, int length, int32_t type,
                                int row, int column, int rows, int columns);
// Reports every element set twice in a block (message 2241); returns the
// number reported.
int check_duplicate_matrix_entries(const MODELREC* model, const SPARSEBLOCK* block,
                                   const char* name, int length);
// Merges the blocks of a model defined by REFMODEL (own) into those of
// its referenced model (ref), count consecutive matrices named
// matrix_names[k] in messages; allocates the merged parameter names and
// start values.  rename_bytes grows by the bytes renamed names need.
// kMerged, or kClaimedTwice after message 2236.
enum class MatrixMergeOutcome { kMerged, kClaimedTwice };
const char* matrix_merge_outcome_name(MatrixMergeOutcome outcome);
MatrixMergeOutcome merge_matrix_entries(const MODELREC* model, int32_t* rename_bytes,
                                        const char* const* matrix_names, SPARSEBLOCK* merged,
                                        const SPARSEBLOCK* ref, const SPARSEBLOCK* own, int count,
                                        NAMEREF** merged_names, const NAMEREF* ref_names,
                                        const NAMEREF* own_names, double** merged_values,
                                        const double* ref_values, const double* own_values);

}  // namespace pelox::languages
