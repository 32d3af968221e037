// The three-factor model of the Holzinger-Swineford tests x1-x9 with the
// factor variances fixed at 1, written in MSTRUCT: every element of the
// covariance matrix is a programming statement of the loadings l1-l9, the
// factor correlations phi21, phi31, phi32 and the error variances th1-th9,
// all PARAMETERS names without a value.  For the tests of start values and
// whole reports that need a model built from such names.
#pragma once

#include <string>

namespace pelox::test {

inline std::string mstruct_three_factor_model() {
    std::string matrix = "   matrix _cov_";
    std::string statements;
    const char* const phi[3][3] = {{"", "", ""}, {"phi21", "", ""}, {"phi31", "phi32", ""}};
    for (int i = 1; i <= 9; ++i) {
        for (int j = 1; j <= i; ++j) {
            const std::string s = "s_" + std::to_string(i) + "_" + std::to_string(j);
            matrix +=
                (i == 1 ? " [" : ", [") + std::to_string(i) + "," + std::to_string(j) + "] = " + s;
            const std::string li = "l" + std::to_string(i), lj = "l" + std::to_string(j);
            const int fi = (i - 1) / 3, fj = (j - 1) / 3;
            std::string rhs = li + "*" + lj;
            if (i == j) rhs += " + th" + std::to_string(i);
            if (fi != fj) rhs = li + "*" + phi[fi][fj] + "*" + lj;
            statements += "   " + s + " = " + rhs + ";\n";
        }
    }
    return "   mstruct var = x1-x9;\n" + matrix +
           ";\n   parameters l1-l9 phi21 phi31 phi32 th1-th9;\n" + statements;
}

}  // namespace pelox::test
