// The MATRIX statement: pre-count, parse and location walk.
#include "languages/matrix_statement.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/entry_blocks.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"
#include "packed_index.h"
#include "procstate.h"

using pelox::core::host_emit_message;
using pelox::core::name_list_get;

namespace pelox::languages {

namespace g = pelox::grammar;

namespace {

// Returned by starts() when a name is in a state that can't take a start value. It is nonzero like
// the code 1, so callers stop on it too, but no message is emitted on that path.
constexpr int kInconsistent = 9999;

bool diagonal_like(int32_t t) { return t == COSAN_DIA || t == COSAN_ZDI; }
bool lower_like(int32_t t) { return t == COSAN_LOW || t == COSAN_SYM; }
// COSAN_SYM counts as lower here, so a symmetric matrix is walked and counted through its lower
// half with the diagonal.
bool triangular(int32_t t) { return lower_like(t) || t == COSAN_UPP; }

// Index number as written (1-based) to a 0-based index.
int zero_based(double x) { return static_cast<int>(std::trunc(x - 1.0)); }

// Null when the slot is empty. The slot keeps no element type that is checked here, so T must
// match what the block stores: int32_t for marks, kinds and ends, double for numbers.
template <class T>
const T* slot_array(const STMTNODE* node, int slot) {
    return static_cast<const T*>(node->values[slot].extra);
}
// The count is read only when there is an array, so an empty slot gives 0 whatever its value field
// holds.
int slot_count(const STMTNODE* node, int slot) {
    return node->values[slot].extra != nullptr ? node->values[slot].value.count : 0;
}

// One location of a statement, read from its value block.
struct Location {
    std::vector<int> rows, columns;
    // The numbers as written stay beside the converted indices because location_size() does its
    // arithmetic on them.
    std::vector<double> raw_rows, raw_columns;
    int row_mark = g::kPartPlain, column_mark = g::kPartPlain;
    // Half-open range into the item arrays of the whole statement; equal ends mean that the
    // location has no items.
    int first_item = 0, end_item = 0;
};

// Splits the flat arrays of the node into locations. Each location has two marks and two running
// ends, rows first and then columns. With ends {2, 3} and numbers {1, 2, 4}, the first location
// gets rows {0, 1} and column {3}.
std::vector<Location> read_locations(const STMTNODE* node) {
    const int n = slot_count(node, g::matrixblock::kMarks) / 2;
    const auto* ends = slot_array<int32_t>(node, g::matrixblock::kIndexEnds);
    const auto* numbers = slot_array<double>(node, g::matrixblock::kIndexNumbers);
    const auto* marks = slot_array<int32_t>(node, g::matrixblock::kMarks);
    const auto* item_ends = slot_array<int32_t>(node, g::matrixblock::kLocationItemEnds);
    std::vector<Location> out(static_cast<size_t>(n));
    // Both positions carry over from one location to the next, since the stored ends are totals
    // for the statement and not lengths per location.
    int at = 0, item = 0;
    for (int k = 0; k < n; ++k) {
        Location& l = out[static_cast<size_t>(k)];
        for (; at < ends[2 * k]; ++at) l.raw_rows.push_back(numbers[at]);
        for (; at < ends[2 * k + 1]; ++at) l.raw_columns.push_back(numbers[at]);
        for (double x : l.raw_rows) l.rows.push_back(zero_based(x));
        for (double x : l.raw_columns) l.columns.push_back(zero_based(x));
        l.row_mark = marks[2 * k];
        l.column_mark = marks[2 * k + 1];
        l.first_item = item;
        // Without item ends each location gets an empty range, so its items loop does nothing.
        l.end_item = item_ends != nullptr ? item_ends[k] : item;
        item = l.end_item;
    }
    return out;
}

// Room needed when every element is taken. For MATTYPE_OFFDIAG this is an upper bound: a 3 by 3
// matrix counts 9, while the walk skips the diagonal and visits 6.
int whole_matrix(int32_t t, int rows, int columns) {
    if (triangular(t)) return static_cast<int>(pelox::packed_size(rows));
    if (diagonal_like(t)) return rows;
    return rows * columns;
}

// The number of elements a location with nothing written covers.
int location_size(const Location& l, int32_t t, int rows, int columns) {
    const size_t a = l.rows.size(), b = l.columns.size();
    if (a == 0 && b == 0) return whole_matrix(t, rows, columns);
    int sum = 0;
    // Terms below zero are dropped, so an index outside the matrix can't reduce the room counted
    // for the other indices. The index itself is reported later, when the walk checks its
    // position.
    auto add = [&sum](int term) { sum += term > 0 ? term : 0; };
    if (b == 0) {
        // In a lower matrix a row holds as many elements as its written number: rows 2 and 4 give
        // 2 + 4 = 6. An upper matrix is counted with full rows, which is more than its pattern
        // holds.
        for (double x : l.raw_rows)
            add(diagonal_like(t) ? 1
                : lower_like(t)  ? static_cast<int>(std::trunc(x - 1)) + 1
                                 : columns);
        return sum;
    }
    if (a == 0) {
        // In a lower matrix a column runs from the diagonal down: with 5 rows, column 2 gives 5 -
        // 1 = 4 elements.
        for (double y : l.raw_columns)
            add(diagonal_like(t) ? 1
                : lower_like(t)  ? rows - static_cast<int>(std::trunc(y - 1))
                                 : rows);
        return sum;
    }
    if (a == 1 && b == 1) return 1;
    // Two lists stand for every pairing of a listed row with a listed column.
    return static_cast<int>(a * b);
}

// The first element of a statement without locations; false when there is
// none.
bool whole_start(int32_t t, int rows, int columns, int* r, int* c) {
    *r = 0;
    *c = 0;
    // The diagonal of COSAN_ZDI ends in the lower right corner, so the longer side is offset by
    // the difference. A 3 by 5 matrix starts at (0, 2), a 5 by 3 matrix at (2, 0).
    if (t == COSAN_ZDI) {
        if (rows > columns)
            *r = rows - columns;
        else
            *c = columns - rows;
    } else if (t == MATTYPE_OFFDIAG) {
        *c = 1;
        // Element (0, 0) is on the diagonal, so the walk starts at (0, 1), which needs a second
        // column.
        return columns > 1;
    }
    return true;
}

// Sets up the walk of one location; false when it has no element at all.
bool start_location(const Location& l, bool none_first, MatrixWalk* w) {
    // Turns the written form of a location into modes for the walk. Mode 1 steps by one, 0 leaves
    // that index alone, -1 goes through the listed rows and -2 through the listed columns.
    // Continuation 1 goes on to the next line, -1 to the next listed row, -2 to the next listed
    // column, and 0 has no next line.
    const int a = static_cast<int>(l.rows.size()), b = static_cast<int>(l.columns.size());
    const bool sr = l.row_mark != g::kPartPlain, sc = l.column_mark != g::kPartPlain;
    const int32_t t = w->type;
    // The walk borrows these arrays, so the Location must outlive every advance_matrix_position()
    // call made with it.
    w->row_numbers = l.rows.data();
    w->column_numbers = l.columns.data();
    w->row_count = a;
    w->column_count = b;
    w->row_cursor = w->column_cursor = 0;
    // First row of the pattern in a given column. For COSAN_ZDI the result can be negative, as for
    // column 0 of a 3 by 5 matrix, which gives -2; the location check then reports it.
    auto row_of_column = [&](int c) {
        if (t == COSAN_DIA || lower_like(t)) return c;
        if (t == COSAN_ZDI) return c - (w->columns - w->rows);
        if (t == MATTYPE_OFFDIAG) return c == 0 ? 1 : 0;
        return 0;
    };
    // First column of the pattern in a given row, the counterpart of row_of_column. Here the upper
    // type starts on the diagonal and the lower types start at column 0.
    auto column_of_row = [&](int r) {
        if (t == COSAN_DIA || t == COSAN_UPP) return r;
        if (t == COSAN_ZDI) return r + (w->columns - w->rows);
        if (t == MATTYPE_OFFDIAG) return r == 0 ? 1 : 0;
        return 0;
    };
    if (a == 0 && b == 0) {
        w->row_mode = 0;
        w->column_mode = 1;
        w->continuation = 1;
        return whole_start(t, w->rows, w->columns, &w->row, &w->column);
    }
    if (a == 0) {
        w->row_mode = 1;
        w->column_mode = 0;
        // One column goes on to the next column only if it is marked or its first item is
        // SPEC_NONE. In the latter case the wrap is what tells a filling walk that the column is
        // done.
        w->continuation = b == 1 ? ((sc || none_first) ? 1 : 0) : -2;
        w->column = l.columns[0];
        w->row = row_of_column(w->column);
        // In a matrix of one row, column 0 has no off-diagonal element: the start row 1 is already
        // outside.
        return !(t == MATTYPE_OFFDIAG && w->row >= w->rows);
    }
    if (b == 0) {
        w->row_mode = 0;
        w->column_mode = 1;
        // Same rule as for a single column: the wrap is needed for a mark, and also for a fill to
        // recognise the end of the row.
        w->continuation = a == 1 ? ((sr || none_first) ? 1 : 0) : -1;
        w->row = l.rows[0];
        w->column = column_of_row(w->row);
        return !(t == MATTYPE_OFFDIAG && w->column >= w->columns);
    }
    w->row = l.rows[0];
    w->column = l.columns[0];
    // For a single element the marks choose the direction: a row mark moves down, a column mark
    // moves right, and both move diagonally. With no mark nothing moves, so the walk ends after
    // this element.
    if (a == 1 && b == 1) {
        w->row_mode = sr ? 1 : 0;
        w->column_mode = sc ? 1 : 0;
        w->continuation = 0;
    } else if (a == 1) {
        // One row with several columns: the column list is the inner loop, and a marked row
        // repeats that list in the rows below.
        w->row_mode = 0;
        w->column_mode = -2;
        w->continuation = (sr || none_first) ? 1 : 0;
    } else if (b == 1) {
        w->row_mode = -1;
        w->column_mode = 0;
        w->continuation = (sc || none_first) ? 1 : 0;
    } else {
        // Two lists: the columns run fastest and the rows follow. Rows {0, 2} with columns {1, 3}
        // give (0, 1), (0, 3), (2, 1), (2, 3).
        w->row_mode = 0;
        w->column_mode = -2;
        w->continuation = -1;
    }
    return true;
}

// Reads one statement into its entries.
class MatrixParser {
  public:
    // Only the type and the size of the walk are set here. Position, modes and cursors come from
    // start_location(), which must run before any advance.
    MatrixParser(const MODELREC* m, const STMTNODE* node, int32_t type, int rows, int columns,
                 SPARSEBLOCK* block, PARMENTRY* pe, FIXEDENTRY* fe, NAMEREF* names, double* values)
        : m_(m), node_(node), block_(block), pe_(pe), fe_(fe), names_(names), values_(values) {
        w_.type = type;
        w_.rows = rows;
        w_.columns = columns;
        name_length_ = node->values[g::matrixblock::kName].value.count;
        name_ = static_cast<const char*>(node->values[g::matrixblock::kName].extra);
        // A missing number in the statement is an error except in this language.
        refmodel_ = m->language == LANG_REFMODEL;
    }

