// The RAM block of the model data set: the RAM variables in their order
// with their roles, the user's entries of _A_, _P_ and _W_ in list order,
// then the added _P_ and _W_ entries.
#include "datasets/model_dataset_format.h"
#include "datasets/model_dataset_writer.h"
#include "languages/ram_language.h"

using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STD_PATH;
using pelox::languages::ram_is_a;
using pelox::languages::ram_is_p;
using pelox::languages::ram_is_w;

namespace pelox::datasets {

namespace {

// The role word of the variable at RAM position `position` (from 1).
const char* role_of(const RAMSPEC* s, int32_t position) {
    // The index in endo and exo is compared with the RAM position itself, counted from 1. Each
    // list holds its manifest variables first, so with nendo_obs = 2 a match at k = 2 is a latent
    // variable.
    for (int32_t k = 0; k < s->nendo_obs + s->nendo_lat; ++k)
        if (s->endo[k].index == position)
            return k < s->nendo_obs ? kRoleDependentManifest : kRoleDependentLatent;
    for (int32_t k = 0; k < s->nexo_obs + s->nexo_lat; ++k)
        if (s->exo[k].index == position)
            return k < s->nexo_obs ? kRoleIndependentManifest : kRoleIndependentLatent;
    // A variable in neither list gets no role word.
    return nullptr;
}

// The _A_ word is the same for given and added entries. A code of no known matrix gives null, and
// entries() drops it.
const char* type_word(int32_t code, bool added) {
    if (ram_is_w(code)) return added ? "ADD_W_" : "_W_";
    if (ram_is_p(code)) return added ? "ADD_P_" : "_P_";
    if (ram_is_a(code)) return "_A_";
    return nullptr;
}

// Parallel arrays of one entry list, borrowed from the RAMSPEC: element i of each describes the
// same entry. It is filled by position, so the order of the fields must match the initializers in
// write_mdl_ram().
struct RamList {
    const int32_t* codes;
    const int32_t* rows;
    const int32_t* cols;
    const NAMEREF* rownames;
    const NAMEREF* colnames;
    const NAMEREF* parms;
    const double* values;
    int32_t count;
};

void entries(MdlWriter& w, const RAMSPEC* s, const RamList& l, bool added) {
    const int32_t endogenous = s->nendo_obs + s->nendo_lat;
    for (int32_t i = 0; i < l.count; ++i) {
        const int32_t code = l.codes[i];
        const char* word = type_word(code, added);
        if (word == nullptr) continue;
        // Two numberings meet here: rows and cols are the positions written out, while the index
        // of the row name goes into the standardized item and has the endogenous variables below
        // `endogenous`.
        const int32_t row = l.rownames[i].index;
        if (ram_is_w(code)) {
            // _W_ is a vector, so the column is set to 1 and the list's own column is not read.
            w.numbered_row(word, l.parms[i], l.values[i], l.rows[i], 1, MDLSTD_ZERO, MdlStdItem{});
        } else if (ram_is_p(code)) {
            // Equal positions make a diagonal entry, whose row index then serves for both sides.
            // With 3 endogenous variables, a diagonal entry with row index 3 is an exogenous
            // variance and is 1 when standardized; with row index 2 it is computed.
            const bool variance = l.rows[i] == l.cols[i];
            w.numbered_row(word, l.parms[i], l.values[i], l.rows[i], l.cols[i],
                           variance && row >= endogenous ? MDLSTD_ONE : MDLSTD_S,
                           MdlStdItem{STD_COVARIANCE, row, variance ? row : l.colnames[i].index});
        } else {
            w.numbered_row(word, l.parms[i], l.values[i], l.rows[i], l.cols[i], MDLSTD_S,
                           MdlStdItem{STD_PATH, row, l.colnames[i].index});
        }
    }
}

}  // namespace

void write_mdl_ram(MdlWriter& w) {
    const auto* s = static_cast<const RAMSPEC*>(w.model->language_record);
    w.type_row("RAM");
    // names is indexed from 0, but both the row number and role_of() count from 1.
    for (int32_t k = 0; k < s->nvar; ++k)
        w.variable_row("RAMVAR", s->names[k], k + 1, role_of(s, k + 1));
    entries(w, s,
            RamList{s->codes, s->rows, s->cols, s->rownames, s->colnames, s->parms, s->values,
                    s->nentry},
            false);
    // The added entries pass through the same code; the flag changes only the row word.
    entries(w, s,
            RamList{s->def_codes, s->def_rows, s->def_cols, s->def_rownames, s->def_colnames,
                    s->def_parms, s->def_values, s->ndef},
            true);
}

}  // namespace pelox::datasets
