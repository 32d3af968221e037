// The matrix form of a LINEQS model (PRIMAT): the intercept vector Alpha
// and the mean vector Nu (with a mean structure), the coefficients among
// the dependent variables (Beta) and of the exogenous variables and error
// terms (Gamma), and the variances and covariances of the exogenous
// variables and error terms (Phi).  Coefficients written with a minus show
// the effect the model uses.
#include <string>
#include <vector>

#include "core/host_bindings.h"
#include "languages/lineqs_language.h"
#include "output/estimates/lineqs_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/matrix_print_job.h"
#include "output/estimates/vector_table.h"

namespace {

constexpr int kBetaLabel = 4980;
constexpr int kGammaLabel = 4981;
constexpr int kPhiLabel = 4982;
constexpr int kSquareType = 5165;
constexpr int kRectangularType = 5166;
constexpr int kSymmetricType = 5168;

struct MatrixSpec {
    const char* base;
    int label;
    bool symmetric;
    bool use_signs;
    int32_t split;
    int32_t added_count;
    int type_text;
};

// Labels carry each variable's index in the model's numbering: dependent
// variables 0 .. nE-1, then the exogenous variables and the error terms.
std::vector<MatrixLabel> labels_of(const NAMEREF* names, int32_t n, int32_t first_index) {
    std::vector<MatrixLabel> labels;
    for (int32_t i = 0; i < n; ++i) labels.push_back(matrix_label(names[i], first_index + i));
    return labels;
}

void print_matrix(MODELREC* m, const ListSettings& st, const SPARSEBLOCK& block,
                  const std::vector<MatrixLabel>& rows, const std::vector<MatrixLabel>& columns,
                  const MatrixSpec& spec, STDSOLEVAL* ev) {
    MATPRINTJOB job;
    job.rows = static_cast<int32_t>(rows.size());
    job.columns = static_cast<int32_t>(columns.size());
    job.packed = spec.symmetric;
    job.no_statistics = !st.statistics;
    job.limits_wanted = st.limits;
    const std::vector<PARMENTRY> none;
    alloc_matrix_print_job(st.ps, block, none, &job);
    MatrixFillInput in;
    in.use_signs = spec.use_signs;
    in.split = spec.split;
    in.z = st.z;
    in.evaluator = st.phase == LIST_PHASE_STANDARDIZED ? ev : nullptr;
    in.std_kind = spec.symmetric ? STD_COVARIANCE : STD_PATH;
    fill_matrix_print_job(st.ps, block, none, rows, columns, in, &job);
    MatrixLook look;
    look.name = list_table_name(spec.base, st.phase);
    look.label = spec.label;
    look.added_count = spec.added_count;
    look.show_names = st.print_parm;
    look.no_added_note = st.phase != LIST_PHASE_INIT;
    look.type_text = spec.type_text;
    look.shape = spec.symmetric ? "sf" : "rf";
    emit_matrix_output(st.ps, m, job, rows, columns, look);
}

void print_vector(MODELREC* m, const SPARSEBLOCK& block, const NAMEREF* names, int32_t n,
                  int32_t kind, int32_t footnote_count, int phase) {
    VectorTableInput in;
    in.kind = kind;
    in.phase = phase;
    in.footnote_count = footnote_count;
    print_vector_table(m, block, {},
                       n > 0 ? std::vector<NAMEREF>(names, names + n) : std::vector<NAMEREF>(), in);
}

}  // namespace

void print_lineqs_matrices(MODELREC* m, LINEQSSPEC* s, int phase, STDSOLEVAL* ev) {
    if (m == nullptr || s == nullptr) return;
    const ListSettings st = list_settings(m, phase, true);
    const int32_t ne = s->nobs_endo + s->nlat_endo;
    const int32_t u = lineqs_non_error_count(s);
    const std::vector<MatrixLabel> endo = labels_of(s->endo_vars, ne, 0);
    const std::vector<MatrixLabel> exo = labels_of(s->exo_vars, s->nexo, ne);
    if (m->mean_structure != 0 && phase != LIST_PHASE_STANDARDIZED) {
        print_vector(m, s->blocks[LINEQS_BLOCK_INTERCEPT], s->endo_vars, ne, VECTOR_LINEQS_ALPHA,
                     s->ndef_intercept, phase);
        print_vector(m, s->blocks[LINEQS_BLOCK_MEAN], s->exo_vars, s->nexo, VECTOR_LINEQS_NU,
                     s->ndef_mean, phase);
    }
    const MatrixSpec beta{"LINEQSBeta", kBetaLabel, false, true, kNoSplit, 0, kSquareType};
    const MatrixSpec gamma{"LINEQSGamma", kGammaLabel, false, true, u, 0, kRectangularType};
    const MatrixSpec phi{"LINEQSPhi",   kPhiLabel, true, false, u, s->ndef_var + s->ndef_cov,
                         kSymmetricType};
    print_matrix(m, st, s->blocks[LINEQS_BLOCK_DEPENDENT], endo, endo, beta, ev);
    print_matrix(m, st, s->blocks[LINEQS_BLOCK_EXOGENOUS], endo, exo, gamma, ev);
    print_matrix(m, st, s->blocks[LINEQS_BLOCK_COVARIANCE], exo, exo, phi, ev);
}
