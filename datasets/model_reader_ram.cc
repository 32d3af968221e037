// The RAM reader of model data sets: the RAM variables of the RAMVAR rows
// and the entries of _A_, _P_ and _W_, each matrix place once (a second row
// of a place is refused, as a program refuses it).
#include <cstring>

#include "core/host/host_bindings.h"
#include "datasets/model_dataset_reader.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/model_pool.h"
#include "languages/ram_language.h"

using namespace pelox::languages;
using pelox::core::host_emit_message;

namespace pelox::datasets {

namespace {

constexpr int32_t kSite = 2404;
constexpr int32_t kNoNumber = kMdlBlankField;

// The words of the entry rows, each with its RAM matrix code.
constexpr MdlWord kWords[] = {
    {"_A_", RAM_CODE_A, false},   {"_P_", RAM_CODE_P, false},   {"_W_", RAM_CODE_W, false},
    {"ADD_P_", RAM_CODE_P, true}, {"ADD_W_", RAM_CODE_W, true},
};

// One entry row while it is being checked. The row pointer refers into the vector of rows read by
// read_ram_rows, so that vector must outlive the nodes and must not be resized. Both numbers stay
// kNoNumber until mdl_row_position fills them.
struct Node {
    const MdlRow* row;
    int32_t code;
    const char* word;
    int row_number = kNoNumber;
    int column_number = kNoNumber;
};

// Step 4 of the reading: every node's numbers; false after the messages.
bool check_numbers(const std::vector<Node>& nodes, const MODELREC* m, int nvar) {
    // The loop doesn't stop at the first bad node, so one run reports the bad numbers of all
    // nodes.
    bool ok = true;
    const int l = m->display_name_length;
    const char* t = m->display_name;
    for (const Node& n : nodes) {
        const int wl = static_cast<int>(std::strlen(n.word));
        // Blank is tested before the range, so a blank field gets the missing-number message
        // rather than the outside-range one. With nvar 0 any number given is outside.
        if (n.row_number == kNoNumber) {
            host_emit_message(msg::kCatalogue, msg::kNumberMissing, l, t, 6, "_VAR1_", wl, n.word);
            ok = false;
        } else if (n.row_number < 1 || n.row_number > nvar) {
            host_emit_message(msg::kCatalogue, msg::kRowOutside, l, t, n.row_number, 3,
                              ram_matrix_label(n.code), nvar);
            ok = false;
        }
        // A _W_ entry needs no column. One other than 1 gets a message but leaves ok unchanged,
        // and the entry is later stored in column 1: a _VAR2_ of 3 is reported, then kept as 1.
        if (ram_is_w(n.code)) {
            if (n.column_number != kNoNumber && n.column_number != 1)
                host_emit_message(msg::kCatalogue, msg::kVectorColumn, l, t, n.column_number, wl,
                                  n.word);
            continue;
        }
        if (n.column_number == kNoNumber) {
            host_emit_message(msg::kCatalogue, msg::kNumberMissing, l, t, 6, "_VAR2_", wl, n.word);
            ok = false;
        } else if (n.column_number < 1 || n.column_number > nvar) {
            host_emit_message(msg::kCatalogue, msg::kColumnOutside, l, t, n.column_number, 3,
                              ram_matrix_label(n.code), nvar);
            ok = false;
        }
    }
    return ok;
}

// False after the message for a fixed entry without a value. The matrix is chosen by code, not by
// word, so an ADD_P_ row is reported as _P_.
bool check_value(const Node& n, const MODELREC* m) {
    if (!mdl_fixed_without_value(*n.row)) return true;
    const int l = m->display_name_length;
    const char* t = m->display_name;
    if (ram_is_a(n.code))
        host_emit_message(msg::kCatalogue, msg::kAWithoutValue, l, t, 3, "_A_", n.row_number);
    else if (ram_is_w(n.code))
        host_emit_message(msg::kCatalogue, msg::kWWithoutValue, l, t, 3, "_W_", n.row_number);
    else
        host_emit_message(msg::kCatalogue, msg::kPWithoutValue, l, t, 3, "_P_", n.row_number,
                          n.column_number);
    return false;
}

}  // namespace

MdlReadResult read_ram_rows(MDLREADER* reader, MODELREC* m, bool added) {
    const std::vector<MdlRow> rows = read_model_rows(reader);
    std::vector<std::string> names;
    if (!read_name_list(rows, "RAMVAR", m, &names)) return MDLREAD_SPECIFICATION_ERROR;

    std::vector<Node> nodes;
    bool fields_ok = true;
    for (const MdlRow& row : rows) {
        const MdlWord* w = mdl_word_of(row, kWords, added);
        if (w == nullptr) continue;
        Node n{&row, w->kind, w->word};
        // The call stands left of && so that it still runs after an earlier failure; the other
        // order would skip the remaining fields.
        fields_ok = mdl_row_position(row.var1, "_VAR1_", &n.row_number) && fields_ok;
        fields_ok = mdl_row_position(row.var2, "_VAR2_", &n.column_number) && fields_ok;
        fields_ok = mdl_valid_name(row.name, "_NAME_") && fields_ok;
        nodes.push_back(n);
    }
    if (!fields_ok) return MDLREAD_SPECIFICATION_ERROR;

    auto* s = model_zeroed<RAMSPEC>(1, kSite);
    // The record is attached before the checks below, so a refusal from here on leaves it on the
    // model, possibly partly filled.
    m->language_record = s;
    const int nvar = static_cast<int>(names.size());
    s->nvar = nvar;
    s->names = model_zeroed<NAMEREF>(nvar, kSite);
    for (int k = 0; k < nvar; ++k)
        s->names[k] = mdl_pool_name(names[static_cast<size_t>(k)], k + 1);
    s->names_p = s->names;
    // Must come before the filling loop, which uses the numbers less 1 as subscripts into
    // s->names.
    if (!check_numbers(nodes, m, nvar)) return MDLREAD_ROW_INCOMPLETE;

    const int n = static_cast<int>(nodes.size());
    if (n > 0) {
        s->codes = model_zeroed<int32_t>(n, kSite);
        // One allocation holds both halves: with n = 3, rows takes places 0 to 2 and cols 3 to 5.
        // The row and column names below are laid out the same way.
        s->rows = model_zeroed<int32_t>(2 * static_cast<int64_t>(n), kSite);
        s->cols = s->rows + n;
        s->parms = model_zeroed<NAMEREF>(n, kSite);
        s->values = model_zeroed<double>(n, kSite);
        s->rownames = model_zeroed<NAMEREF>(2 * static_cast<int64_t>(n), kSite);
        s->colnames = s->rownames + n;
    }
    // The row of each entry, for the message of a repeated place.
    std::vector<const MdlRow*> rows_of_entries;
    for (const Node& node : nodes) {
        // Only _A_ refuses its diagonal; a _P_ entry at (2, 2) goes on.
        if (ram_is_a(node.code) && node.row_number == node.column_number) {
            host_emit_message(msg::kCatalogue, msg::kAToItself, m->display_name_length,
                              m->display_name, node.row_number, 3, "_A_");
            return MDLREAD_ROW_REFUSED;
        }
        if (!check_value(node, m)) return MDLREAD_ROW_REFUSED;
        // The search covers just the nentry entries stored so far, so an entry is never compared
        // with itself.
        if (int earlier = 0;
            find_earlier_ram_entry(node.row_number, node.column_number, node.code, s->rows, s->cols,
                                   s->nentry, s->codes, &earlier)) {
            mdl_repeated_place(*rows_of_entries[static_cast<size_t>(earlier)], *node.row, m);
            return MDLREAD_SPECIFICATION_ERROR;
        }
        const int at = s->nentry++;
        // Pushed once for each stored entry, which keeps this vector's subscripts equal to those
        // of the record's arrays; the repeated-place message relies on that.
        rows_of_entries.push_back(node.row);
        const NAMEREF& row_name = s->names[node.row_number - 1];
        s->codes[at] = node.code;
        s->rows[at] = node.row_number;
        s->cols[at] = ram_is_w(node.code) ? 1 : node.column_number;
        s->values[at] = node.row->estim;
        s->parms[at] = mdl_parameter_reference(*node.row);
        // The name is taken from the variable list, but with index 0 instead of the variable's own
        // number.
        s->rownames[at] = NAMEREF{row_name.name, row_name.length, 0};
        if (ram_is_w(node.code)) {
            s->colnames[at] = NAMEREF{nullptr, 0, 0};
        } else {
            const NAMEREF& c = s->names[node.column_number - 1];
            s->colnames[at] = NAMEREF{c.name, c.length, 0};
        }
    }
    return MDLREAD_READ;
}

}  // namespace pelox::datasets
