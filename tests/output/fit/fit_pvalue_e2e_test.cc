// The p-values of the fit table as the reports carry them: the listing
// prints "<.0001" for a small one, and the table's value is the computed
// probability, never a 0 it was rounded to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "tests/host/pelox_run.h"
#include "tests/test_util.h"

namespace pelox::test {
namespace {

// The chi-square tail probabilities against their closed forms: a few
// units in the last place of the tail's own evaluation.
constexpr double kTailRel = 1e-9;

// Index codes of the fit table.
constexpr int kBaselineChiSquare = 113;
constexpr int kBaselineDf = 114;
constexpr int kBaselineP = 115;
constexpr int kChiSquare = 203;
constexpr int kDf = 204;
constexpr int kP = 205;

// P(chi-square with df degrees of freedom > x) for df 1 and 3.
double upper_tail(double x, int df) {
    const double q1 = std::erfc(std::sqrt(x / 2));
    return df == 1 ? q1 : q1 + std::sqrt(2 * x / M_PI) * std::exp(-x / 2);
}

TEST(FitPValues, SmallPValuesKeepTheirValueBesideTheirPrintedText) {
    // A chain that misses the direct path x4 -> x5 badly: chi-square 204.7 on
    // 1 df (p near 2e-46) against the baseline's 276.5 on 3 df.
    const PeloxRun r =
        run_pelox("--work " + source_path("examples/data") + " " +
                  write_program("small_p.pelox",
                                "proc pelox data=holzinger_swineford_1939 method=ml;\n"
                                "   path x4 ===> x1, x1 ===> x5;\nrun;\n"));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* fit = table(r, "Fit");
    ASSERT_NE(fit, nullptr);
    for (const auto& [statistic, df, p] :
         {std::tuple{kChiSquare, kDf, kP},
          std::tuple{kBaselineChiSquare, kBaselineDf, kBaselineP}}) {
        SCOPED_TRACE(p);
        ASSERT_EQ(fit_value(r, df), p == kP ? 1.0 : 3.0);
        const double expected =
            upper_tail(fit_value(r, statistic), static_cast<int>(fit_value(r, df)));
        ASSERT_LT(expected, 1e-40) << "a p-value far below the 1e-8 the stored values round at";
        EXPECT_NEAR(fit_value(r, p), expected, kTailRel * expected);
        // The listing's text of the same row.
        const int code = column(*fit, "IndexCode"), text = column(*fit, "PrintChar");
        for (const auto& row : (*fit)["rows"]) {
            if (row[code] == p) {
                EXPECT_EQ(row[text], "    <.0001");
            }
        }
    }
}

}  // namespace
}  // namespace pelox::test
