// Implied moments of all variables, split into observed and latent blocks.
#include "evaluate/all_variable_moments.h"

#include <new>

#include "evaluate/model_forms_eval.h"
#include "languages/cosan_language.h"
#include "packed_index.h"
#include "pelox_codes.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_index;
using pelox::packed_size;
using pelox::core::work_memory;

// Gives an empty string for a null or unnamed reference, so a variable without a name still takes
// its place in the name lists and later names keep their index.
std::string name_text(const NAMEREF* ref) {
    if (ref == nullptr || ref->name == nullptr || ref->length <= 0) return {};
    std::string s(ref->name, static_cast<size_t>(ref->length));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Evaluates the model once into one buffer, then copies the elements out by form position. An
// error return here comes before anything is written to out.
int32_t split_all_variable_moments(const MODELREC& model, const double* parameter_values,
                                   AllVariableMoments& out) {
    FORMSIZES s{};
    if (!form_sizes(model.internal_form, model.form_record, &s)) return EVAL_NOT_EVALUABLE;
    const int u = s.n_endo, m = s.n_exo, n = u + m;
    const bool means = model.mean_structure != 0;
    // Work memory may refuse this buffer; the bad_alloc is caught in compute_all_variable_moments.
    AllVariableMoments::Block moments(moments_buffer_size(n, true), 0.0, work_memory());
    MOMENTDERIV md{};
    md.has_means = means;
    md.moments = moments.data();
    md.parameter_vector = const_cast<double*>(parameter_values);
    MODELREC* mp = const_cast<MODELREC*>(&model);
    const int32_t rc =
        evaluate_model_form(kModelOwnForm, nullptr, md, mp, false, REQ_MODEL_DEFAULT);
    if (rc != EVAL_OK) return rc;
    // These two forms have to return before the cast to RAMFORM below, since their form_record is
    // of another type. The latent count stays 0 and the cross and latent blocks stay empty.
    if (model.internal_form == FORM_PATTERN || model.internal_form == FORM_COSAN) {
        // Every variable of the pattern and COSAN forms is observed.
        const NAMEREF* names = model.internal_form == FORM_PATTERN
                                   ? static_cast<const PATTERNFORM*>(model.form_record)->variables
                                   : static_cast<const COSANSPEC*>(model.form_record)->names;
        out.observed_count = n;
        out.observed_cov.assign(moments.begin(), moments.begin() + packed_size(n));
        if (means) out.means.assign(md.means, md.means + n);
        if (names != nullptr)
            for (int i = 0; i < n; ++i) out.observed_names.push_back(name_text(&names[i]));
        return EVAL_OK;
    }
    const auto* f = static_cast<const RAMFORM*>(model.form_record);
    // Form positions in the reported order: endogenous variables in their
    // natural order (a recursive form keeps them in path order), observed first.
    auto endo_pos = [&](int i) {
        // With endo_order {2, 0, 1}, natural variable 0 is found at form position 2.
        return f->recursive && f->endo_order != nullptr ? f->endo_order[i] : i;
    };
    const int a = f->n_endo_obs, b = f->n_exo_obs;
    // Both lists hold form positions, with exogenous ones offset by u. For u = 3, a = 2, m = 2, b
    // = 1 in natural order, observed is {0, 1, 3} and latent is {2, 4}.
    std::vector<int> observed, latent;
    for (int i = 0; i < a; ++i) observed.push_back(endo_pos(i));
    for (int k = 0; k < b; ++k) observed.push_back(u + k);
    for (int i = a; i < u; ++i) latent.push_back(endo_pos(i));
    for (int k = b; k < m; ++k) latent.push_back(u + k);
    // The buffer holds three blocks in a row: packed endogenous, m rows of u cross-covariances,
    // packed exogenous. For u = 3 and m = 2 they start at 0, 6 and 12.
    const double* endo = moments.data();
    const double* cross = endo + packed_size(u);
    const double* exo = cross + static_cast<size_t>(m) * u;
    // Covariance of two form positions.
    auto cov = [&](int x, int y) {
        if (x < u && y < u) return endo[packed_index(x, y)];
        if (x >= u && y >= u) {
            const int i = x - u, j = y - u;
            return exo[packed_index(i, j)];
        }
        // The exogenous variable selects the row whichever argument it is, so the two may come in
        // either order: with u = 3, cov(4, 1) and cov(1, 4) both read cross[4].
        return x >= u ? cross[static_cast<size_t>(x - u) * u + y]
                      : cross[static_cast<size_t>(y - u) * u + x];
    };
    const int d = static_cast<int>(observed.size()), l = static_cast<int>(latent.size());
    out.observed_count = d;
    out.latent_count = l;
    // Appending row by row over the lower triangle is what produces the packed layout, so the loop
    // order must not change.
    for (int i = 0; i < d; ++i)
        for (int j = 0; j <= i; ++j) out.observed_cov.push_back(cov(observed[i], observed[j]));
    for (int k = 0; k < l; ++k)
        for (int j = 0; j < d; ++j) out.cross_cov.push_back(cov(latent[k], observed[j]));
    for (int i = 0; i < l; ++i)
        for (int j = 0; j <= i; ++j) out.latent_cov.push_back(cov(latent[i], latent[j]));
    // The means are indexed by form position like the covariances, so the same two lists serve,
    // observed first.
    if (means) {
        for (int x : observed) out.means.push_back(md.means[x]);
        for (int x : latent) out.means.push_back(md.means[x]);
    }
    // Without variable_refs both name lists stay empty while the counts are set, so a reader has
    // to check a list's size before indexing it.
    if (f->variable_refs != nullptr) {
        for (int x : observed) out.observed_names.push_back(name_text(f->variable_refs[x]));
        for (int x : latent) out.latent_names.push_back(name_text(f->variable_refs[x]));
    }
    return EVAL_OK;
}

}  // namespace

int32_t compute_all_variable_moments(const MODELREC& model, const double* parameter_values,
                                     AllVariableMoments& out) try {
    // The blocks are filled by appending, so whatever a reused out still holds has to go first.
    out = AllVariableMoments{};
    return split_all_variable_moments(model, parameter_values, out);
} catch (const std::bad_alloc&) {
    return EVAL_NO_MEMORY;
}

}  // namespace pelox::evaluate
