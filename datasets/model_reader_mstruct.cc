// The MSTRUCT reader of model data sets: the variables of the VAR rows and
// the elements of the covariance matrix (COVMAT, added ADCOVMAT) and of the
// mean vector (MEANVEC, added AMEANVEC), each element once.
#include "datasets/model_dataset_reader.h"
#include "host/message_numbers.h"
#include "languages/model_pool.h"
#include "languages/mstruct_language.h"

using pelox::languages::model_zeroed;

namespace pelox::datasets {

namespace {

constexpr int32_t kSite = 2412;

}  // namespace

MdlReadResult read_mstruct_rows(MDLREADER* reader, MODELREC* m, bool added) {
    const std::vector<MdlRow> rows = read_model_rows(reader);
    auto* s = model_zeroed<MSTRUCTSPEC>(1, kSite);
    m->language_record = s;
    std::vector<std::string> names;
    if (!read_name_list(rows, "VAR", m, &names)) return MDLREAD_SPECIFICATION_ERROR;
    if (names.empty()) {
        mdl_message(msg::kInmodelNoVarRows, m);
        return MDLREAD_SPECIFICATION_ERROR;
    }
    const int p = static_cast<int>(names.size());
    s->p = p;
    s->variables = model_zeroed<NAMEREF>(p, kSite);
    for (int k = 0; k < p; ++k) s->variables[k] = mdl_pool_name(names[static_cast<size_t>(k)], -1);

    // A covariance place is (i, j) or (j, i), kept as its row gives it.
    const MdlMatrixRows matrices[2] = {
        {.word = "COVMAT",
         .added_word = "ADCOVMAT",
         .rows = p,
         .columns = p,
         .symmetric = true,
         .own_word = true},
        {.word = "MEANVEC",
         .added_word = "AMEANVEC",
         .rows = p,
         .columns = 1,
         .vector = true,
         .own_word = true},
    };
    std::vector<MdlElement> elements[2];
    for (int k = 0; k < 2; ++k) {
        if (mdl_read_elements(rows, matrices[k], added, m, &elements[k]) != MDLELEMENTS_READ)
            return MDLREAD_SPECIFICATION_ERROR;
    }
    s->cov_given = elements[0].empty() ? 0 : 1;
    s->mean_given = elements[1].empty() ? 0 : 1;
    s->matrix_count = s->cov_given + s->mean_given;

    SPARSEBLOCK* blocks[2] = {&s->cov, &s->mean};
    mdl_fill_blocks(elements, blocks, 2, kSite, &s->parms, &s->values);
    return MDLREAD_READ;
}

}  // namespace pelox::datasets
