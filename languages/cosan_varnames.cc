// The VARNAMES statement of a COSAN model: column names of matrices, given
// as a list or taken from another matrix through a chain of references.
#include <vector>

#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/cosan_language.h"
#include "languages/cosan_support.h"
#include "languages/model_pool.h"

using namespace pelox::core;

namespace pelox::languages {

using namespace cosan;

namespace {

namespace vb = pelox::grammar::varnamesblock;

// Must stay negative and differ from kNotSet: marks of 0 and up are indices of the matrix referred
// to.
constexpr int32_t kNamed = -3;  // mark of a matrix that has its own names

// Accepts a null start, so a caller can pass the next pointer of the last statement unchecked.
STMTNODE* next_varnames(const MODELREC* m, STMTNODE* from) {
    STMTNODE* found = nullptr;
    if (from == nullptr || !find_statement_in_scope("VARNAMES", nullptr, from, &found, 2,
                                                    kModelGroupBoundaries, m->implicit))
        return nullptr;
    return found;
}

struct ListName {
    const char* text;
    int length;
};

ListName list_name(const STMTNODE* node, int slot, int index) {
    int length = 0;
    const char* text = host_get_list_name(&node->values[slot], index, &length);
    return ListName{text, trimmed_length(text, length)};
}

// Reads the items into the marks; returns false after an error message.
bool read_items(const MODELREC* m, COSANSPEC* s, const STMTNODE* node, std::vector<int32_t>& mark) {
    // The codes form one stream: code 2 is followed by the running end of the item's column names,
    // and any other code stands alone and takes the next name from the other-matrix list. Codes 2,
    // 3, 1, 2, 5 give item 0 names 0 to 2, item 1 a reference, and item 2 names 3 and 4.
    const OPTSLOT& matrices = node->values[vb::kMatrixNames];
    const OPTSLOT& codes_slot = node->values[vb::kCodes];
    const auto* codes = static_cast<const int32_t*>(codes_slot.extra);
    const int ncodes = codes != nullptr ? codes_slot.value.count : 0;
    const int items = matrices.extra != nullptr ? matrices.value.count : 0;
    int code_at = 0, names_at = 0, other_at = 0;
    for (int item = 0; item < items && code_at < ncodes; ++item) {
        const ListName name = list_name(node, vb::kMatrixNames, item);
        const int code = codes[code_at++];
        const int k = find_cosan_matrix(s, name.text, name.length);
        auto fail = [&](int message) {
            host_emit_message(msg::kCatalogue, message, m->display_name_length, m->display_name,
                              name.length, name.text);
            return false;
        };
        if (code == 2) {
            // If the stream ends early, the item counts as having an empty list.
            const int end = code_at < ncodes ? codes[code_at++] : names_at;
            if (k < 0) return fail(msg::kVarnamesUnknown);
            if (mark[k] != kNotSet) return fail(msg::kVarnamesTwice);
            COSANMATRIX& x = s->matrices[k];
            const int c = end - names_at;
            // An empty list leaves the matrix's names untouched, yet it is still marked as named
            // below.
            if (c > 0) {
                x.ncol_names = c;
                x.col_names = model_zeroed<NAMEREF>(c, kSite);
                for (int i = 0; i < c; ++i) {
                    const ListName n = list_name(node, vb::kColumnNames, names_at + i);
                    x.col_names[i] = NAMEREF{n.text, n.length, i};
                }
                // A wrong number of names only draws a message; the names are kept and reading
                // continues.
                if (c != x.ncols) {
                    host_emit_message(msg::kCatalogue, msg::kVarnamesLength, m->display_name_length,
                                      m->display_name, x.name_length, x.name);
                }
            }
            names_at = end;
            mark[k] = kNamed;
            continue;
        }
        const ListName other = list_name(node, vb::kOtherMatrices, other_at++);
        const int o = find_cosan_matrix(s, other.text, other.length);
        if (k < 0 || o < 0) return fail(msg::kVarnamesUnknown);
        if (mark[k] != kNotSet) return fail(msg::kVarnamesTwice);
        // Caught here to give self-reference its own message; longer circles are left to
        // resolve_chains.
        if (o == k) {
            host_emit_message(msg::kCatalogue, msg::kVarnamesSelf, m->display_name_length,
                              m->display_name, name.length, name.text, other.length, other.text);
            return false;
        }
        // Only the index is noted, because the other matrix may get its names from a later item.
        mark[k] = o;
    }
    return true;
}

// Follows each chain of references to a matrix with names of its own.
bool resolve_chains(const MODELREC* m, COSANSPEC* s, std::vector<int32_t>& mark) {
    for (int k = 0; k < s->nmat; ++k) {
        if (mark[k] < 0) continue;
        COSANMATRIX& x = s->matrices[k];
        int at = mark[k];
        int steps = 0;
        // The step limit ends walks into a circle that does not contain k. With A to B, B to C and
        // C to B, the walk from A never meets A again; it stops with an index in hand and is
        // reported as having no names.
        while (at >= 0 && at != k && steps <= s->nmat) {
            at = mark[at];
            ++steps;
        }
        int message = 0;
        if (at == k) {
            message = msg::kVarnamesCircular;
        } else if (at != kNamed) {
            message = msg::kVarnamesNoNames;
        }
        if (message != 0) {
            host_emit_message(msg::kCatalogue, message, m->display_name_length, m->display_name,
                              x.name_length, x.name);
            return false;
        }
        // Follow again to the named matrix.
        int named = mark[k];
        while (mark[named] >= 0) named = mark[named];
        // The array is shared, not copied, so editing the names of one matrix in place would
        // change them for all that refer to it.
        x.col_names = s->matrices[named].col_names;
        x.ncol_names = s->matrices[named].ncol_names;
        // Later chains that pass through k can now stop here.
        mark[k] = kNamed;
    }
    return true;
}

}  // namespace

// Needs the finished matrix table, as names are looked up in it and the marks are sized by nmat. A
// model without the statement is left unchanged, and a second statement stops the step.
void read_cosan_varnames(MODELREC* m, COSANSPEC* s) {
    PROCSTATE* ps = current_procstate();
    STMTNODE* node = next_varnames(m, m->statement->next);
    if (node == nullptr) return;
    if (next_varnames(m, node->next) != nullptr) {
        host_emit_message(msg::kCatalogue, msg::kSecondVarnames, m->display_name_length,
                          m->display_name);
        stop_with(ps, RC_SPECIFICATION);
    }
    std::vector<int32_t> mark(static_cast<size_t>(s->nmat), kNotSet);
    // Chains are followed only if all items were read, since after a failure the marks are
    // incomplete.
    if (!read_items(m, s, node, mark) || !resolve_chains(m, s, mark))
        raise_rc(ps, RC_SPECIFICATION);
    if (ps->rc > 999) stop_with(ps, ps->rc);
}

}  // namespace pelox::languages
