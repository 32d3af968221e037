// Builders of small RAM and pattern forms with their models for the
// evaluation tests, and finite-difference helpers.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "evaluate/derivative_layout.h"
#include "evaluate/model_forms_eval.h"
#include "evaluate/moment_scatter.h"
#include "model_forms.h"
#include "modelrec.h"
#include "moment_deriv.h"
#include "pelox_codes.h"

namespace evaltest {

// A RAM form built from entry lists, with a model whose parameter-use maps
// follow the blocks each parameter enters.
struct RamModel {
    int u = 0, m = 0, endo_obs = 0, exo_obs = 0, nparm = 0;
    bool means = false, recursive = false, negated = false;
    std::array<std::vector<PARMENTRY>, RAM_BLOCK_COUNT> parms;
    std::array<std::vector<FIXEDENTRY>, RAM_BLOCK_COUNT> fixed;
    std::array<std::vector<uint8_t>, RAM_BLOCK_COUNT> signs;
    RAMFORM form{};
    MODELREC model{};
    std::array<std::vector<int32_t>, PSET_COUNT> maps;
    std::array<std::vector<int32_t>, PSET_COUNT> inverse;

    void parm(int32_t block, int32_t k, int32_t r, int32_t c, bool negate = false) {
        parms[block].push_back(PARMENTRY{k, r, c});
        signs[block].push_back(negate ? 1 : 0);
        if (k + 1 > nparm) nparm = k + 1;
    }
    void fix(int32_t block, int32_t r, int32_t c, double v) {
        fixed[block].push_back(FIXEDENTRY{r, c, v});
    }

