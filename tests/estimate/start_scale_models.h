// Models of the tests of FIML's exact curvature and of the start values'
// scale, shared by their own tests and the comparison of whole reports in
// other units.
#pragma once

namespace pelox::test {

// The three-factor model of the Holzinger-Swineford tests with x10 = x1 +
// 0.01 SD of noise (r about 0.9999, tests/estimate/data/hs_nearcopy.csv) as
// a fourth indicator of visual, means free; x1's error variance comes out
// negative.
inline constexpr const char* kNearCopyModel =
    "   path visual ===> x1 x2 x3 x10 = 1.0 l2 l3 l10, textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed ===> x7-x9 = 1.0 l8 l9;\n"
    "   pvar x1-x10 = th1-th10, visual = phi1, textual = phi2, speed = phi3;\n"
    "   pcov visual textual = phi21, visual speed = phi31, textual speed = phi32;\n"
    "   mean x1-x10 = nu1-nu10, visual textual speed = 0.0 0.0 0.0;\n";

// lavaan's Demo.growth linear growth model (t1-t4, i and s on x1 and x2,
// the intercepts of t at 0), every free parameter started at 0.
inline constexpr const char* kZeroStartGrowthModel =
    "   path i ===> t1-t4 = 1.0 1.0 1.0 1.0, s ===> t1-t4 = 0.0 1.0 2.0 3.0,\n"
    "        i <=== x1 x2 = bi1(0.0) bi2(0.0), s <=== x1 x2 = bs1(0.0) bs2(0.0);\n"
    "   pvar x1 = vx1(0.0), x2 = vx2(0.0), t1 = et1(0.0), t2 = et2(0.0), t3 = et3(0.0),\n"
    "        t4 = et4(0.0), i = vi(0.0), s = vs(0.0);\n"
    "   pcov x1 x2 = cx12(0.0), i s = cis(0.0);\n"
    "   mean x1 = mx1(0.0), x2 = mx2(0.0), t1-t4 = 0.0 0.0 0.0 0.0, i = mi(0.0), s = ms(0.0);\n";

// The MIMIC model of the Holzinger-Swineford tests (three factors on sex,
// ageyr and grade, free intercepts; tests/estimate/data/hs_mimic.csv) in
// COSAN, J(15) * A(15, GEN, IMI) * P(15, SYM) [W], its covariance matrix P
// left to the default start values.
inline constexpr const char* kCosanMimicModel =
    "   cosan var = x1 x2 x3 x4 x5 x6 x7 x8 x9 sex ageyr grade, J(15,GEN) * A(15,GEN,IMI) * "
    "P(15,SYM) [W];\n"
    "   matrix J [1,1] = 1.0, [2,2] = 1.0, [3,3] = 1.0, [4,4] = 1.0, [5,5] = 1.0, [6,6] = 1.0, "
    "[7,7] = 1.0, [8,8] = 1.0, [9,9] = 1.0, [10,10] = 1.0, [11,11] = 1.0, [12,12] = 1.0;\n"
    "   matrix A [1,13] = 1.0, [2,13] = l2, [3,13] = l3, [4,14] = 1.0, [5,14] = l5, [6,14] = "
    "l6, [7,15] = 1.0, [8,15] = l8, [9,15] = l9, [13,10] = b1, [13,11] = b2, [13,12] = b3, "
    "[14,10] = b4, [14,11] = b5, [14,12] = b6, [15,10] = b7, [15,11] = b8, [15,12] = b9;\n"
    "   matrix P [1,1] = th1, [2,2] = th2, [3,3] = th3, [4,4] = th4, [5,5] = th5, [6,6] = th6, "
    "[7,7] = th7, [8,8] = th8, [9,9] = th9, [13,13] = z1, [14,14] = z2, [15,15] = z3, [14,13] "
    "= z21, [15,13] = z31, [15,14] = z32, [10,10] = vsex, [11,11] = vage, [12,12] = vgr, "
    "[11,10] = c1, [12,10] = c2, [12,11] = c3;\n"
    "   matrix W [1,1] = nu_x1, [2,1] = nu_x2, [3,1] = nu_x3, [4,1] = nu_x4, [5,1] = nu_x5, "
    "[6,1] = nu_x6, [7,1] = nu_x7, [8,1] = nu_x8, [9,1] = nu_x9, [10,1] = nu_sex, [11,1] = "
    "nu_ageyr, [12,1] = nu_grade;\n"
    "   varnames J = [x1 x2 x3 x4 x5 x6 x7 x8 x9 sex ageyr grade visual textual speed], A = J, "
    "P = J, W = [mean];\n";

}  // namespace pelox::test
