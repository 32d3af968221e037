// The tables of a LISMOD model: its Variables table in the model set-up
// phase, the measurement matrices of the y side and of the x side (Nu,
// Lambda, Theta), and the structural matrices (Alpha, Beta, Gamma, Psi,
// Kappa, Phi), each with its estimates; an empty or unstandardized matrix
// or vector is shown as one centred line.
#include <new>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "host/message_numbers.h"
#include "languages/lismod_language.h"
#include "languages/lismod_numbering.h"
#include "model_forms.h"
#include "output/estimates/estimate_matrix.h"
#include "output/estimates/language_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/matrix_print_job.h"
#include "output/estimates/variables_table.h"
#include "output/estimates/vector_table.h"

using pelox::evaluate::STDSOLEVAL;
using namespace pelox::languages;
using pelox::core::host_make_message_text;
using pelox::core::send_output;

namespace pelox::output {

namespace {

// How one matrix is printed.
struct MatrixShape {
    const char* name;  // output base name
    int label;
    int type_text;
    bool symmetric;
    bool with_added;  // the matrix has default entries
};

constexpr MatrixShape kShapes[LISMOD_MATRIX_COUNT] = {
    {"LISMODLambdaX", msg::kLismodLambdaXLabel, msg::kRectangularType, false, false},
    {"LISMODLambdaY", msg::kLismodLambdaYLabel, msg::kRectangularType, false, false},
    {"LISMODGamma", msg::kLismodGammaLabel, msg::kRectangularType, false, false},
    {"LISMODBeta", msg::kLismodBetaLabel, msg::kSquareType, false, false},
    {"LISMODThetaX", msg::kLismodThetaXLabel, msg::kSymmetricType, true, true},
    {"LISMODThetaY", msg::kLismodThetaYLabel, msg::kSymmetricType, true, true},
    {"LISMODPsi", msg::kLismodPsiLabel, msg::kSymmetricType, true, true},
    {"LISMODPhi", msg::kLismodPhiLabel, msg::kSymmetricType, true, true},
    {nullptr, 0, 0, false, true},
    {nullptr, 0, 0, false, true},
    {nullptr, 0, 0, false, true},
    {nullptr, 0, 0, false, true},
};

// The four variable sets with the index of each variable in the model's
// numbering (dependent variables first, in the order y, x, eta; then the
// independent ones), which the standardized solution reads.
struct LismodLabels {
    std::vector<MatrixLabel> y, x, eta, xi;
};

LismodLabels variable_labels(const MODELREC& m, const LISMODSPEC& s) {
    const LismodNumbers n = lismod_variable_numbers(m, s);
    LismodLabels l;
    for (int32_t i = 0; i < s.ny; ++i) l.y.push_back(matrix_label(s.y[i], n.y[i]));
    for (int32_t i = 0; i < s.nx; ++i) l.x.push_back(matrix_label(s.x[i], n.x[i]));
    for (int32_t k = 0; k < s.neta; ++k) l.eta.push_back(matrix_label(s.eta[k], n.eta[k]));
    for (int32_t k = 0; k < s.nxi; ++k) l.xi.push_back(matrix_label(s.xi[k], n.xi[k]));
    return l;
}

std::vector<PARMENTRY> added_entries(const LISMODSPEC& s, int k) {
    if (s.default_entries[k] == nullptr) return {};
    return std::vector<PARMENTRY>(s.default_entries[k], s.default_entries[k] + s.default_counts[k]);
}

int entry_count(const LISMODSPEC& s, int k, bool with_added) {
    const SPARSEBLOCK& b = s.blocks[k];
    return b.parm_count + b.fixed_count + (with_added ? s.default_counts[k] : 0);
}

void write_note(PROCSTATE* ps, int number, int k) {
    if (ps->output_manager == nullptr) return;
    const char* name = lismod_matrix_name(k);
    HOSTTEXT* t = host_make_message_text(msg::kCatalogue, number, std::string(name));
    if (t == nullptr) return;
    OUTATTR a[] = {out_attr_text(OUTATTR_TEXT, t), out_attr_int(OUTATTR_OPTION_280, 1),
                   out_attr_int(OUTATTR_OPTION_371, 1), out_attr_char(OUTATTR_JUSTIFY, 'c')};
    send_output(ps->output_manager, OUT_WRITE_TEXT, 4, a);
}

// One of the eight matrices: a note line when it has no entry, else the
// matrix with its estimates.
void print_matrix(MODELREC* m, const LISMODSPEC& s, int k, const std::vector<MatrixLabel>& rows,
                  const std::vector<MatrixLabel>& columns, ResultsPhase phase, STDSOLEVAL* ev) {
    const MatrixShape& shape = kShapes[k];
    const ListSettings st = list_settings(m, phase, true);
    if (entry_count(s, k, shape.with_added) == 0) {
        write_note(st.ps,
                   phase == RESULTS_STANDARDIZED ? msg::kTextEmptyMatrixStandardized
                                                 : msg::kTextEmptyMatrix,
                   k);
        return;
    }
    const std::vector<PARMENTRY> added = added_entries(s, k);
    EstimateMatrixSpec spec(shape.name, shape.label, shape.type_text, shape.symmetric);
    spec.added_count = static_cast<int32_t>(added.size());
    try {
        print_estimate_matrix(m, st, s.blocks[k], added, rows, columns, spec, ev);
    } catch (const std::bad_alloc&) {
        // A matrix that does not fit in memory is left out; the others follow.
    }
}

// One of the four vectors (mean structure only): a note line in the
// standardized phase or when it has no entry, else its table.
void print_vector(MODELREC* m, const LISMODSPEC& s, int k, int32_t kind, const NAMEREF* names,
                  int32_t count, ResultsPhase phase) {
    if (m->mean_structure == 0 || s.excluded[k]) return;
    PROCSTATE* ps = current_procstate();
    if (phase == RESULTS_STANDARDIZED) {
        write_note(ps, msg::kTextVectorNotStandardized, k);
        return;
    }
    if (entry_count(s, k, true) == 0) {
        write_note(ps, msg::kTextEmptyVector, k);
        return;
    }
    VectorTableInput in;
    in.kind = kind;
    in.phase = phase;
    in.footnote_count = s.default_counts[k];
    print_vector_table(m, s.blocks[k], added_entries(s, k),
                       std::vector<NAMEREF>(names, names + count), in);
}

// The y side (side 0: y, eta, NuY, LambdaY, ThetaY) or the x side (side 1:
// x, xi, NuX, LambdaX, ThetaX).
void print_lismod_measurement_matrices(MODELREC* m, const LISMODSPEC& s, const LismodLabels& l,
                                       int side, ResultsPhase phase, STDSOLEVAL* ev) {
    const bool y = side == 0;
    const int nu = y ? LISMOD_NUY : LISMOD_NUX;
    const int lambda = y ? LISMOD_LAMBDAY : LISMOD_LAMBDAX;
    const int theta = y ? LISMOD_THETAY : LISMOD_THETAX;
    const bool identical = y ? s.eta_is_y != 0 : s.xi_is_x != 0;
    const std::vector<MatrixLabel>& manifest = y ? l.y : l.x;
    const std::vector<MatrixLabel>& latent = y ? l.eta : l.xi;
    print_vector(m, s, nu, y ? VECTOR_LISMOD_NUY : VECTOR_LISMOD_NUX, y ? s.y : s.x,
                 y ? s.ny : s.nx, phase);
    if (!identical && !s.excluded[lambda]) print_matrix(m, s, lambda, manifest, latent, phase, ev);
    if (!s.excluded[theta]) print_matrix(m, s, theta, manifest, manifest, phase, ev);
}

void print_lismod_structural_matrices(MODELREC* m, const LISMODSPEC& s, const LismodLabels& l,
                                      ResultsPhase phase, STDSOLEVAL* ev) {
    print_vector(m, s, LISMOD_ALPHA, VECTOR_LISMOD_ALPHA, s.eta, s.neta, phase);
    if (!s.excluded[LISMOD_BETA]) print_matrix(m, s, LISMOD_BETA, l.eta, l.eta, phase, ev);
    if (!s.excluded[LISMOD_GAMMA]) print_matrix(m, s, LISMOD_GAMMA, l.eta, l.xi, phase, ev);
    if (!s.excluded[LISMOD_PSI]) print_matrix(m, s, LISMOD_PSI, l.eta, l.eta, phase, ev);
    print_vector(m, s, LISMOD_KAPPA, VECTOR_LISMOD_KAPPA, s.xi, s.nxi, phase);
    if (!s.excluded[LISMOD_PHI]) print_matrix(m, s, LISMOD_PHI, l.xi, l.xi, phase, ev);
}

}  // namespace

void print_lismod_tables(PROCSTATE* ps, MODELREC* m, ResultsPhase phase, STDSOLEVAL* ev) {
    auto* s = static_cast<LISMODSPEC*>(m->language_record);
    if (s == nullptr) return;
    if (phase == RESULTS_MODEL_SETUP)
        print_lismod_variables_table(ps, s->y, s->eta, s->x, s->xi, s->ny, s->neta, s->nx, s->nxi,
                                     m);
    const LismodLabels labels = variable_labels(*m, *s);
    if (s->ny > 0) print_lismod_measurement_matrices(m, *s, labels, 0, phase, ev);
    if (s->nx > 0) print_lismod_measurement_matrices(m, *s, labels, 1, phase, ev);
    if (s->neta > 0 || s->nxi > 0) print_lismod_structural_matrices(m, *s, labels, phase, ev);
}

}  // namespace pelox::output
