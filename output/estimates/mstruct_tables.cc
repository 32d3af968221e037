// The tables of an MSTRUCT model: its Variables table in the model set-up
// phase, its mean vector _MEAN_ (with a mean structure) and its covariance
// matrix _COV_ with the estimates of every phase.
#include <vector>

#include "host/message_numbers.h"
#include "languages/mstruct_language.h"
#include "output/estimates/estimate_matrix.h"
#include "output/estimates/language_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/matrix_print_job.h"
#include "output/estimates/variables_table.h"
#include "output/estimates/vector_table.h"

using pelox::evaluate::STDSOLEVAL;

namespace pelox::output {

namespace {

void print_mstruct_covariance(MODELREC* m, const MSTRUCTSPEC& spec, ResultsPhase phase,
                              STDSOLEVAL* ev) {
    const ListSettings s = list_settings(m, phase, true);
    std::vector<MatrixLabel> labels;
    for (int32_t k = 0; k < spec.p; ++k) labels.push_back(matrix_label(spec.variables[k], k));
    const EstimateMatrixSpec matrix("MSTRUCTCov", msg::kMstructCovarianceLabel, msg::kSymmetricType,
                                    true);
    print_estimate_matrix(m, s, spec.cov, {}, labels, labels, matrix, ev);
}

}  // namespace

void print_mstruct_tables(PROCSTATE* ps, MODELREC* m, ResultsPhase phase, STDSOLEVAL* ev) {
    auto* spec = static_cast<MSTRUCTSPEC*>(m->language_record);
    if (spec == nullptr) return;
    if (phase == RESULTS_MODEL_SETUP)
        print_variable_list_table(ps, spec->variables, spec->p, m, LANG_MSTRUCT);
    if (m->mean_structure != 0 && phase != RESULTS_STANDARDIZED) {
        VectorTableInput in;
        in.kind = VECTOR_MSTRUCT_MEAN;
        in.phase = phase;
        in.mean_matrix_given = spec->mean_given != 0;
        print_vector_table(m, spec->mean, {},
                           std::vector<NAMEREF>(spec->variables, spec->variables + spec->p), in);
    }
    print_mstruct_covariance(m, *spec, phase, ev);
}

}  // namespace pelox::output
