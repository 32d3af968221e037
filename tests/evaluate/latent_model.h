// A latent-variable RAM model shared by the evaluation tests.
#pragma once

#include "tests/evaluate/eval_fixture.h"

namespace evaltest {

// Observed y1, y2, y3 and a latent endogenous eta; observed x and a latent
// factor F; a feedback loop y3 <-> eta, a negated Gamma entry, fixed
// entries in several blocks and an exogenous-residual covariance.
// With `fixed_paths` the paths of B are fixed at the values their
// parameters 3 to 5 have in latent_values() (which stay unused), parameter 0
// also loads y3 on F, and parameter 18 is the mean of F: every second
// derivative of the moments is then one the exact Hessian knows.
inline RamModel latent_model(bool negated, bool fixed_paths = false) {
    RamModel rm;
    rm.u = 4;
    rm.m = 2;
    rm.endo_obs = 3;
    rm.exo_obs = 1;
    rm.means = true;
    rm.negated = negated;
    rm.parm(RAM_GAMMA, 0, 0, 1);
    rm.parm(RAM_GAMMA, 1, 1, 1, true);
    rm.parm(RAM_GAMMA, 2, 3, 0);
    rm.fix(RAM_GAMMA, 0, 0, 0.3);
    if (fixed_paths) {
        rm.parm(RAM_GAMMA, 0, 2, 1);
        rm.fix(RAM_B, 2, 3, 0.4);
        rm.fix(RAM_B, 1, 0, 0.3);
        rm.fix(RAM_B, 3, 2, 0.2);
        rm.parm(RAM_WI, 18, 1, 0);
    } else {
        rm.parm(RAM_B, 3, 2, 3);
        rm.parm(RAM_B, 4, 1, 0);
        rm.parm(RAM_B, 5, 3, 2);
    }
    for (int i = 0; i < 4; ++i) rm.parm(RAM_PDD, 6 + i, i, i);
    rm.parm(RAM_PDD, 10, 1, 0);
    rm.parm(RAM_PII, 11, 0, 0);
    rm.fix(RAM_PII, 1, 1, 1.0);
    rm.parm(RAM_PII, 12, 1, 0);
    rm.parm(RAM_PID, 13, 0, 2);
    rm.parm(RAM_WD, 14, 0, 0);
    rm.parm(RAM_WD, 15, 1, 0);
    rm.fix(RAM_WD, 2, 0, 0.2);
    rm.parm(RAM_WD, 16, 3, 0);
    rm.parm(RAM_WI, 17, 0, 0);
    rm.build();
    return rm;
}

inline std::vector<double> latent_values(bool fixed_paths = false) {
    std::vector<double> v = {0.8, 0.6,  0.5, 0.4,  0.3, 0.2, 1.1, 0.9,  0.7,
                             0.5, 0.15, 2.0, 0.25, 0.1, 1.0, 2.0, -0.5, 0.7};
    if (fixed_paths) v.push_back(0.3);
    return v;
}

// Two correlated factors over five indicators without paths among them
// (T = I): loadings (x3's on both factors, one parameter on two paths),
// error variances and one error covariance.
inline RamModel two_factor_model() {
    RamModel rm;
    rm.u = 5;
    rm.m = 2;
    rm.endo_obs = 5;
    rm.fix(RAM_GAMMA, 0, 0, 1.0);
    rm.parm(RAM_GAMMA, 0, 1, 0);
    rm.parm(RAM_GAMMA, 1, 2, 0);
    rm.parm(RAM_GAMMA, 2, 2, 1);
    rm.fix(RAM_GAMMA, 3, 1, 1.0);
    rm.parm(RAM_GAMMA, 0, 4, 1);
    for (int i = 0; i < 5; ++i) rm.parm(RAM_PDD, 3 + i, i, i);
    rm.parm(RAM_PDD, 8, 4, 3);
    rm.parm(RAM_PII, 9, 0, 0);
    rm.parm(RAM_PII, 10, 1, 0);
    rm.parm(RAM_PII, 11, 1, 1);
    rm.build();
    return rm;
}

// Values of two_factor_model's twelve parameters.
inline std::vector<double> two_factor_values() {
    return {0.8, 0.6, 0.5, 1.0, 0.9, 0.7, 0.6, 0.5, 0.1, 1.5, 0.4, 1.2};
}

}  // namespace evaltest
