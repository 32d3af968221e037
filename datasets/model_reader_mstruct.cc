// The MSTRUCT reader of model data sets: the variables of the VAR rows and
// the elements of the covariance matrix (COVMAT, added ADCOVMAT) and of the
// mean vector (MEANVEC, added AMEANVEC), each element once.
#include <cstring>

#include "core/host_bindings.h"
#include "datasets/model_dataset_reader.h"
#include "languages/model_pool.h"
#include "languages/mstruct_language.h"

namespace {

constexpr int32_t kSite = 2412;

enum MstructReaderMessage : int {
    kMsgRowOutside = 2405,
    kMsgColumnOutside = 2406,
    kMsgNoVariables = 2419,
    kMsgElementWithoutValue = 2446,
};

struct MatrixWords {
    const char* word;
    const char* added;
    bool symmetric;  // else a vector
};

// The elements of one matrix, each place once with its last row (a
// symmetric matrix's (i, j) and (j, i) are one place).  Returns 0, 1 after
// the messages of rows that hold no integer (the caller stops the step
// with 2000) or 2 after the message of the first element in error.
int read_elements(const std::vector<MdlRow>& rows, const MatrixWords& words, bool added, int p,
                  const MODELREC* m, std::vector<MdlElement>* out) {
    bool integers_ok = true;
    for (const MdlRow& row : rows) {
        const bool plain = mdl_type_is(row, words.word);
        if (!plain && !(added && mdl_type_is(row, words.added))) continue;
        const char* word = plain ? words.word : words.added;
        const int wl = static_cast<int>(std::strlen(word));
        int i = 0, j = 1;
        if (!mdl_row_integer(row.var1, "_VAR1_", &i)) {
            integers_ok = false;
            continue;
        }
        if (words.symmetric && !mdl_row_integer(row.var2, "_VAR2_", &j)) {
            integers_ok = false;
            continue;
        }
        if (!mdl_valid_name(row.name, "_NAME_")) {
            integers_ok = false;
            continue;
        }
        if (words.symmetric && (j < 1 || j > p)) {
            host_emit_message(352, kMsgColumnOutside, m->display_name_length, m->display_name, j,
                              wl, word, p);
            return 2;
        }
        if (i < 1 || i > p) {
            host_emit_message(352, kMsgRowOutside, m->display_name_length, m->display_name, i, wl,
                              word, p);
            return 2;
        }
        if (!words.symmetric) {
            mdl_vector_column_warning(row, word, wl, m);
            j = 1;
        }
        if (mdl_fixed_without_value(row)) {
            host_emit_message(352, kMsgElementWithoutValue, m->display_name_length, m->display_name,
                              wl, word);
            return 2;
        }
        mdl_place_element(out, MdlElement{&row, i - 1, j - 1}, words.symmetric);
    }
    return integers_ok ? 0 : 1;
}

}  // namespace

int read_mstruct_rows(MDLREADER* reader, MODELREC* m, bool added) {
    const std::vector<MdlRow> rows = read_model_rows(reader);
    auto* s = model_zeroed<MSTRUCTSPEC>(1, kSite);
    m->language_record = s;
    std::vector<std::string> names;
    if (!read_name_list(rows, "VAR", m, &names)) return MDLREAD_SPECIFICATION_ERROR;
    if (names.empty()) {
        mdl_message(kMsgNoVariables, m);
        return MDLREAD_SPECIFICATION_ERROR;
    }
    const int p = static_cast<int>(names.size());
    s->p = p;
    s->variables = model_zeroed<NAMEREF>(p, kSite);
    for (int k = 0; k < p; ++k) s->variables[k] = mdl_pool_name(names[static_cast<size_t>(k)], -1);

    const MatrixWords matrices[2] = {{"COVMAT", "ADCOVMAT", true}, {"MEANVEC", "AMEANVEC", false}};
    std::vector<MdlElement> elements[2];
    for (int k = 0; k < 2; ++k) {
        const int rc = read_elements(rows, matrices[k], added, p, m, &elements[k]);
        if (rc != 0) return MDLREAD_SPECIFICATION_ERROR;
    }
    s->cov_given = elements[0].empty() ? 0 : 1;
    s->mean_given = elements[1].empty() ? 0 : 1;
    s->matrix_count = s->cov_given + s->mean_given;

    SPARSEBLOCK* blocks[2] = {&s->cov, &s->mean};
    mdl_fill_blocks(elements, blocks, 2, kSite, &s->parms, &s->values);
    return 0;
}
