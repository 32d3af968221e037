// Effect matrices of a RAM form in model order.
#include "output/derived/effects.h"

#include "evaluate/ram_access.h"
#include "languages/lismod_language.h"
#include "pelox_codes.h"

using pelox::evaluate::for_each_element;
using namespace pelox::languages;
using pelox::core::WorkVector;

namespace pelox::output {

// Derives total, direct and indirect effects from a RAM form and inverses computed beforehand.
// effect_outcome tells from the entry counts alone which kinds of effect a model has.
// build_effect_system copies coefficients, inverses and names from form order into model order,
// and effect_matrix then reads nothing but that system, so it must be built first.
const char* effect_kind_name(int32_t kind) {
    switch (kind) {
        case kEffectTotal:
            return "total";
        case kEffectDirect:
            return "direct";
        case kEffectIndirect:
            return "indirect";
        default:
            return "unknown";
    }
}

const char* effect_outcome_name(int32_t outcome) {
    switch (outcome) {
        case kEffectsNone:
            return "no effects";
        case kEffectsDirectOnly:
            return "only direct effects";
        case kEffectsComputed:
            return "effects computed";
        default:
            return "unknown";
    }
}

// The form decides which entries matter. Gamma entries count only in the last group, where either
// block is enough; elsewhere beta alone decides or the answer is fixed. An unlisted form is taken
// as having computed effects.
int32_t lismod_effect_outcome(int32_t form, bool beta_entries, bool gamma_entries) {
    switch (form) {
        case LISMOD_FORM_ETA_IS_Y:
        case LISMOD_FORM_X_Y:
        case LISMOD_FORM_Y_XI:
            return beta_entries ? kEffectsComputed : kEffectsDirectOnly;
        case LISMOD_FORM_X_XI:
        case LISMOD_FORM_Y_ETA:
            return kEffectsDirectOnly;
        case LISMOD_FORM_X_ONLY:
            return kEffectsNone;
        case LISMOD_FORM_Y_ONLY:
            // With no beta entries this form has no effects at all, unlike the forms above, which
            // still have direct ones.
            return beta_entries ? kEffectsComputed : kEffectsNone;
        case LISMOD_FORM_ALL:
        case LISMOD_FORM_XI_IS_X:
        case LISMOD_FORM_Y_ETA_XI:
            return beta_entries || gamma_entries ? kEffectsComputed : kEffectsDirectOnly;
        default:
            return kEffectsComputed;
    }
}

namespace {

// Only the counts are tested, not the values, so a block whose entries are all fixed still counts.
bool has_entries(const SPARSEBLOCK& b) { return b.parm_count > 0 || b.fixed_count > 0; }

}  // namespace

int32_t effect_outcome(const MODELREC& m, const RAMFORM& form) {
    // The language record may be read as a LISMODSPEC only under this test; all other models are
    // judged by the RAM blocks.
    if (effective_language(&m) == LANG_LISMOD && m.language_record != nullptr) {
        const auto& s = *static_cast<const LISMODSPEC*>(m.language_record);
        return lismod_effect_outcome(s.form, has_entries(s.blocks[LISMOD_BETA]),
                                     has_entries(s.blocks[LISMOD_GAMMA]));
    }
    // Indirect effects need a path between endogenous variables, so gamma entries without any in B
    // leave only direct effects.
    if (has_entries(form.b)) return kEffectsComputed;
    return has_entries(form.gamma) ? kEffectsDirectOnly : kEffectsNone;
}

std::vector<int32_t> model_positions(const RAMFORM& form) {
    std::vector<int32_t> position(static_cast<size_t>(form.n_endo));
    for (int32_t i = 0; i < form.n_endo; ++i) position[static_cast<size_t>(i)] = i;
    // endo_order lists form positions in model order, and this inverts it: an order of {2, 0, 1}
    // gives positions {1, 2, 0}. Without a reordering the identity above stands.
    if (form.recursive && form.endo_order != nullptr)
        for (int32_t i = 0; i < form.n_endo; ++i)
            position[static_cast<size_t>(form.endo_order[i])] = i;
    return position;
}

namespace {

std::string name_of(const RAMFORM& form, int32_t at) {
    if (form.variable_refs == nullptr || form.variable_refs[at] == nullptr) return {};
    const NAMEREF& r = *form.variable_refs[at];
    std::string s(r.name != nullptr ? r.name : "", r.name != nullptr ? r.length : 0);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

EffectSystem build_effect_system(const RAMFORM& form, const double* pv,
                                 const std::vector<double>& inverse,
                                 const std::vector<double>& inverse_gamma) {
    EffectSystem s;
    s.n = form.n_endo;
    s.nx = form.n_exo;
    const size_t n = static_cast<size_t>(s.n), nx = static_cast<size_t>(s.nx);
    const std::vector<int32_t> model = model_positions(form);
    s.b.assign(n * n, 0.0);
    s.gamma.assign(n * nx, 0.0);
    s.inverse.assign(n * n, 0.0);
    s.inverse_gamma.assign(n * nx, 0.0);
    std::vector<bool> predictor(n, false);
    for_each_element(form, RAM_B, pv, [&](int32_t, int32_t r, int32_t c, double v, double) {
        // Both indexes are translated, and entries that fall on the same cell add up.
        s.b[static_cast<size_t>(model[r]) * n + model[c]] += v;
        predictor[static_cast<size_t>(model[c])] = true;
        s.has_b = true;
    });
    for_each_element(form, RAM_GAMMA, pv, [&](int32_t, int32_t r, int32_t k, double v, double) {
        // Only the row is translated; exogenous columns keep their order.
        s.gamma[static_cast<size_t>(model[r]) * nx + k] += v;
        s.has_gamma = true;
    });
    for (size_t r = 0; r < n; ++r) {
        const size_t mr = static_cast<size_t>(model[r]);
        // An inverse of any other size, such as an empty one, is not read, and its block stays
        // zero.
        if (inverse.size() == n * n)
            for (size_t c = 0; c < n; ++c) s.inverse[mr * n + model[c]] = inverse[r * n + c];
        if (inverse_gamma.size() == n * nx)
            for (size_t k = 0; k < nx; ++k)
                s.inverse_gamma[mr * nx + k] = inverse_gamma[r * nx + k];
    }
    s.endo_names.resize(n);
    for (int32_t p = 0; p < s.n; ++p)
        s.endo_names[static_cast<size_t>(model[p])] = name_of(form, p);
    // Names of exogenous variables follow those of the n endogenous ones in variable_refs.
    for (int32_t k = 0; k < s.nx; ++k) s.exo_names.push_back(name_of(form, s.n + k));
    // Collected in ascending model position; an endogenous variable without an entry in its B
    // column gets no column in the effect matrices.
    for (int32_t i = 0; i < s.n; ++i)
        if (predictor[static_cast<size_t>(i)]) s.predictors.push_back(i);
    return s;
}

// Columns are the predictors first, then the exogenous variables. Any kind other than total or
// direct yields the indirect effects.
void effect_matrix(const EffectSystem& s, int32_t kind, WorkVector<double>& m) {
    const size_t n = static_cast<size_t>(s.n), nx = static_cast<size_t>(s.nx);
    const size_t np = s.predictors.size(), cols = np + nx;
    m.assign(n * cols, 0.0);
    for (size_t r = 0; r < n; ++r) {
        for (size_t j = 0; j < np; ++j) {
            const size_t c = static_cast<size_t>(s.predictors[j]);
            // Removing the identity leaves the sum over all paths. With y1 to y2 at 0.5 and y2 to
            // y3 at 0.4, the inverse holds 0.2 for y3 on y1; the direct effect is 0, so the
            // indirect one is 0.2.
            const double total = s.inverse[r * n + c] - (r == c ? 1.0 : 0.0);
            const double direct = s.b[r * n + c];
            m[r * cols + j] = kind == kEffectTotal    ? total
                              : kind == kEffectDirect ? direct
                                                      : total - direct;
        }
        for (size_t k = 0; k < nx; ++k) {
            // No identity is subtracted here, because rows are endogenous and columns exogenous. A
            // total of 0.5 with a direct effect of 0.3 leaves 0.2 as indirect.
            const double total = s.inverse_gamma[r * nx + k];
            const double direct = s.gamma[r * nx + k];
            m[r * cols + np + k] = kind == kEffectTotal    ? total
                                   : kind == kEffectDirect ? direct
                                                           : total - direct;
        }
    }
}

}  // namespace pelox::output
