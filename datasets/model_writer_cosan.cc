// The COSAN block of the model data set: the model's variables, each
// matrix with its row and column names (in the model's order of matrices),
// the terms as MODEL rows, then the matrices' elements.  _MATNR_ numbers
// the matrices by their place in the model's matrix table, from 1.  Only
// what enters the model is written: a mean matrix of a model without a mean
// structure is no part of it.
#include "datasets/model_dataset_format.h"
#include "datasets/model_dataset_writer.h"
#include "host/missing_values.h"
#include "languages/cosan_language.h"
#include "languages/matrix_statement.h"

using pelox::languages::cosan_matrix_in_model;
using pelox::languages::COSAN_SYM;

namespace pelox::datasets {

namespace {

constexpr int32_t kNoMatrix = -10000;

void set_matrix_number(MdlWriter& w, double number) { w.cells->values[MDLCELL_MATNR] = number; }

void matrix_rows(MdlWriter& w, const COSANMATRIX& x, int32_t k) {
    const double number = static_cast<double>(k + 1);
    set_matrix_number(w, number);
    w.plain_row("MATRIX", x.name, x.name_length, x.nrows, x.ncols, static_cast<double>(x.type));
    const int32_t rows = x.nrow_names < x.nrows ? x.nrow_names : x.nrows;
    for (int32_t i = 0; i < rows && x.row_names != nullptr; ++i)
        w.plain_row("VAR", x.row_names[i].name, x.row_names[i].length, i + 1, 0, missing_value());
    const int32_t columns = x.ncol_names < x.ncols ? x.ncol_names : x.ncols;
    for (int32_t j = 0; j < columns && x.col_names != nullptr; ++j)
        w.plain_row("VAR", x.col_names[j].name, x.col_names[j].length, 0, j + 1, missing_value());
}

void term_rows(MdlWriter& w, const COSANSPEC& s, bool means) {
    for (int32_t t = 0; t < s.nterm; ++t) {
        const COSANTERM& term = s.terms[t];
        if (means) {
            set_matrix_number(w, term.mean_matrix >= 0 ? term.mean_matrix + 1.0 : 0.0);
            w.plain_row("MODEL", "MEAN", 4, t + 1, 1, 0.0);
        }
        for (int32_t f = 0; f < term.nfactor; ++f) {
            const int32_t k = term.factors[f];
            set_matrix_number(w, k >= 0 && k != kNoMatrix ? k + 1.0 : 0.0);
            w.plain_row("MODEL", "COV", 3, t + 1, f + 1, static_cast<double>(term.transforms[f]));
        }
    }
}

}  // namespace

void write_mdl_cosan(MdlWriter& w) {
    const auto* s = static_cast<const COSANSPEC*>(w.model->language_record);
    const bool means = w.model->mean_structure != 0;
    set_matrix_number(w, missing_value());
    w.type_row("COSAN");
    set_matrix_number(w, 0.0);
    for (int32_t k = 0; k < s->nvar; ++k) w.variable_row("VAR", s->names[k], k + 1, nullptr);
    for (int32_t i = 0; i < s->nmat; ++i) {
        const int32_t k = s->order != nullptr ? s->order[i] : i;
        if (cosan_matrix_in_model(*s, k, means)) matrix_rows(w, s->matrices[k], k);
    }
    term_rows(w, *s, means);
    for (int32_t k = 0; k < s->nmat; ++k) {
        const COSANMATRIX& x = s->matrices[k];
        if (!cosan_matrix_in_model(*s, k, means)) continue;
        set_matrix_number(w, k + 1.0);
        write_mdl_matrix_entries(w, "ESTIM", x.entries, x.type == COSAN_SYM, MDLMAT_NONE, nullptr,
                                 nullptr);
    }
    set_matrix_number(w, missing_value());
}

}  // namespace pelox::datasets
