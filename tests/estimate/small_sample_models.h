// Models of the FIML tests on small samples with missing values
// (tests/estimate/data/fiml_so32.csv, growth on 15 observations), shared by
// their own tests and the comparison of whole reports in other units.
#pragma once

namespace pelox::test {

// A second-order factor model of 12 variables (four factors of three).
inline constexpr const char* kSecondOrderModel =
    "   path F1 ===> x1-x3 = 1.0 p1 p2, F2 ===> x4-x6 = 1.0 p3 p4,\n"
    "        F3 ===> x7-x9 = 1.0 p6 p7, F4 ===> x10-x12 = 1.0 p9 p10,\n"
    "        FG ===> F1-F4 = 1.0 p5 p8 p11;\n"
    "   pvar x1-x12 = v1-v12, FG = vg, F1-F4 = vf1-vf4;\n";

// A linear growth curve over five waves with the intercepts and the
// factors' means at 0 (it misfits: chi-square 55 on 10 degrees of freedom).
inline constexpr const char* kGrowthModel =
    "   path FI ===> y1-y5 = 1.0 1.0 1.0 1.0 1.0, FS ===> y2-y5 = 1.0 2.0 3.0 4.0,\n"
    "        1 ===> y1-y5 = 0.0 0.0 0.0 0.0 0.0;\n"
    "   pvar y1-y5 = v1-v5, FI = vi, FS = vs;\n   pcov FI FS = cis;\n";

}  // namespace pelox::test