    // Resets the block, then handles the locations in order and stops at the first nonzero code.
    // Entries stored before a failure stay in the arrays, so the block is usable only after a 0.
    int run() {
        block_->signs = nullptr;
        block_->fixed_count = block_->parm_count = 0;
        block_->parm_entries = pe_;
        block_->fixed_entries = fe_;
        const std::vector<Location> locations = read_locations(node_);
        // A statement without locations makes every element of the pattern a free parameter.
        if (locations.empty()) return whole();
        for (const Location& l : locations) {
            if (const int rc = location(l)) return rc;
        }
        return 0;
    }

  private:
    // Nonzero means that the message has already been emitted. It must run before an element is
    // stored, because an advance without fill may have left the pattern.
    int check() {
        return check_matrix_entry_location(m_, name_, name_length_, w_.type, w_.row, w_.column,
                                           w_.rows, w_.columns);
    }

    // A free parameter with a generated name at the current element.
    void generated(int32_t state, double value) {
        // The same k indexes the entry, the name and the start value, so these three arrays must
        // grow together.
        const int k = block_->parm_count++;
        pe_[k] = PARMENTRY{kNotSet, w_.row, w_.column};
        names_[k] = NAMEREF{current_procstate()->underscore, 2, state};
        // The state has to be in the index field before this call, which gets the address of that
        // field.
        register_parameter_name(names_[k].name, 2, &names_[k].index);
        values_[k] = value;
    }

