// The LISMOD block of the model data set: the y, x, eta and xi lists (eta
// and xi only when they are lists of their own), then the twelve matrices
// with their added entries in the order NUY, LAMBDAY, THETAY, NUX, LAMBDAX,
// THETAX, ALPHA, KAPPA, BETA, GAMMA, PSI, PHI.  The standardized solution
// numbers the dependent variables first (y, x, eta), then the independent
// ones.
#include <vector>

#include "datasets/model_dataset_writer.h"
#include "languages/lismod_language.h"
#include "languages/lismod_numbering.h"
#include "languages/matrix_statement.h"

using namespace pelox::languages;

namespace pelox::datasets {

namespace {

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
    const LismodNumbers n = lismod_variable_numbers(*w.model, *s);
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

}  // namespace pelox::datasets
