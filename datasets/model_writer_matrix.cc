// The rows of one matrix's entries under one _TYPE_ word: parameter
// entries first, then fixed entries, each with explicit positions (a list
// in storage order is numbered (1,1), (2,1), (2,2), (3,1) ... when
// symmetric, (1,1), (2,1), (3,1) ... otherwise); and the MSTRUCT block,
// which is nothing but two such matrices.
#include "datasets/model_dataset_writer.h"
#include "host/missing_values.h"
#include "languages/mstruct_language.h"
#include "packed_index.h"
#include "pelox_codes.h"

using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STD_PATH;

namespace pelox::datasets {

namespace {

// Positions (from 1) of entry k.
void position(int32_t k, int32_t row, int32_t column, bool sequential, bool symmetric, int32_t* i,
              int32_t* j) {
    if (!sequential) {
        *i = row + 1;
        *j = column + 1;
        return;
    }
    if (!symmetric) {
        *i = k + 1;
        *j = 1;
        return;
    }
    // The row whose stretch of the packed lower triangle holds k.
    int32_t r = 0;
    while (pelox::packed_size(r + 1) <= k) ++r;
    *i = r + 1;
    *j = static_cast<int32_t>(k - pelox::packed_size(r)) + 1;
}

int rule_of(int kind) {
    if (kind == MDLMAT_VECTOR) return MDLSTD_ZERO;
    if (kind == MDLMAT_NONE) return MDLSTD_NONE;
    return MDLSTD_S;
}

}  // namespace

const char* mdl_matrix_kind_name(int kind) {
    switch (kind) {
        case MDLMAT_NONE:
            return "none";
        case MDLMAT_VECTOR:
            return "vector";
        case MDLMAT_GENERAL:
            return "general";
        case MDLMAT_SYMMETRIC:
            return "symmetric";
        default:
            return "unknown";
    }
}

void write_mdl_matrix_entries(MdlWriter& w, const char* word, const SPARSEBLOCK& block,
                              bool symmetric, int kind, const int32_t* row_variables,
                              const int32_t* column_variables) {
    const int32_t std_kind = kind == MDLMAT_SYMMETRIC ? STD_COVARIANCE : STD_PATH;
    // A list whose first entry is marked holds its entries in storage order.
    auto put = [&](int32_t k, int32_t row, int32_t column, bool sequential, const NAMEREF& parm,
                   double fixed) {
        int32_t i = 0, j = 0;
        position(k, row, column, sequential, symmetric, &i, &j);
        const MdlStdItem item{std_kind, row_variables != nullptr ? row_variables[i - 1] : i - 1,
                              column_variables != nullptr ? column_variables[j - 1] : j - 1};
        w.numbered_row(word, parm, fixed, i, kind == MDLMAT_VECTOR ? 1 : j, rule_of(kind), item);
    };
    const bool parm_sequential = block.parm_count > 0 && block.parm_entries[0].row == kNotSet;
    for (int32_t k = 0; k < block.parm_count; ++k) {
        const PARMENTRY& e = block.parm_entries[k];
        put(k, e.row, e.column, parm_sequential, NAMEREF{nullptr, 0, e.parm}, missing_value());
    }
    const bool fixed_sequential = block.fixed_count > 0 && block.fixed_entries[0].row == kNotSet;
    for (int32_t k = 0; k < block.fixed_count; ++k) {
        const FIXEDENTRY& e = block.fixed_entries[k];
        put(k, e.row, e.column, fixed_sequential, NAMEREF{nullptr, 0, PARM_FIXED}, e.value);
    }
}

// The MSTRUCT block of the model data set: the variables, then the entries
// of the covariance matrix and of the mean vector ("COVMAT" and "MEANVEC"
// when the statements gave them, "ADCOVMAT" and "AMEANVEC" when they were
// set up by default).
void write_mdl_mstruct(MdlWriter& w) {
    const auto* s = static_cast<const MSTRUCTSPEC*>(w.model->language_record);
    w.type_row("MSTRUCT");
    for (int32_t k = 0; k < s->p; ++k) w.variable_row("VAR", s->variables[k], k + 1, nullptr);
    write_mdl_matrix_entries(w, s->cov_given ? "COVMAT" : "ADCOVMAT", s->cov, true,
                             MDLMAT_SYMMETRIC, nullptr, nullptr);
    write_mdl_matrix_entries(w, s->mean_given ? "MEANVEC" : "AMEANVEC", s->mean, false,
                             MDLMAT_VECTOR, nullptr, nullptr);
}

}  // namespace pelox::datasets