    // Fills the whole pattern from its first element. A pattern with no element, such as
    // off-diagonal with one column, succeeds with nothing stored.
    int whole() {
        Location none;
        if (!start_location(none, true, &w_)) return 0;
        do {
            if (check()) return 1;
            generated(PARM_PREFIX, missing_value());
        } while (advance_matrix_position(&w_, true) == 0);
        return 0;
    }

    // Applies the items of one location along its walk. The walk is started once, so later items
    // go on where the earlier ones stopped. The name and number positions belong to the statement
    // and are not reset here.
    int location(const Location& l) {
        const auto* kinds = slot_array<int32_t>(node_, g::matrixblock::kItemKinds);
        const auto* ends = slot_array<int32_t>(node_, g::matrixblock::kItemEnds);
        const auto* numbers = slot_array<double>(node_, g::matrixblock::kNumbers);
        const OPTSLOT& parm_names = node_->values[g::matrixblock::kParmNames];
        const bool none_first = l.end_item > l.first_item && kinds[l.first_item] == g::SPEC_NONE;
        // True once there is no element left. That alone is no error; it becomes one when a
        // further name or number arrives.
        bool finished = !start_location(l, none_first, &w_);
        int names_since = 0;
        for (int item = l.first_item; item < l.end_item; ++item) {
            const int32_t kind = kinds[item];
            const int end = ends[item];
            switch (kind) {
                case g::SPEC_NONE:
                    // Takes whatever the walk has left, with fill set so that it stops at the end
                    // of the location instead of continuing past it.
                    while (!finished) {
                        if (check()) return 1;
                        generated(PARM_PREFIX, missing_value());
                        finished = advance_matrix_position(&w_, true) != 0;
                    }
                    finished = true;
                    names_since = 0;
                    break;
                case g::SPEC_START_ONLY:
                    for (; number_pos_ < end; ++number_pos_) {
                        const double v = numbers[number_pos_];
                        // This test has to come before check(): at its end the walk stays on the
                        // last element, which would pass the check and be stored twice.
                        if (finished) {
                            host_emit_message(msg::kCatalogue, msg::kStartLeft,
                                              m_->display_name_length, m_->display_name, v,
                                              name_length_, name_);
                            return 1;
                        }
                        if (check()) return 1;
                        if (is_missing(v) && !refmodel_) return missing_number();
                        generated(PARM_PREFIX_START, v);
                        finished = advance_matrix_position(&w_, false) != 0;
                    }
                    // Start values belong to the names directly before them, so any other kind of
                    // item ends that group.
                    names_since = 0;
                    break;
                case g::SPEC_NAMES:
                    for (; name_pos_ < end; ++name_pos_) {
                        const char* text = nullptr;
                        int length = 0;
                        name_list_get(parm_names.extra, name_pos_, &text, &length);
                        // Counts over consecutive name items, so a following start list can reach
                        // back across all of them.
                        ++names_since;
                        if (finished) {
                            host_emit_message(msg::kCatalogue, msg::kNameLeft,
                                              m_->display_name_length, m_->display_name, length,
                                              text, name_length_, name_);
                            return 1;
                        }
                        if (check()) return 1;
                        const int k = block_->parm_count++;
                        pe_[k] = PARMENTRY{kNotSet, w_.row, w_.column};
                        names_[k] = NAMEREF{text, static_cast<int16_t>(length), PARM_NAMED};
                        // Stays missing unless a later SPEC_START item supplies a value through
                        // starts().
                        values_[k] = missing_value();
                        // Such a name is registered like a generated one. Its index then no longer
                        // has to be PARM_NAMED, which is why starts() accepts two kinds of state.
                        if (is_prefix_request(text, length)) {
                            names_[k].index = PARM_PREFIX;
                            register_parameter_name(text, length, &names_[k].index);
                        }
                        finished = advance_matrix_position(&w_, false) != 0;
                    }
                    break;
                case g::SPEC_START:
                    // The code is passed on unchanged, so kInconsistent reaches the caller of the
                    // parser.
                    if (const int rc = starts(numbers, end, names_since)) return rc;
                    names_since = 0;
                    break;
                case g::SPEC_FIXED:
                    for (; number_pos_ < end; ++number_pos_) {
                        const double v = numbers[number_pos_];
                        if (is_missing(v) && !refmodel_) return missing_number();
                        if (finished) {
                            host_emit_message(msg::kCatalogue, msg::kFixedLeft,
                                              m_->display_name_length, m_->display_name, v,
                                              name_length_, name_);
                            return 1;
                        }
                        if (check()) return 1;
                        // Fixed elements have their own array and counter and get neither a name
                        // nor a start value.
                        fe_[block_->fixed_count++] = FIXEDENTRY{w_.row, w_.column, v};
                        finished = advance_matrix_position(&w_, false) != 0;
                    }
                    names_since = 0;
                    break;
                // Items of other kinds are passed over without moving the walk or the positions.
                default:
                    break;
            }
        }
        return 0;
    }