    void build() {
        form = RAMFORM{};
        form.n_endo = u;
        form.n_exo = m;
        form.n_endo_obs = endo_obs;
        form.n_exo_obs = exo_obs;
        form.recursive = recursive;
        form.negated_entries = negated;
        form.no_b = parms[RAM_B].empty() && fixed[RAM_B].empty();
        form.no_gamma = parms[RAM_GAMMA].empty() && fixed[RAM_GAMMA].empty();
        for (int b = 0; b < RAM_BLOCK_COUNT; ++b) {
            SPARSEBLOCK& sb = ram_block(form, b);
            sb.parm_count = static_cast<int32_t>(parms[b].size());
            sb.fixed_count = static_cast<int32_t>(fixed[b].size());
            sb.parm_entries = parms[b].data();
            sb.fixed_entries = fixed[b].data();
            sb.signs = signs[b].data();
        }
        model = MODELREC{};
        model.internal_form = FORM_RAM;
        model.form_record = &form;
        model.mean_structure = means;
        // The blocks of each parameter set.
        const std::vector<int32_t> sets[PSET_COUNT] = {
            {RAM_B, RAM_GAMMA, RAM_WD, RAM_WI},
            {RAM_WI},
            {RAM_B, RAM_GAMMA, RAM_PDD, RAM_PID, RAM_PII},
            {RAM_B, RAM_GAMMA, RAM_PID, RAM_PII},
            {RAM_PII}};
        for (int s = 0; s < PSET_COUNT; ++s) {
            maps[s].assign(nparm, -1);
            inverse[s].clear();
            const bool mean_set = s == PSET_ENDO_MEAN || s == PSET_EXO_MEAN;
            if (mean_set && !means) continue;
            std::vector<bool> in(nparm, false);
            for (int32_t b : sets[s])
                for (const PARMENTRY& e : parms[b]) in[e.parm] = true;
            for (int k = 0; k < nparm; ++k)
                if (in[k]) {
                    maps[s][k] = static_cast<int32_t>(inverse[s].size());
                    inverse[s].push_back(k);
                }
            model.parm_use.maps[s] = maps[s].data();
            model.parm_use.inverse[s] = inverse[s].data();
            parm_set_count(model.parm_use, s) = static_cast<int32_t>(inverse[s].size());
        }
    }
    FORMSIZES sizes() const { return FORMSIZES{endo_obs, exo_obs, u, m, recursive ? 1 : 0}; }
};

// A MOMENTDERIV with buffers of its own.
struct Moments {
    std::vector<double> buffer, derivs;
    MOMENTDERIV md{};
    Moments(const MODELREC& model, const FORMSIZES& s, bool means, double* pv) {
        buffer.assign(pelox::evaluate::moments_buffer_size(s, means) + 1, -7.0);
        derivs.assign(pelox::evaluate::derivative_buffer_size(model, s, means) + 1, -7.0);
        md.moments = buffer.data();
        md.d_endo_cov = derivs.data();
        md.parameter_vector = pv;
    }
};

// The identity moment map of a group whose variables are the observed
// endogenous then the observed exogenous variables, in form order.
inline std::vector<int32_t> identity_map(const FORMSIZES& s, bool means) {
    const int L = observed_endo_count(s), p = s.n_exo_obs, q = L + p;
    std::vector<int32_t> map;
    for (int i = 0; i < L; ++i)
        for (int j = 0; j <= i; ++j) map.push_back(i * (i + 1) / 2 + j);
    for (int k = 0; k < p; ++k)
        for (int i = 0; i < L; ++i) map.push_back((L + k) * (L + k + 1) / 2 + i);
    for (int k = 0; k < p; ++k)
        for (int l = 0; l <= k; ++l) map.push_back((L + k) * (L + k + 1) / 2 + L + l);
    if (means)
        for (int i = 0; i < q; ++i) map.push_back(i);
    return map;
}

// The group's implied (Sigma, mu) as one vector at parameter values pv.
inline std::vector<double> group_moments(RamModel& rm, std::vector<double> pv,
                                         const std::vector<int32_t>& map) {
    const FORMSIZES s = rm.sizes();
    Moments mo(rm.model, s, rm.means, pv.data());
    mo.md.has_means = rm.means;
    if (pelox::evaluate::compute_ram_moments(rm.form, &rm.model, mo.md, false,
                                             pelox::evaluate::kDefaultSingularity) != EVAL_OK)
        return {};
    const int q = observed_endo_count(s) + s.n_exo_obs;
    std::vector<double> out(q * (q + 1) / 2 + (rm.means ? q : 0), 0.0);
    pelox::evaluate::assemble_implied_moments(s, mo.md.moments, mo.md.means, map.data(), rm.means,
                                              out.data(), out.data() + q * (q + 1) / 2);
    return out;
}

// y1 (observed) <- y2 (latent) with b = 0.5, y2 <- x with g = 2,
// Psi = [[1, .4], [.4, 3]], Phi = 4, intercepts (1, 2), E(x) = 3 at
// kScoreChainValues: the model of the latent-score tests.
inline RamModel score_chain_model() {
    RamModel rm;
    rm.u = 2;
    rm.m = 1;
    rm.endo_obs = 1;
    rm.exo_obs = 1;
    rm.means = true;
    rm.parm(RAM_B, 0, 0, 1);
    rm.parm(RAM_GAMMA, 1, 1, 0);
    rm.parm(RAM_PDD, 2, 0, 0);
    rm.parm(RAM_PDD, 3, 1, 0);
    rm.parm(RAM_PDD, 4, 1, 1);
    rm.parm(RAM_PII, 5, 0, 0);
    rm.parm(RAM_WD, 6, 0, 0);
    rm.parm(RAM_WD, 7, 1, 0);
    rm.parm(RAM_WI, 8, 0, 0);
    rm.build();
    return rm;
}
inline const std::vector<double> kScoreChainValues = {0.5, 2.0, 1.0, 0.4, 3.0, 4.0, 1.0, 2.0, 3.0};

}  // namespace evaltest

#include "numeric/fp_guard.h"

namespace evaltest {

// Runs a scope with the procedure's trap mode (invalid, zero-divide and
// overflow unmasked), as module code runs.
struct TrapsOn {
    uint32_t saved;
    TrapsOn() : saved(pelox::numeric::get_fp_control_word()) {
        pelox::numeric::set_fp_control_word(pelox::numeric::kTrapControlWord);
    }
    ~TrapsOn() { pelox::numeric::set_fp_control_word(saved); }
};

}  // namespace evaltest
