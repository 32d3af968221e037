// The matrix form of a RAM model: the mean and intercept vector W (with a
// mean structure), the path matrix A and the covariance matrix P over all
// variables in their position order, each element with its estimate and
// statistics.
#include <new>
#include <string>
#include <vector>

#include "host/message_numbers.h"
#include "languages/ram_language.h"
#include "output/estimates/estimate_matrix.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/list_tables.h"
#include "output/estimates/matrix_print_job.h"
#include "output/estimates/vector_table.h"

using pelox::evaluate::STDSOLEVAL;
using namespace pelox::languages;

namespace pelox::output {

namespace {

// One matrix of the model as entries in position numbering (0-based).
struct RamBlock {
    std::vector<PARMENTRY> parms;
    std::vector<FIXEDENTRY> fixed;
    std::vector<PARMENTRY> added;

    SPARSEBLOCK view() {
        return SPARSEBLOCK{nullptr, static_cast<int32_t>(fixed.size()),
                           static_cast<int32_t>(parms.size()), parms.data(), fixed.data()};
    }
};

void collect(const RAMSPEC& s, bool (*in_matrix)(int32_t), RamBlock* b) {
    for (int32_t i = 0; i < s.nentry; ++i) {
        if (s.codes[i] == RAM_CODE_DROPPED || !in_matrix(s.codes[i])) continue;
        const NAMEREF& parm = s.parms[i];
        if (!entry_in_model(parm)) continue;
        const int32_t row = s.rows[i] - 1, column = s.cols[i] - 1;
        if (parm.index >= 0)
            b->parms.push_back(PARMENTRY{parm.index, row, column});
        else
            b->fixed.push_back(
                FIXEDENTRY{row, column, parm.index == PARM_UNIT ? 1.0 : s.values[i]});
    }
    for (int32_t i = 0; i < s.ndef; ++i) {
        if (!in_matrix(s.def_codes[i]) || s.def_parms[i].index < 0) continue;
        b->added.push_back(PARMENTRY{s.def_parms[i].index, s.def_rows[i] - 1, s.def_cols[i] - 1});
    }
}

bool is_a(int32_t code) { return code == RAM_CODE_A || code == RAM_CODE_A_NUMBER; }
bool is_p(int32_t code) { return ram_is_p(code); }

// The variables by position, each with its index in the model's numbering
// (what the standardized-solution evaluator reads), taken from the entries.
std::vector<MatrixLabel> position_labels(const RAMSPEC& s) {
    std::vector<MatrixLabel> labels(static_cast<size_t>(s.nvar));
    for (int32_t k = 0; k < s.nvar; ++k)
        labels[static_cast<size_t>(k)] = matrix_label(s.names[k], k);
    auto note = [&](int32_t position, const NAMEREF& name) {
        if (position >= 1 && position <= s.nvar)
            labels[static_cast<size_t>(position - 1)].index = name.index;
    };
    for (int32_t i = 0; i < s.nentry; ++i) {
        if (s.codes[i] == RAM_CODE_DROPPED) continue;
        note(s.rows[i], s.rownames[i]);
        if (!ram_is_w(s.codes[i])) note(s.cols[i], s.colnames[i]);
    }
    for (int32_t i = 0; i < s.ndef; ++i) {
        note(s.def_rows[i], s.def_rownames[i]);
        if (!ram_is_w(s.def_codes[i])) note(s.def_cols[i], s.def_colnames[i]);
    }
    return labels;
}

void print_matrix(MODELREC* m, const ListSettings& st, RamBlock& b,
                  const std::vector<MatrixLabel>& labels, bool symmetric, STDSOLEVAL* ev) {
    EstimateMatrixSpec spec(symmetric ? "RAMPMat" : "RAMAMat",
                            symmetric ? msg::kCovarianceMatrixLabel : msg::kPathMatrixLabel,
                            symmetric ? msg::kSymmetricType : msg::kSquareType, symmetric);
    spec.added_count = static_cast<int32_t>(b.added.size());
    print_estimate_matrix(m, st, b.view(), b.added, labels, labels, spec, ev);
}

void print_ram_matrices_of(MODELREC* model, RAMSPEC* s, ResultsPhase phase, STDSOLEVAL* ev) {
    const ListSettings st = list_settings(model, phase, true);
    const std::vector<MatrixLabel> labels = position_labels(*s);
    if (model->mean_structure != 0 && phase != RESULTS_STANDARDIZED) {
        RamBlock w;
        collect(*s, ram_is_w, &w);
        VectorTableInput in;
        in.kind = VECTOR_RAM_W;
        in.phase = phase;
        in.footnote_count = static_cast<int32_t>(w.added.size());
        // The record keeps the added means and intercepts apart from the
        // model's own entries, so they go in as the added list.
        print_vector_table(model, w.view(), w.added,
                           std::vector<NAMEREF>(s->names, s->names + s->nvar), in);
    }
    RamBlock a, p;
    collect(*s, is_a, &a);
    collect(*s, is_p, &p);
    print_matrix(model, st, a, labels, false, ev);
    print_matrix(model, st, p, labels, true, ev);
}

}  // namespace

void print_ram_matrices(MODELREC* model, RAMSPEC* s, ResultsPhase phase, STDSOLEVAL* ev) {
    if (model == nullptr || s == nullptr || s->nentry + s->ndef == 0) return;
    try {
        print_ram_matrices_of(model, s, phase, ev);
    } catch (const std::bad_alloc&) {
        // The matrices not yet printed are left out.
        note_matrices_left_out(*model);
    }
}

}  // namespace pelox::output