    // Start values for the last names made.
    int starts(const double* numbers, int end, int names_since) {
        // Numbers are matched to names from the end. After the names a, b, c the list 5 6 sets b
        // to 5 and c to 6, and a keeps its missing value. More numbers than names is an error.
        const int n = end - number_pos_;
        if (n > names_since) {
            const NAMEREF& first = names_[block_->parm_count - names_since];
            const NAMEREF& last = names_[block_->parm_count - 1];
            host_emit_message(msg::kCatalogue, msg::kTooManyStarts, m_->display_name_length,
                              m_->display_name, first.length, first.name, name_length_, name_,
                              last.length, last.name);
            return 1;
        }
        for (int k = 0; k < n; ++k) {
            const int i = block_->parm_count - n + k;
            int32_t& state = names_[i].index;
            if (state == PARM_NAMED) {
                state = PARM_NAMED_START;
            } else if (state >= kRegisteredBase && state < kRegisteredStartBase) {
                // Moves the index from the range without start values to the one with them and
                // keeps its offset, so it still refers to the same registered name.
                state += kRegisteredStartBase - kRegisteredBase;
            } else {
                return kInconsistent;
            }
            values_[i] = numbers[number_pos_ + k];
        }
        // Moved only after the loop, which reads relative to the old position.
        number_pos_ = end;
        return 0;
    }

