// ln I_ν(z) across its four methods.
#include "numeric/log_bessel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "numeric/missing_value.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using pelox::numeric::BesselRec;
using pelox::numeric::compute_log_bessel_i;
using pelox::numeric::ordinary_missing;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// The closed form of order 1/2 itself rounds in its logarithms and its e^(-2z) term.
constexpr double kHalfOrderRel = 2e-14;

// Returns the result field even when the code is nonzero, so a caller can check the fallback value
// and the code together.
double log_bessel(double nu, double z, int* rc = nullptr) {
    BesselRec r;
    r.z = z;
    r.order = nu;
    const int code = compute_log_bessel_i(&r);
    if (rc != nullptr) *rc = code;
    return r.result;
}

TEST(LogBessel, ReferenceValuesOfEveryMethod) {
    // 40-digit reference values; the methods keep about 1e-14 relative.
    struct Case {
        double nu, z, want;
        // Only labels a failure message; nothing here checks which method actually ran.
        const char* method;
    };
    const Case cases[] = {
        {0, 1, 0.23591435850717865, "series"},
        {50, 5, -102.540825301513, "series ((z/2)² < ν + 1)"},
        {2.5, 10, 7.615058171703351, "recurrence from series"},
        {0.5, 3, 1.5292734930923129, "recurrence from series"},
        {2.5, 15, 12.520422116881084, "recurrence from Debye"},
        {35.25, 14, -23.10782804896817, "Debye (order above 35)"},
        {35, 14, -22.69212213662126, "Debye at order 35, no recurrence step"},
        {1, 100, 96.77470745759145, "large argument"},
        {50, 200, 190.19925270516165, "Debye"},
        {36, 3, -81.06218839586758, "series"},
        {300, 40, -514.860171081582, "series (Stirling lead)"},
    };
    for (const auto& c : cases) {
        // Starts at -1 so that the 0 expected below must have been written by the call.
        int rc = -1;
        EXPECT_NEAR_REL(log_bessel(c.nu, c.z, &rc), c.want, tol::kSummation)
            << c.method << " ν=" << c.nu << " z=" << c.z;
        EXPECT_EQ(rc, 0);
    }
}

TEST(LogBessel, HalfOrderClosedForm) {
    // I_{1/2}(z) = √(2/(πz))·sinh z, across the method boundaries.
    for (double z : {0.1, 1.9, 2.5, 11.9, 12.5, 16.9, 17.5, 40.0, 300.0}) {
        // Uses sinh z = e^z (1 - e^(-2z)) / 2 to stay in logarithms, so e^z is never formed. At z
        // = 3 the terms are -0.7751 + 3 - 0.0025 - 0.6931 = 1.5293, matching the table entry for
        // order 0.5.
        const double want =
            0.5 * std::log(2.0 / (M_PI * z)) + z + std::log1p(-std::exp(-2 * z)) - std::log(2.0);
        EXPECT_NEAR_REL(log_bessel(0.5, z), want, kHalfOrderRel) << z;
    }
}

TEST(LogBessel, ZeroArgumentAndBadArguments) {
    int rc = -1;
    // I_0(0) = 1, so its logarithm is exactly 0.
    EXPECT_EQ(log_bessel(0, 0, &rc), 0.0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(log_bessel(0.5, 0, &rc), -1.3407807929943e154);
    EXPECT_EQ(rc, 0);
    test::FpSignalRecorder recorder;
    double v1 = 0, v2 = 0, v3 = 0;
    int rc1 = 0, rc2 = 0, rc3 = 0;
    // All three bad calls share one recorded run, which must see no trap. The codes start at 0, so
    // each 1 checked afterwards has to come from its call.
    EXPECT_EQ(recorder.run_expecting_trap([&] {
        v1 = log_bessel(-1, 2, &rc1);
        v2 = log_bessel(1, -2, &rc2);
        v3 = log_bessel(ordinary_missing(), 2, &rc3);
    }),
              0);
    EXPECT_EQ(rc1, 1);
    EXPECT_EQ(rc2, 1);
    EXPECT_EQ(rc3, 1);
    EXPECT_EQ(v1, -DBL_MAX);
    EXPECT_EQ(v3, -DBL_MAX);
}

}  // namespace
}  // namespace pelox
