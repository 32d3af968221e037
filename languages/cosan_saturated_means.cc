// The saturated means of a COSAN model fitted with a mean structure (FIML,
// robust estimation, MEANSTR) whose terms name no mean matrix: without them
// every mean would be fixed at zero.
#include <algorithm>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "languages/cosan_language.h"
#include "languages/cosan_support.h"
#include "languages/matrix_statement.h"
#include "languages/model_pool.h"

using pelox::core::host_emit_message;

namespace pelox::languages {

namespace {

constexpr char kMeanMatrixName[] = "_MEAN_";
constexpr int kMeanMatrixNameLength = 6;

// The mean vector: one free default parameter (an "_Add" name) per
// observed variable, no start value.
COSANMATRIX saturated_mean_matrix(int32_t nvar) {
    COSANMATRIX x{};
    x.name = kMeanMatrixName;
    x.name_length = kMeanMatrixNameLength;
    x.type = COSAN_MEANVEC;
    x.nrows = nvar;
    x.ncols = 1;
    x.entries.parm_count = nvar;
    x.entries.parm_entries = model_zeroed<PARMENTRY>(nvar, cosan::kSite);
    x.parm_names = model_zeroed<NAMEREF>(nvar, cosan::kSite);
    x.start_values = model_zeroed<double>(nvar, cosan::kSite);
    for (int32_t i = 0; i < nvar; ++i) {
        x.entries.parm_entries[i] = PARMENTRY{kNotSet, i, 0};
        x.parm_names[i] = NAMEREF{nullptr, 0, PARM_DEFAULT};
        x.start_values[i] = missing_value();
    }
    return x;
}

}  // namespace

void add_cosan_saturated_means(MODELREC* m, COSANSPEC* s) {
    if (s->nvar <= 0) return;
    // The terms may be shared with a referenced model: both arrays are the
    // model's own copies.
    auto* matrices = model_zeroed<COSANMATRIX>(s->nmat + 1, cosan::kSite);
    std::copy(s->matrices, s->matrices + s->nmat, matrices);
    matrices[s->nmat] = saturated_mean_matrix(s->nvar);
    auto* terms = model_zeroed<COSANTERM>(s->nterm + 1, cosan::kSite);
    std::copy(s->terms, s->terms + s->nterm, terms);
    COSANTERM& mean_term = terms[s->nterm];
    mean_term.no_central = 1;
    mean_term.nfactor = 0;
    mean_term.mean_matrix = s->nmat;
    s->matrices = matrices;
    s->terms = terms;
    s->nmat += 1;
    s->nterm += 1;
    s->saturated_means = 1;
    current_procstate()->default_parm_count += s->nvar;
    host_emit_message(msg::kCatalogue, msg::kSaturatedMeans, m->display_name_length,
                      m->display_name, kMeanMatrixNameLength, kMeanMatrixName, s->nvar);
}

}  // namespace pelox::languages