    // Returns 1 so that the item loops can emit the message and leave in one statement.
    int missing_number() {
        host_emit_message(msg::kCatalogue, msg::kMissingNumber, m_->display_name_length,
                          m_->display_name, name_length_, name_);
        return 1;
    }

    const MODELREC* m_;
    const STMTNODE* node_;
    SPARSEBLOCK* block_;
    // The four output arrays belong to the caller and are filled from their first element.
    PARMENTRY* pe_;
    FIXEDENTRY* fe_;
    NAMEREF* names_;
    double* values_;
    // Holds pointers into the Location being walked, so it is valid only until that Location goes
    // away.
    MatrixWalk w_{};
    const char* name_ = nullptr;
    int name_length_ = 0;
    bool refmodel_ = false;
    // Next unread name and number of the statement; both only move forward.
    int name_pos_ = 0;
    int number_pos_ = 0;
};

}  // namespace

// Finds the room that parse_matrix_entries() needs, without checking locations or emitting
// messages. It adds to the two counts rather than setting them, so they must be initialised before
// the first call, and several statements can be summed.
void count_matrix_entries(const STMTNODE* node, int32_t* parm_count, int32_t* fixed_count,
                          int32_t type, int rows, int columns) {
    const std::vector<Location> locations = read_locations(node);
    if (locations.empty()) {
        *parm_count += whole_matrix(type, rows, columns);
        return;
    }
    const auto* kinds = slot_array<int32_t>(node, g::matrixblock::kItemKinds);
    const auto* ends = slot_array<int32_t>(node, g::matrixblock::kItemEnds);
    // Item ends are running totals, so an item's length is its end minus the previous one: ends 3
    // and 5 give 3 and 2. Names and numbers are separate sequences and need separate totals.
    int number_end = 0, name_end = 0;
    for (const Location& l : locations) {
        const bool none_first = l.end_item > l.first_item && kinds[l.first_item] == g::SPEC_NONE;
        // Only a location that begins with SPEC_NONE needs its size worked out; otherwise the
        // lists themselves give the counts.
        const int size = none_first ? location_size(l, type, rows, columns) : 0;
        for (int item = l.first_item; item < l.end_item; ++item) {
            switch (kinds[item]) {
                case g::SPEC_NONE:
                    *parm_count += size;
                    break;
                case g::SPEC_START_ONLY:
                    *parm_count += ends[item] - number_end;
                    number_end = ends[item];
                    break;
                case g::SPEC_FIXED:
                    *fixed_count += ends[item] - number_end;
                    number_end = ends[item];
                    break;
                case g::SPEC_NAMES:
                    *parm_count += ends[item] - name_end;
                    name_end = ends[item];
                    break;
                default:
                    break;
            }
        }
    }
}

// Returns 0 on success, 1 after a message, or kInconsistent. The output arrays must have room for
// the counts made beforehand, and the block keeps pointers into the two entry arrays, so they must
// outlive it.
int parse_matrix_entries(const MODELREC* model, const STMTNODE* node, int32_t type, int rows,
                         int columns, SPARSEBLOCK* block, PARMENTRY* parm_entries,
                         FIXEDENTRY* fixed_entries, NAMEREF* parm_names, double* start_values) {
    MatrixParser parser(model, node, type, rows, columns, block, parm_entries, fixed_entries,
                        parm_names, start_values);
    return parser.run();
}

namespace {

// One move of the walk from (r0, c0): the row and column moved, whether the
// move wrapped to the next line, and what it reads of the walk (its type
// and order, the location's counts and cursors, the continuation rule).
struct WalkMove {
    explicit WalkMove(MatrixWalk& walk)
        : w(walk),
          t(walk.type),
          a(walk.row_count),
          b(walk.column_count),
          nr(walk.rows),
          nc(walk.columns),
          cont(walk.continuation),
          diagonal(diagonal_like(walk.type)),
          lower(lower_like(walk.type)),
          r0(walk.row),
          c0(walk.column),
          r(walk.row),
          c(walk.column),
          i(walk.row_cursor),
          j(walk.column_cursor) {}

