// lavaan's linear growth model with time-varying covariates on its
// growth data (t1-t4, covariates x1 and x2 of the factors, c1-c4 of the
// tests), with a mean structure: a model whose ULS value adds squared
// residuals of the covariances (units c^4) and of the means (c^2).
#pragma once

namespace pelox::test {

inline constexpr const char* kGrowthCovariatesData = "docs/manual/data/demo_growth.csv";

inline constexpr const char* kGrowthCovariatesModel =
    "   path i ===> t1-t4 = 1.0 1.0 1.0 1.0, s ===> t1-t4 = 0.0 1.0 2.0 3.0,\n"
    "        i <=== x1 x2 = gi1 gi2, s <=== x1 x2 = gs1 gs2,\n"
    "        t1 <=== c1 = b1, t2 <=== c2 = b2, t3 <=== c3 = b3, t4 <=== c4 = b4;\n"
    "   pvar t1-t4 = e1-e4, i = zi, s = zs;\n   pcov i s = zis;\n"
    "   mean t1-t4 = 0.0 0.0 0.0 0.0, i s = ai as;\n";

// The same growth with one effect g of every time-varying covariate and
// the residuals of adjacent waves correlated: its start covariance matrix
// of the residuals was indefinite under FIML.
inline constexpr const char* kGrowthAdjacentResidualsModel =
    "   path i ===> t1-t4 = 1.0 1.0 1.0 1.0, s ===> t1-t4 = 0.0 1.0 2.0 3.0,\n"
    "        i s <=== x1 x2,\n"
    "        t1 <=== c1 = g, t2 <=== c2 = g, t3 <=== c3 = g, t4 <=== c4 = g;\n"
    "   pcov i s, t1 t2, t2 t3, t3 t4;\n"
    "   mean t1-t4 = 0.0 0.0 0.0 0.0, i s;\n";

}  // namespace pelox::test
