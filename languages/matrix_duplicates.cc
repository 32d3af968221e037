// Elements of a matrix set twice by MATRIX statements (symmetric matrices
// are set through their lower triangle, so no mirror positions compare).
#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "languages/matrix_statement.h"

using pelox::core::host_emit_message;

namespace pelox::languages {

namespace {

// Reports matrix elements set more than once, comparing each entry only with those before it;
// fixed entries count as coming before parameters, so no pair is compared twice.
template <class A, class B>
bool same_element(const A& x, const B& y) {
    return x.row == y.row && x.column == y.column;
}

}  // namespace

// Returns the number of messages emitted, 0 when no element repeats; the entries are left
// unchanged.
int check_duplicate_matrix_entries(const MODELREC* m, const SPARSEBLOCK* block, const char* name,
                                   int length) {
    int count = 0;
    auto report = [&](int row, int column) {
        host_emit_message(msg::kCatalogue, msg::kMatrixElementTwice, m->display_name_length,
                          m->display_name, length, name, row + 1, column + 1);
        ++count;
    };
    for (int i = 0; i < block->fixed_count; ++i) {
        const FIXEDENTRY& f = block->fixed_entries[i];
        // Stopping at the first match gives one report per repeat: an element fixed three times
        // yields two, not three.
        for (int k = 0; k < i; ++k) {
            if (!same_element(block->fixed_entries[k], f)) continue;
            report(f.row, f.column);
            break;
        }
    }
    for (int i = 0; i < block->parm_count; ++i) {
        const PARMENTRY& e = block->parm_entries[i];
        for (int k = 0; k < block->fixed_count; ++k) {
            if (!same_element(block->fixed_entries[k], e)) continue;
            report(e.row, e.column);
            break;
        }
        // Runs even after a match above, so a parameter that repeats both a fixed entry and an
        // earlier parameter counts twice.
        for (int k = 0; k < i; ++k) {
            if (!same_element(block->parm_entries[k], e)) continue;
            report(e.row, e.column);
            break;
        }
    }
    return count;
}

}  // namespace pelox::languages