    // The move along a row: to the next column (column mode 1; the
    // continuation wraps to the next row or listed row at the line's end),
    // or to the next listed column (mode -2).
    void along_row() {
        if (w.column_mode == 1) {
            // Off the diagonal the step jumps over it: in row 2, column 1 is followed by column 3.
            const int next = (t == MATTYPE_OFFDIAG && c + 1 == r) ? c + 2 : c + 1;
            // A lower row ends at its diagonal, so (2, 2) has no right neighbour even in a wider
            // matrix.
            const bool line_end = (lower && r < next) || next == nc;
            if (cont == 1) {
                // A row of a diagonal type has one element, so each step is also a wrap to the
                // next row.
                if (diagonal) {
                    c = next;
                    r = r + 1;
                    wrapped = true;
                } else if (line_end) {
                    wrapped = true;
                    r = r + 1;
                    // An upper row begins on its diagonal. Column 0 suits off-diagonal too, since
                    // the new row is at least 1 here.
                    c = t == COSAN_UPP ? r : 0;
                } else {
                    c = next;
                }
            } else if (cont == -1) {
                if (diagonal) {
                    // After the last listed row nothing changes, and the unchanged position is
                    // what reports the end of the walk.
                    if (i < a - 1) {
                        r = w.row_numbers[++i];
                        c = t == COSAN_DIA ? r : r - nr + nc;
                    }
                } else if (line_end) {
                    if (i < a - 1) {
                        r = w.row_numbers[++i];
                        // A listed row can be row 0, unlike after a plain wrap, so off-diagonal
                        // has to start at column 1 there.
                        c = t == COSAN_UPP ? r : (t == MATTYPE_OFFDIAG && r == 0) ? 1 : 0;
                    }
                } else {
                    c = next;
                }
            } else {
                // Without a continuation there is no test for the line end. The position may leave
                // the pattern, and the location check reports it if another value follows.
                c = next;
            }
        } else if (w.column_mode == -2) {
            if (j + 1 < b) {
                ++j;
            } else if (cont == 1) {
                r = r + 1;
                wrapped = true;
                j = 0;
            } else if (cont == -1 && i < a - 1) {
                ++i;
                j = 0;
                r = w.row_numbers[i];
            }
            // With the list used up and no continuation, the cursor is unchanged and this reads
            // the same column again, so the position stays.
            c = w.column_numbers[j];
        }
    }

