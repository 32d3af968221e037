// The MSTRUCT block of the model data set: the variables, then the entries
// of the covariance matrix and of the mean vector ("COVMAT" and "MEANVEC"
// when the statements gave them, "ADCOVMAT" and "AMEANVEC" when they were
// set up by default).
#include "datasets/model_dataset_writer.h"
#include "languages/mstruct_language.h"

void write_mdl_mstruct(MdlWriter& w) {
    const auto* s = static_cast<const MSTRUCTSPEC*>(w.model->language_record);
    w.type_row("MSTRUCT");
    for (int32_t k = 0; k < s->p; ++k) w.variable_row("VAR", s->variables[k], k + 1, nullptr);
    write_mdl_matrix_entries(w, s->cov_given ? "COVMAT" : "ADCOVMAT", s->cov, true,
                             MDLMAT_SYMMETRIC, nullptr, nullptr);
    write_mdl_matrix_entries(w, s->mean_given ? "MEANVEC" : "AMEANVEC", s->mean, false,
                             MDLMAT_VECTOR, nullptr, nullptr);
}
