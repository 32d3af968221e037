// Total, direct and indirect effects of a model's variables on its
// dependent variables, read off the RAM form in the model's own order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/work_memory.h"
#include "model_forms.h"
#include "modelrec.h"

namespace pelox::output {

// Effect kinds, as the standardized-solution evaluator numbers them.
enum EffectKind : int32_t {
    kEffectTotal = 0,
    kEffectDirect = 1,
    kEffectIndirect = -1,
};
const char* effect_kind_name(int32_t kind);

// What a model's effect tables can show: nothing, only its direct effects
// (no path carries an effect on to a further variable), or total, direct
// and indirect effects.
enum EffectOutcome : int32_t {
    kEffectsNone = 0,
    kEffectsDirectOnly = 1,
    kEffectsComputed = 2,
};
const char* effect_outcome_name(int32_t outcome);

// LISMOD decides by its variable-set code (LismodForm) and whether _BETA_
// and _GAMMA_ have entries (free or fixed): the x-only set has no effects,
// a y-only set has them only through _BETA_, the sets whose regressions run
// through one layer (x and xi, y and independent eta) only direct ones.
int32_t lismod_effect_outcome(int32_t form, bool beta_entries, bool gamma_entries);
// The outcome of a model in the RAM form: LISMOD as above; LINEQS, RAM and
// PATH compute when B has entries, else have only direct effects when
// Gamma has entries, else none.
int32_t effect_outcome(const MODELREC& m, const RAMFORM& form);

// The system of one model in model order: n dependent variables (rows),
// nx independent ones; the signed path coefficients B (n x n) and Gamma
// (n x nx), the totals (I - B)^-1 (n x n) and (I - B)^-1 Gamma (n x nx);
// predictors: the dependent variables that cause some B entry, in order.
// The matrices are work memory: building the system throws std::bad_alloc
// when they do not fit.
struct EffectSystem {
    int32_t n = 0, nx = 0;
    pelox::core::WorkVector<double> b{pelox::core::work_memory()},
        gamma{pelox::core::work_memory()}, inverse{pelox::core::work_memory()},
        inverse_gamma{pelox::core::work_memory()};
    std::vector<int32_t> predictors;
    std::vector<std::string> endo_names, exo_names;
    bool has_b = false, has_gamma = false;

    int32_t columns() const { return static_cast<int32_t>(predictors.size()) + nx; }
};

// Model position of the form's dependent variables: position[form] = model.
std::vector<int32_t> model_positions(const RAMFORM& form);

// The system of the form at the parameter values pv; inverse and
// inverse_gamma (form order, row by row) come from the evaluator.
EffectSystem build_effect_system(const RAMFORM& form, const double* pv,
                                 const std::vector<double>& inverse,
                                 const std::vector<double>& inverse_gamma);

// The n x columns() matrix of one kind: total (I - B)^-1 - I on the
// predictor columns and (I - B)^-1 Gamma on the independent ones, direct B
// and Gamma, indirect their difference.  Fills the estimate block m.
void effect_matrix(const EffectSystem& s, int32_t kind, pelox::core::WorkVector<double>& m);

}  // namespace pelox::output
