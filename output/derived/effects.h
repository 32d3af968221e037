// Total, direct and indirect effects of a model's variables on its
// dependent variables, read off the RAM form in the model's own order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model_forms.h"

// Effect kinds, as the standardized-solution evaluator numbers them.
enum EffectKind : int32_t {
    kEffectTotal = 0,
    kEffectDirect = 1,
    kEffectIndirect = -1,
};
const char* effect_kind_name(int32_t kind);

// The system of one model in model order: n dependent variables (rows),
// nx independent ones; the signed path coefficients B (n x n) and Gamma
// (n x nx), the totals (I - B)^-1 (n x n) and (I - B)^-1 Gamma (n x nx);
// predictors: the dependent variables that cause some B entry, in order.
struct EffectSystem {
    int32_t n = 0, nx = 0;
    std::vector<double> b, gamma, inverse, inverse_gamma;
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
// and Gamma, indirect their difference.
std::vector<double> effect_matrix(const EffectSystem& s, int32_t kind);
