// The LISMOD reader of model data sets: the y, x, eta and xi lists, then
// the elements of the twelve matrices, each element once (a second row of
// a place is refused; a symmetric matrix's (i, j) and (j, i) are one
// place).
#include <string>
#include <vector>

#include "datasets/model_dataset_reader.h"
#include "languages/lismod_language.h"
#include "languages/matrix_statement.h"
#include "languages/model_pool.h"

using namespace pelox::languages;

namespace pelox::datasets {

namespace {

constexpr int32_t kSite = 2414;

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

}  // namespace

MdlReadResult read_lismod_rows(MDLREADER* reader, MODELREC* m, bool added) {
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
        // A symmetric matrix keeps its elements in the lower triangle; the
        // messages name the matrix's word also for an added row.
        const bool symmetric = type == COSAN_SYM;
        const MdlMatrixRows matrix{.word = kWords[k].word,
                                   .added_word = kWords[k].added,
                                   .rows = matrix_rows,
                                   .columns = matrix_columns,
                                   .vector = vector,
                                   .symmetric = symmetric,
                                   .lower_triangle = symmetric,
                                   .no_diagonal = type == MATTYPE_OFFDIAG,
                                   .own_word = false};
        if (mdl_read_elements(rows, matrix, added, m, &elements[k]) != MDLELEMENTS_READ)
            return MDLREAD_SPECIFICATION_ERROR;
        if (elements[k].empty()) continue;
        s->given[k] = 1;
        ++s->matrix_count;
    }

    SPARSEBLOCK* blocks[LISMOD_MATRIX_COUNT];
    for (int k = 0; k < LISMOD_MATRIX_COUNT; ++k) blocks[k] = &s->blocks[k];
    mdl_fill_blocks(elements, blocks, LISMOD_MATRIX_COUNT, kSite, &s->parms, &s->values);
    return MDLREAD_READ;
}

}  // namespace pelox::datasets
