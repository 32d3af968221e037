// The LISMOD reader of model data sets: the y, x, eta and xi lists, then
// the elements of the twelve matrices, each element once (a later row of
// the same place replaces an earlier one; a symmetric matrix's (i, j) and
// (j, i) are one place).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/host_bindings.h"
#include "datasets/model_dataset_reader.h"
#include "languages/lismod_language.h"
#include "languages/matrix_statement.h"
#include "languages/model_pool.h"

namespace {

constexpr int32_t kSite = 2414;

enum LismodReaderMessage : int {
    kMsgBetaDiagonal = 2398,
    kMsgEmptyMatrix = 2399,
    kMsgRowOutside = 2405,
    kMsgColumnOutside = 2406,
    kMsgElementWithoutValue = 2446,
};

struct MatrixWords {
    const char* word;
    const char* added;  // null: none
};

// In matrix order.
constexpr MatrixWords kWords[LISMOD_MATRIX_COUNT] = {
    {"LAMBDAX", nullptr},   {"LAMBDAY", nullptr},   {"GAMMA", nullptr},    {"BETA", nullptr},
    {"THETAX", "ADTHETAX"}, {"THETAY", "ADTHETAY"}, {"PSI", "ADDPSI"},     {"PHI", "ADDPHI"},
    {"NUX", "ADDNUX"},      {"NUY", "ADDNUY"},      {"ALPHA", "ADDALPHA"}, {"KAPPA", "ADDKAPPA"},
};

struct Shape {
    int rows;
    int columns;
    bool symmetric;
    bool vector;
    bool no_diagonal;
};

void outside(const MODELREC* m, int number, int value, const char* word, int bound) {
    const int wl = static_cast<int>(std::strlen(word));
    if (bound == 0)
        host_emit_message(352, kMsgEmptyMatrix, m->display_name_length, m->display_name, wl, word);
    else
        host_emit_message(352, number, m->display_name_length, m->display_name, value, wl, word,
                          bound);
}

// The elements of one matrix.  Returns 0, 1 after the messages of rows
// that hold no integer (or no name), or 2 after the message of the first
// element in error.
int read_elements(const std::vector<MdlRow>& rows, const MatrixWords& words, bool added,
                  const Shape& shape, const MODELREC* m, std::vector<MdlElement>* out) {
    bool integers_ok = true;
    const char* word = words.word;
    const int wl = static_cast<int>(std::strlen(word));
    for (const MdlRow& row : rows) {
        const bool plain = mdl_type_is(row, words.word);
        if (!plain && !(added && words.added != nullptr && mdl_type_is(row, words.added))) continue;
        int i = 0, j = 1;
        if (!mdl_row_integer(row.var1, "_VAR1_", &i)) {
            integers_ok = false;
            continue;
        }
        if (!shape.vector && !mdl_row_integer(row.var2, "_VAR2_", &j)) {
            integers_ok = false;
            continue;
        }
        if (!mdl_valid_name(row.name, "_NAME_")) {
            integers_ok = false;
            continue;
        }
        // A diagonal element of a matrix without one is refused before its
        // place is checked.
        if (shape.no_diagonal && i == j) {
            host_emit_message(352, kMsgBetaDiagonal, m->display_name_length, m->display_name, i, j,
                              wl, word);
            return 2;
        }
        if (!shape.vector && (j < 1 || j > shape.columns)) {
            outside(m, kMsgColumnOutside, j, word, shape.columns);
            return 2;
        }
        if (i < 1 || i > shape.rows) {
            outside(m, kMsgRowOutside, i, word, shape.rows);
            return 2;
        }
        if (shape.vector) {
            mdl_vector_column_warning(row, word, wl, m);
            j = 1;
        }
        if (mdl_fixed_without_value(row)) {
            host_emit_message(352, kMsgElementWithoutValue, m->display_name_length, m->display_name,
                              wl, word);
            return 2;
        }
        // A symmetric matrix keeps its elements in the lower triangle.
        MdlElement e{&row, i - 1, j - 1};
        if (shape.symmetric && e.j > e.i) std::swap(e.i, e.j);
        mdl_place_element(out, e, false);
    }
    return integers_ok ? 0 : 1;
}

}  // namespace

int read_lismod_rows(MDLREADER* reader, MODELREC* m, bool added) {
    const std::vector<MdlRow> rows = read_model_rows(reader);
    auto* s = model_zeroed<LISMODSPEC>(1, kSite);
    m->language_record = s;
    static const char* const kLists[4] = {"YVAR", "XVAR", "ETAVAR", "XIVAR"};
    constexpr int32_t kStates[4] = {-6, -6, -7, -3};
    std::vector<std::string> lists[4];
    bool lists_ok = true;
    for (int k = 0; k < 4; ++k)
        lists_ok = read_name_list(rows, kLists[k], m, &lists[k]) && lists_ok;
    if (!lists_ok) return MDLREAD_SPECIFICATION_ERROR;
    const int total =
        static_cast<int>(lists[0].size() + lists[1].size() + lists[2].size() + lists[3].size());
    NAMEREF* block = total > 0 ? model_zeroed<NAMEREF>(total, kSite) : nullptr;
    NAMEREF* starts[4] = {};
    NAMEREF* at = block;
    for (int k = 0; k < 4; ++k) {
        starts[k] = lists[k].empty() ? nullptr : at;
        for (const std::string& name : lists[k]) *at++ = mdl_pool_name(name, kStates[k]);
    }
    s->ny = static_cast<int32_t>(lists[0].size());
    s->nx = static_cast<int32_t>(lists[1].size());
    s->neta = static_cast<int32_t>(lists[2].size());
    s->nxi = static_cast<int32_t>(lists[3].size());
    s->y = starts[0];
    s->x = starts[1];
    s->eta = starts[2];
    s->xi = starts[3];

    std::vector<MdlElement> elements[LISMOD_MATRIX_COUNT];
    for (int k = 0; k < LISMOD_MATRIX_COUNT; ++k) {
        const int32_t type = lismod_matrix_type(k);
        const bool vector = k >= kLismodCovarianceMatrices;
        int matrix_rows = 0, matrix_columns = 0;
        lismod_matrix_order(*s, k, &matrix_rows, &matrix_columns);
        const Shape shape{matrix_rows, matrix_columns, type == COSAN_SYM, vector,
                          type == MATTYPE_OFFDIAG};
        if (read_elements(rows, kWords[k], added, shape, m, &elements[k]) != 0)
            return MDLREAD_SPECIFICATION_ERROR;
        if (elements[k].empty()) continue;
        s->given[k] = 1;
        ++s->matrix_count;
    }

    SPARSEBLOCK* blocks[LISMOD_MATRIX_COUNT];
    for (int k = 0; k < LISMOD_MATRIX_COUNT; ++k) blocks[k] = &s->blocks[k];
    mdl_fill_blocks(elements, blocks, LISMOD_MATRIX_COUNT, kSite, &s->parms, &s->values);
    return 0;
}
