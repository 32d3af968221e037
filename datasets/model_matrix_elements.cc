// What the matrix readers of model data sets (LISMOD, MSTRUCT, COSAN)
// share: the elements of a matrix each place once, the column warning of a
// vector row, and the element lists as sparse blocks.
#include <cmath>
#include <cstring>
#include <utility>

#include "core/host/host_bindings.h"
#include "datasets/model_dataset_reader.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/model_pool.h"

using pelox::core::host_emit_message;
using pelox::core::host_text_to_number;
using pelox::languages::model_zeroed;

namespace pelox::datasets {

namespace {

// A column number beyond this is shown as 0 in the warning.
constexpr double kLargestShown = 2147483647.0;

// Message `number` for a row or column number outside the matrix (of
// order `bound`), or 2399 for a matrix without rows or columns.
void outside(const MODELREC* m, int number, int value, const char* word, int bound) {
    const int wl = static_cast<int>(std::strlen(word));
    if (bound == 0)
        host_emit_message(msg::kCatalogue, msg::kEmptyMatrix, m->display_name_length,
                          m->display_name, wl, word);
    else
        host_emit_message(msg::kCatalogue, number, m->display_name_length, m->display_name, value,
                          wl, word, bound);
}

// The place of an element row whose fields were read: false after the
// message of an element the matrix refuses.
bool element_fits(const MdlMatrixRows& x, int i, int j, const char* word, const MODELREC* m) {
    const int wl = static_cast<int>(std::strlen(word));
    // A diagonal element of a matrix without one is refused before its
    // place is checked.
    if (x.no_diagonal && i == j) {
        host_emit_message(msg::kCatalogue, msg::kDiagonalRefused, m->display_name_length,
                          m->display_name, i, j, wl, word);
        return false;
    }
    // A vector skips the column check: its `j` stays at the caller's 1, and a stray `_VAR2_` only
    // brings a warning later.
    if (!x.vector && (j < 1 || j > x.columns)) {
        outside(m, msg::kColumnOutside, j, word, x.columns);
        return false;
    }
    // The row is checked after the column, so an element outside both gets the column message
    // alone: (4, 3) in a matrix of 3 rows and 2 columns is reported for column 3.
    if (i < 1 || i > x.rows) {
        outside(m, msg::kRowOutside, i, word, x.rows);
        return false;
    }
    return true;
}

}  // namespace

// Takes a plain int, so a value outside the enumeration still gets a text.
const char* mdl_elements_result_name(int result) {
    switch (result) {
        case MDLELEMENTS_READ:
            return "read";
        case MDLELEMENTS_BAD_FIELDS:
            return "bad fields";
        case MDLELEMENTS_REFUSED:
            return "element refused";
        default:
            return "unknown";
    }
}

// Appends the matching rows to `out` as zero-based elements. A row with bad fields is skipped and
// reading goes on, while a refused element ends it at once, leaving the earlier elements in `out`.
// The elements point into `rows`, which must outlive them unchanged.
MdlElementsResult mdl_read_elements(const std::vector<MdlRow>& rows, const MdlMatrixRows& x,
                                    bool added, const MODELREC* m, std::vector<MdlElement>* out) {
    bool fields_ok = true;
    for (const MdlRow& row : rows) {
        const bool plain = mdl_type_is(row, x.word);
        // Rows of the second type count only when the caller asks for them and the matrix has such
        // a type.
        if (!plain && !(added && x.added_word != nullptr && mdl_type_is(row, x.added_word)))
            continue;
        // The word used in messages: an added row goes under its own type only if `own_word` is
        // set.
        const char* word = plain || !x.own_word ? x.word : x.added_word;
        int i = 0, j = 1;
        // The tests stop at the first bad field. `_VAR2_` of a vector is not read here, so its
        // content cannot make the row fail.
        if (!mdl_row_integer(row.var1, "_VAR1_", &i) ||
            (!x.vector && !mdl_row_integer(row.var2, "_VAR2_", &j)) ||
            !mdl_valid_name(row.name, "_NAME_")) {
            fields_ok = false;
            continue;
        }
        if (!element_fits(x, i, j, word, m)) return MDLELEMENTS_REFUSED;
        const int wl = static_cast<int>(std::strlen(word));
        if (x.vector) {
            mdl_vector_column_warning(row, word, wl, m);
            j = 1;
        }
        if (mdl_fixed_without_value(row)) {
            host_emit_message(msg::kCatalogue, msg::kElementWithoutValue, m->display_name_length,
                              m->display_name, wl, word);
            return MDLELEMENTS_REFUSED;
        }
        MdlElement e{&row, i - 1, j - 1};
        // Swapped before placing, so that (1, 3) and (3, 1) both become zero-based (2, 0) and
        // count as the same place.
        if (x.lower_triangle && e.j > e.i) std::swap(e.i, e.j);
        if (!mdl_place_element(out, e, x.symmetric, m)) return MDLELEMENTS_REFUSED;
    }
    return fields_ok ? MDLELEMENTS_READ : MDLELEMENTS_BAD_FIELDS;
}

// With `both_ways`, (2, 5) and (5, 2) are one place, as in a symmetric matrix; the stored element
// keeps the orientation it came with.
bool mdl_place_element(std::vector<MdlElement>* list, const MdlElement& e, bool both_ways,
                       const MODELREC* m) {
    return mdl_place(
        list, e,
        [both_ways](const MdlElement& x, const MdlElement& y) {
            return (x.i == y.i && x.j == y.j) || (both_ways && x.i == y.j && x.j == y.i);
        },
        [](const MdlElement& x) { return x.row; }, m);
}

// Only warns: a blank, unreadable or missing column and a column of 1 pass silently, and the
// caller uses column 1 regardless.
void mdl_vector_column_warning(const MdlRow& row, const char* word, int word_length,
                               const MODELREC* m) {
    double number = 1.0;
    if (row.var2.empty() ||
        host_text_to_number(row.var2.data(), static_cast<int>(row.var2.size()), &number) != 0 ||
        is_missing(number) || number == 1.0)
        return;
    // The bound is tested before the cast, since converting a double beyond the int range is
    // undefined. 2.7 is shown as 2, 3e9 as 0.
    const int shown = std::fabs(number) < kLargestShown ? static_cast<int>(number) : 0;
    host_emit_message(msg::kCatalogue, msg::kVectorColumn, m->display_name_length, m->display_name,
                      shown, word_length, word);
}

// Counts first, then fills shared arrays in which each block owns a consecutive stretch. If the
// first list has two parameters and the second one, three entries are allocated and the second
// block starts at entry 2.
void mdl_fill_blocks(const std::vector<MdlElement>* lists, SPARSEBLOCK* const* blocks, int count,
                     int site, NAMEREF** names, double** values) {
    int parms = 0, fixed = 0;
    for (int k = 0; k < count; ++k)
        for (const MdlElement& e : lists[k]) (e.row->name.empty() ? fixed : parms) += 1;
    *names = model_zeroed<NAMEREF>(parms, site);
    *values = model_zeroed<double>(parms, site);
    auto* parm_entries = model_zeroed<PARMENTRY>(parms, site);
    auto* fixed_entries = model_zeroed<FIXEDENTRY>(fixed, site);
    int at_parm = 0, at_fixed = 0;
    for (int k = 0; k < count; ++k) {
        SPARSEBLOCK& b = *blocks[k];
        b = SPARSEBLOCK{nullptr, 0, 0, parm_entries + at_parm, fixed_entries + at_fixed};
        for (const MdlElement& e : lists[k]) {
            // An empty name marks a fixed value. This must stay the same test as in the counting
            // loop above, or the entries would overrun their arrays.
            if (e.row->name.empty()) {
                fixed_entries[at_fixed++] = FIXEDENTRY{e.i, e.j, e.row->estim};
                ++b.fixed_count;
            } else {
                (*names)[at_parm] = mdl_parameter_reference(*e.row);
                (*values)[at_parm] = e.row->estim;
                parm_entries[at_parm] = PARMENTRY{at_parm, e.i, e.j};
                ++at_parm;
                ++b.parm_count;
            }
        }
        // Without this, an empty block would point at the next block's first entry or past the end
        // of the array.
        if (b.parm_count == 0) b.parm_entries = nullptr;
        if (b.fixed_count == 0) b.fixed_entries = nullptr;
    }
}

}  // namespace pelox::datasets