    // The move down a column: to the next row (row mode 1; the continuation
    // wraps to the next column or listed column at the line's end, or stays
    // at row r0 after the last listed column), or to the next listed row
    // (mode -1).
    void down_column() {
        if (w.row_mode == 1) {
            const int next = (t == MATTYPE_OFFDIAG && r + 1 == c) ? r + 2 : r + 1;
            // An upper column ends at its diagonal; the other types run to the last row.
            const bool line_end = (t == COSAN_UPP && c < next) || next == nr;
            if (cont == 1) {
                if (diagonal) {
                    r = next;
                    c = c + 1;
                    wrapped = true;
                } else if (line_end) {
                    c = c + 1;
                    wrapped = true;
                    // A lower column begins on its diagonal, the mirror image of the upper rows in
                    // along_row().
                    r = lower ? c : 0;
                } else {
                    r = next;
                }
            } else if (cont == -2) {
                if (diagonal || line_end) {
                    if (j < b - 1) {
                        c = w.column_numbers[++j];
                        // The diagonal types find their row from the column: in a 3 by 5 COSAN_ZDI
                        // matrix, column 3 gives row 3 - 5 + 3 = 1.
                        if (diagonal)
                            r = t == COSAN_DIA ? c : nr - nc + c;
                        else
                            r = lower ? c : (t == MATTYPE_OFFDIAG && c == 0) ? 1 : 0;
                    } else {
                        r = r0;
                    }
                } else {
                    r = next;
                }
            } else {
                r = next;
            }
        } else if (w.row_mode == -1) {
            if (i + 1 < a) {
                ++i;
            } else if (cont == 1) {
                c = c + 1;
                wrapped = true;
                i = 0;
            }
            // As with listed columns, an exhausted list gives the same row again and so ends the
            // walk.
            r = w.row_numbers[i];
        }
    }

