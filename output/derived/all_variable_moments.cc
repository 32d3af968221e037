// Variables and implied covariances of all variables of a RAM form.
#include "output/derived/all_variable_moments.h"

#include "evaluate/model_forms_eval.h"
#include "languages/factor_language.h"
#include "languages/lismod_language.h"
#include "languages/path_language.h"
#include "moment_deriv.h"
#include "packed_index.h"
#include "pelox_codes.h"

using pelox::core::work_vector;
using pelox::core::WorkVector;
using pelox::evaluate::compute_ram_moments;
using pelox::languages::factor_spec;
using pelox::languages::LISMOD_FORM_Y_ETA;

namespace pelox::output {

namespace {

// Singular relative pivot for I - B when the implied moments are formed.
constexpr double kSingularity = 1e-12;

using pelox::packed_index;
using pelox::packed_size;

std::string trimmed_name(const NAMEREF& r) {
    std::string s(r.name != nullptr ? r.name : "", r.name != nullptr ? r.length : 0);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// LISMOD: the dependent y, x (unless the xi are the x) and eta (unless
// they are the y, or independent), then the independent xi (the x when
// they are the x) or, in the form of y on independent etas, the etas.
std::vector<ModelVariable> lismod_variables(const LISMODSPEC& s, const RAMFORM& f) {
    std::vector<ModelVariable> out;
    int32_t i = 0;
    auto dependent = [&](const NAMEREF& v, bool observed) {
        const int32_t pos = f.recursive && f.endo_order != nullptr ? f.endo_order[i] : i;
        out.push_back({trimmed_name(v), pos, observed});
        ++i;
    };
    for (int32_t k = 0; k < s.ny; ++k) dependent(s.y[k], true);
    if (!s.xi_is_x)
        for (int32_t k = 0; k < s.nx; ++k) dependent(s.x[k], true);
    const bool etas_independent = s.form == LISMOD_FORM_Y_ETA;
    if (!s.eta_is_y && !etas_independent)
        for (int32_t k = 0; k < s.neta; ++k) dependent(s.eta[k], false);
    const NAMEREF* independents = etas_independent ? s.eta : s.xi;
    const int32_t n = etas_independent ? s.neta : s.nxi;
    for (int32_t k = 0; k < n && k < f.n_exo; ++k)
        out.push_back(
            {trimmed_name(independents[k]), f.n_endo + k, !etas_independent && s.xi_is_x != 0});
    return out;
}

// LINEQS and RAM: the form's own variables by their names, dependent
// (observed, then latent) in language order, then independent (observed,
// then latent).  The error terms of LINEQS equations are the dependents'
// residuals in the form, not variables of it.
std::vector<ModelVariable> form_variables(const RAMFORM& f) {
    std::vector<ModelVariable> out;
    if (f.variable_refs == nullptr) return out;
    auto add = [&](int32_t pos, bool observed) {
        const NAMEREF* r = f.variable_refs[pos];
        if (r != nullptr) out.push_back({trimmed_name(*r), pos, observed});
    };
    for (int32_t i = 0; i < f.n_endo; ++i)
        add(f.recursive && f.endo_order != nullptr ? f.endo_order[i] : i, i < f.n_endo_obs);
    for (int32_t k = 0; k < f.n_exo; ++k) add(f.n_endo + k, k < f.n_exo_obs);
    return out;
}

}  // namespace

std::vector<ModelVariable> model_variables(const MODELREC& m, const RAMFORM& f) {
    std::vector<ModelVariable> out;
    if (m.language_record == nullptr) return out;
    if (effective_language(&m) == LANG_LISMOD)
        return lismod_variables(*static_cast<const LISMODSPEC*>(m.language_record), f);
    if (effective_language(&m) == LANG_FACTOR) {
        // The observed variables depend on the factors, the independent
        // variables of the form.
        const FACTORSPEC* s = factor_spec(&m);
        for (int32_t i = 0; i < s->nvars && s->variables != nullptr; ++i) {
            const int32_t pos = f.recursive && f.endo_order != nullptr ? f.endo_order[i] : i;
            out.push_back({trimmed_name(s->variables[i]), pos, true});
        }
        for (int32_t k = 0; k < s->nfactor && s->factors != nullptr; ++k)
            out.push_back({trimmed_name(s->factors[k]), f.n_endo + k, false});
        return out;
    }
    if (effective_language(&m) == LANG_LINEQS || effective_language(&m) == LANG_RAM)
        return form_variables(f);
    if (effective_language(&m) != LANG_PATH) return out;
    const auto* spec = static_cast<const PATHSPEC*>(m.language_record);
    const int32_t ne = spec->nobs_endo + spec->nlat_endo;
    for (int32_t i = 0; i < ne && spec->endo_vars != nullptr; ++i) {
        const int32_t pos = f.recursive && f.endo_order != nullptr ? f.endo_order[i] : i;
        out.push_back({trimmed_name(spec->endo_vars[i]), pos, i < spec->nobs_endo});
    }
    const int32_t nx = spec->nobs_exo + spec->nlat_exo;
    for (int32_t k = 0; k < nx && spec->exo_vars != nullptr; ++k)
        out.push_back({trimmed_name(spec->exo_vars[k]), f.n_endo + k, k < spec->nobs_exo});
    return out;
}

bool implied_covariances(const MODELREC& m, const RAMFORM& f, const double* pv,
                         WorkVector<double>& sigma, WorkVector<double>* means) {
    const int u = f.n_endo, x = f.n_exo, n = u + x;
    const bool with_means = means != nullptr && m.mean_structure != 0;
    // The means follow the packed covariances in the same buffer.
    WorkVector<double> moments =
        work_vector<double>(packed_size(n) + (with_means ? n : 0) + 1, 0.0);
    MOMENTDERIV md{};
    md.has_means = with_means ? 1 : 0;
    md.moments = moments.data();
    md.parameter_vector = const_cast<double*>(pv);
    if (compute_ram_moments(f, &m, md, false, kSingularity) != EVAL_OK) return false;
    if (means != nullptr) {
        means->clear();
        if (with_means) means->assign(md.means, md.means + n);
    }
    const double* endo = moments.data();
    const double* cross = endo + packed_size(u);
    const double* exo = cross + static_cast<size_t>(x) * u;
    sigma.assign(packed_size(n), 0.0);
    for (int i = 0; i < u; ++i)
        for (int j = 0; j <= i; ++j) sigma[packed_index(i, j)] = endo[packed_index(i, j)];
    for (int k = 0; k < x; ++k) {
        for (int i = 0; i < u; ++i)
            sigma[packed_index(u + k, i)] = cross[static_cast<size_t>(k) * u + i];
        for (int l = 0; l <= k; ++l) sigma[packed_index(u + k, u + l)] = exo[packed_index(k, l)];
    }
    return true;
}

}  // namespace pelox::output
