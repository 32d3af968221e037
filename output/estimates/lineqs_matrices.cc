// The matrix form of a LINEQS model (PRIMAT): the intercept vector Alpha
// and the mean vector Nu (with a mean structure), the coefficients among
// the dependent variables (Beta) and of the exogenous variables and error
// terms (Gamma), and the variances and covariances of the exogenous
// variables and error terms (Phi).  Coefficients written with a minus show
// the effect the model uses.
#include <new>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "languages/lineqs_language.h"
#include "output/estimates/estimate_matrix.h"
#include "output/estimates/lineqs_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/matrix_print_job.h"
#include "output/estimates/vector_table.h"

using pelox::evaluate::STDSOLEVAL;
using namespace pelox::languages;

namespace pelox::output {

namespace {

// Labels carry each variable's index in the model's numbering: dependent
// variables 0 .. nE-1, then the exogenous variables and the error terms.
std::vector<MatrixLabel> labels_of(const NAMEREF* names, int32_t n, int32_t first_index) {
    std::vector<MatrixLabel> labels;
    for (int32_t i = 0; i < n; ++i) labels.push_back(matrix_label(names[i], first_index + i));
    return labels;
}

void print_vector(MODELREC* m, const SPARSEBLOCK& block, const NAMEREF* names, int32_t n,
                  int32_t kind, int32_t footnote_count, ResultsPhase phase) {
    VectorTableInput in;
    in.kind = kind;
    in.phase = phase;
    in.footnote_count = footnote_count;
    print_vector_table(m, block, {},
                       n > 0 ? std::vector<NAMEREF>(names, names + n) : std::vector<NAMEREF>(), in);
}

void print_lineqs_matrices_of(MODELREC* m, LINEQSSPEC* s, ResultsPhase phase, STDSOLEVAL* ev) {
    const ListSettings st = list_settings(m, phase, true);
    const int32_t ne = s->nobs_endo + s->nlat_endo;
    const int32_t u = lineqs_non_error_count(s);
    const std::vector<MatrixLabel> endo = labels_of(s->endo_vars, ne, 0);
    const std::vector<MatrixLabel> exo = labels_of(s->exo_vars, s->nexo, ne);
    if (m->mean_structure != 0 && phase != RESULTS_STANDARDIZED) {
        print_vector(m, s->blocks[LINEQS_BLOCK_INTERCEPT], s->endo_vars, ne, VECTOR_LINEQS_ALPHA,
                     s->ndef_intercept, phase);
        print_vector(m, s->blocks[LINEQS_BLOCK_MEAN], s->exo_vars, s->nexo, VECTOR_LINEQS_NU,
                     s->ndef_mean, phase);
    }
    EstimateMatrixSpec beta("LINEQSBeta", msg::kBetaLabel, msg::kSquareType, false);
    beta.use_signs = true;
    EstimateMatrixSpec gamma("LINEQSGamma", msg::kGammaLabel, msg::kRectangularType, false);
    gamma.use_signs = true;
    gamma.split = u;
    EstimateMatrixSpec phi("LINEQSPhi", msg::kPhiLabel, msg::kSymmetricType, true);
    phi.split = u;
    phi.added_count = s->ndef_var + s->ndef_cov;
    const std::vector<PARMENTRY> none;
    print_estimate_matrix(m, st, s->blocks[LINEQS_BLOCK_DEPENDENT], none, endo, endo, beta, ev);
    print_estimate_matrix(m, st, s->blocks[LINEQS_BLOCK_EXOGENOUS], none, endo, exo, gamma, ev);
    print_estimate_matrix(m, st, s->blocks[LINEQS_BLOCK_COVARIANCE], none, exo, exo, phi, ev);
}

}  // namespace

void print_lineqs_matrices(MODELREC* m, LINEQSSPEC* s, ResultsPhase phase, STDSOLEVAL* ev) {
    if (m == nullptr || s == nullptr) return;
    try {
        print_lineqs_matrices_of(m, s, phase, ev);
    } catch (const std::bad_alloc&) {
        // The matrices not yet printed are left out.
        note_matrices_left_out(*m);
    }
}

}  // namespace pelox::output