    MatrixWalk& w;
    const int32_t t;
    const int a, b, nr, nc, cont;
    const bool diagonal, lower;
    const int r0, c0;
    // Working copies, written back by advance_matrix_position(), which can therefore still undo
    // the move.
    int r, c;
    // The cursors refer to the walk itself, so their changes take effect at once and are not
    // undone with the position.
    int& i;
    int& j;
    // Set only when continuation 1 goes to a next line; a change to the next listed row or column
    // doesn't count.
    bool wrapped = false;
};

}  // namespace

// Moves to the next element and returns 0, or returns 1 at the end. A filling walk over a 3 by 3
// lower matrix visits (0, 0), (1, 0), (1, 1), (2, 0), (2, 1), (2, 2); the next wrap reaches row 3,
// so the position is put back and 1 is returned.
int advance_matrix_position(MatrixWalk* w, bool fill) {
    WalkMove move(*w);
    move.along_row();
    move.down_column();
    // With fill the walk ends (the position stays) at a location of one
    // element, at the wrap of a location of one row or one column, and
    // where a walk without a location leaves the matrix.
    const int a = move.a, b = move.b;
    if (fill && ((a == 1 && b == 1) || ((a == 1 || b == 1) && move.wrapped) ||
                 (a == 0 && b == 0 && (move.r == move.nr || move.c == move.nc)))) {
        move.r = move.r0;
        move.c = move.c0;
    }
    w->row = move.r;
    w->column = move.c;
    // The end is recognised solely by an unchanged position, so every branch that has nowhere to
    // go must leave row and column as they were.
    return (move.r == move.r0 && move.c == move.c0) ? 1 : 0;
}

// Takes 0-based indices and reports them 1-based. Returns 0 if the element may be specified and 1
// after a message.
int check_matrix_entry_location(const MODELREC* m, const char* name, int length, int32_t type,
                                int row, int column, int rows, int columns) {
    // Comes first because a walk can run past an edge, and the pattern rules below don't test the
    // size.
    if (row < 0 || column < 0 || row >= rows || column >= columns) {
        host_emit_message(msg::kCatalogue, msg::kElementOutsideMatrix, m->display_name_length,
                          m->display_name, length, name, row + 1, column + 1);
        return 1;
    }
    if (type == COSAN_IDE || type == COSAN_ZID) {
        host_emit_message(msg::kCatalogue, msg::kElementFixedByType, m->display_name_length,
                          m->display_name, length, name, row + 1, column + 1);
        return 1;
    }
    // Stays empty when the element fits, so types without a case accept every element inside the
    // matrix.
    std::string_view rule;
    switch (type) {
        case COSAN_DIA:
            if (row != column) rule = "diagonal";
            break;
        case COSAN_ZDI:
            // The same offset as at the start of the walk: with 3 rows and 5 columns only column =
            // row + 2 is allowed.
            if (column != row + columns - rows) rule = "diagonal submatrix";
            break;
        case COSAN_LOW:
        case COSAN_SYM:
            // For a symmetric matrix too, only the lower half may be written: (0, 1) is refused
            // and (1, 0) accepted.
            if (row < column) rule = "lower triangular";
            break;
        case COSAN_UPP:
            if (column < row) rule = "upper triangular";
            break;
        case MATTYPE_OFFDIAG:
            if (row == column) rule = "off-diagonal";
            break;
        default:
            break;
    }
    if (rule.empty()) return 0;
    host_emit_message(msg::kCatalogue, msg::kElementOutsidePattern, m->display_name_length,
                      m->display_name, length, name, row + 1, column + 1, rule);
    return 1;
}

// The counts must cover all statements parsed through this object together. Names and values are
// sized by the parameter count, as they run parallel to the parameter entries. The cursors copy
// the array pointers, so the arrays must be declared before them in the class.
MatrixEntryArrays::MatrixEntryArrays(int32_t parm_count, int32_t fixed_count, int site)
    : parm_entries_(model_zeroed<PARMENTRY>(parm_count, site)),
      fixed_entries_(model_zeroed<FIXEDENTRY>(fixed_count, site)),
      names_(model_zeroed<NAMEREF>(parm_count, site)),
      values_(model_zeroed<double>(parm_count, site)),
      parm_at_(parm_entries_),
      fixed_at_(fixed_entries_),
      name_at_(names_),
      value_at_(values_) {}

// Parses one statement into the next unused part of the shared arrays. A null node gives an empty
// block and counts as success. On failure the cursors don't move.
bool MatrixEntryArrays::parse_next(const MODELREC* model, const STMTNODE* node, int32_t type,
                                   int rows, int columns, SPARSEBLOCK* block, NAMEREF** names,
                                   double** values) {
    *block = SPARSEBLOCK{nullptr, 0, 0, parm_at_, fixed_at_};
    // Handed out before the cursors advance, so they point at the first name and value of this
    // statement. They are set even if it turns out to have none.
    if (names != nullptr) *names = name_at_;
    if (values != nullptr) *values = value_at_;
    if (node != nullptr && parse_matrix_entries(model, node, type, rows, columns, block, parm_at_,
                                                fixed_at_, name_at_, value_at_) != 0)
        return false;
    // Moves by what was stored, not by what was counted. After 3 parameters and 1 fixed value, the
    // next block starts 3 and 1 elements further on.
    parm_at_ += block->parm_count;
    fixed_at_ += block->fixed_count;
    name_at_ += block->parm_count;
    value_at_ += block->parm_count;
    // An empty list gets a null pointer instead of one to the place where the next statement will
    // store its entries.
    if (block->parm_count == 0) block->parm_entries = nullptr;
    if (block->fixed_count == 0) block->fixed_entries = nullptr;
    return true;
}

}  // namespace pelox::languages
