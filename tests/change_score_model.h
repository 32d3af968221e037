// The dual change score model of tests/estimate/data/change_scores.csv (four
// waves z1-z4), as statements of a PATH model, for the tests of start values
// and of whole reports in other units.
#pragma once

namespace pelox::test {

// z_t = eta_t + e_t, eta_t = eta_{t-1} + d_t and d_t = beta eta_{t-1} + sl:
// the change factors d_t and the later levels eta_2..eta_4 have their
// variances fixed at 0, the constant-change factor sl points only to the
// d_t, and the error variances ve are held equal.
inline constexpr const char* kChangeScoreModel =
    "   path eta1 ===> z1 = 1.0, eta2 ===> z2 = 1.0, eta3 ===> z3 = 1.0, eta4 ===> z4 = 1.0,\n"
    "        eta1 ===> eta2 = 1.0, eta2 ===> eta3 = 1.0, eta3 ===> eta4 = 1.0,\n"
    "        d2 ===> eta2 = 1.0, d3 ===> eta3 = 1.0, d4 ===> eta4 = 1.0,\n"
    "        eta1 ===> d2 = beta, eta2 ===> d3 = beta, eta3 ===> d4 = beta,\n"
    "        sl ===> d2 = 1.0, sl ===> d3 = 1.0, sl ===> d4 = 1.0;\n"
    "   pvar z1-z4 = ve ve ve ve, eta2-eta4 = 0.0 0.0 0.0, d2-d4 = 0.0 0.0 0.0,\n"
    "        eta1 = v1, sl = vs;\n"
    "   pcov eta1 sl = c1s;\n"
    "   mean z1-z4 = 0.0 0.0 0.0 0.0, eta2-eta4 = 0.0 0.0 0.0, d2-d4 = 0.0 0.0 0.0,\n"
    "        eta1 = m1, sl = ms;\n";

}  // namespace pelox::test
