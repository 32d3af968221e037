// The LISMOD block of the model data set: the y, x, eta and xi lists (eta
// and xi only when they are lists of their own), then the twelve matrices
// with their added entries in the order NUY, LAMBDAY, THETAY, NUX, LAMBDAX,
// THETAX, ALPHA, KAPPA, BETA, GAMMA, PSI, PHI.  The standardized solution
// numbers the dependent variables first (y, x, eta), then the independent
// ones.
#include <vector>

#include "datasets/model_dataset_writer.h"
#include "languages/lismod_language.h"
#include "languages/matrix_statement.h"
#include "model_forms.h"

namespace {

struct Numbers {
    std::vector<int32_t> y, x, eta, xi;
};

Numbers numbers_of(const MODELREC& m, const LISMODSPEC& s) {
    const auto* form =
        m.internal_form == FORM_RAM ? static_cast<const RAMFORM*>(m.form_record) : nullptr;
    const int32_t n_endo = form != nullptr ? form->n_endo : 0;
    const bool fx = s.xi_is_x != 0, fy = s.eta_is_y != 0;
    const bool eta_independent = s.form == LISMOD_FORM_Y_ETA;
    Numbers n;
    for (int32_t i = 0; i < s.ny; ++i) n.y.push_back(i);
    for (int32_t i = 0; i < s.nx; ++i) n.x.push_back(fx ? n_endo + i : s.ny + i);
    const int32_t first_eta = s.ny + (fx ? 0 : s.nx);
    for (int32_t k = 0; k < s.neta; ++k)
        n.eta.push_back(eta_independent ? n_endo + k : fy ? k : first_eta + k);
    for (int32_t k = 0; k < s.nxi; ++k) n.xi.push_back(n_endo + k);
    return n;
}

void names(MdlWriter& w, const char* word, const NAMEREF* list, int32_t count) {
    for (int32_t k = 0; k < count; ++k) w.variable_row(word, list[k], k + 1, nullptr);
}

struct MatrixRows {
    int32_t matrix;
    const char* word;
    const char* added;  // null: no added form
};

// The matrices in the order of the block.
constexpr MatrixRows kOrder[] = {
    {LISMOD_NUY, "NUY", "ADDNUY"},         {LISMOD_LAMBDAY, "LAMBDAY", nullptr},
    {LISMOD_THETAY, "THETAY", "ADTHETAY"}, {LISMOD_NUX, "NUX", "ADDNUX"},
    {LISMOD_LAMBDAX, "LAMBDAX", nullptr},  {LISMOD_THETAX, "THETAX", "ADTHETAX"},
    {LISMOD_ALPHA, "ALPHA", "ADDALPHA"},   {LISMOD_KAPPA, "KAPPA", "ADDKAPPA"},
    {LISMOD_BETA, "BETA", nullptr},        {LISMOD_GAMMA, "GAMMA", nullptr},
    {LISMOD_PSI, "PSI", "ADDPSI"},         {LISMOD_PHI, "PHI", "ADDPHI"},
};

}  // namespace

void write_mdl_lismod(MdlWriter& w) {
    const auto* s = static_cast<const LISMODSPEC*>(w.model->language_record);
    w.type_row("LISMOD");
    names(w, "YVAR", s->y, s->ny);
    names(w, "XVAR", s->x, s->nx);
    if (!s->eta_is_y) names(w, "ETAVAR", s->eta, s->neta);
    if (!s->xi_is_x) names(w, "XIVAR", s->xi, s->nxi);
    const Numbers n = numbers_of(*w.model, *s);
    // The row and column variables of each matrix, in matrix order.
    const std::vector<int32_t>* rows[LISMOD_MATRIX_COUNT] = {
        &n.x, &n.y, &n.eta, &n.eta, &n.x, &n.y, &n.eta, &n.xi, &n.x, &n.y, &n.eta, &n.xi};
    const std::vector<int32_t>* columns[LISMOD_MATRIX_COUNT] = {&n.xi,   &n.eta,  &n.xi,   &n.eta,
                                                                &n.x,    &n.y,    &n.eta,  &n.xi,
                                                                nullptr, nullptr, nullptr, nullptr};
    for (const MatrixRows& r : kOrder) {
        const int32_t k = r.matrix;
        const bool vector = k >= kLismodCovarianceMatrices;
        // Mean vectors enter the model only with a mean structure.
        if (s->excluded[k] || (vector && !w.model->mean_structure)) continue;
        const bool symmetric = lismod_matrix_type(k) == COSAN_SYM;
        const int kind = vector ? MDLMAT_VECTOR : symmetric ? MDLMAT_SYMMETRIC : MDLMAT_GENERAL;
        const int32_t* rv = rows[k]->data();
        const int32_t* cv = columns[k] != nullptr ? columns[k]->data() : nullptr;
        write_mdl_matrix_entries(w, r.word, s->blocks[k], symmetric, kind, rv, cv);
        if (r.added != nullptr && s->default_counts[k] > 0) {
            const SPARSEBLOCK added{nullptr, 0, s->default_counts[k], s->default_entries[k],
                                    nullptr};
            write_mdl_matrix_entries(w, r.added, added, symmetric, kind, rv, cv);
        }
    }
}
