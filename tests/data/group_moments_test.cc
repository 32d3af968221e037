// Sample moments of raw data through both group data passes, checked
// against moments computed here independently from the CSV.
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/data/vardef_divisor.h"
#include "data/sql_notes.h"
#include "test_util.h"
#include "tests/data/moments_fixture.h"
#include "tests/tolerances.h"

using pelox::core::compute_vardef_divisor;
using pelox::zma::zmatabl;
using namespace pelox::data;
using pelox::frame::describe_group_data;

namespace pelox::test {
namespace {

// Moments of data that need no cancellation are exact to a few epsilons
// of accumulated rounding; 1e-12 relative leaves room for 301 cases.
constexpr double kMomentTol = 1e-12;

struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<double>> rows;
};

Table read_csv(const std::string& path) {
    std::ifstream in(path);
    Table t;
    std::string line;
    std::getline(in, line);
    std::stringstream hs(line);
    for (std::string cell; std::getline(hs, cell, ',');) {
        if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
        t.header.push_back(cell);
    }
    while (std::getline(in, line)) {
        std::stringstream ls(line);
        std::vector<double> row;
        for (std::string cell; std::getline(ls, cell, ',');)
            row.push_back(std::strtod(cell.c_str(), nullptr));
        t.rows.push_back(row);
    }
    return t;
}

// Two-pass covariances (packed) of the given columns with divisor N - df.
std::vector<double> two_pass_cov(const Table& t, const std::vector<int>& cols, double df,
                                 std::vector<double>* mean) {
    const double n = static_cast<double>(t.rows.size());
    mean->assign(cols.size(), 0.0);
    for (const auto& r : t.rows)
        for (size_t k = 0; k < cols.size(); ++k) (*mean)[k] += r[cols[k]];
    for (double& m : *mean) m /= n;
    std::vector<double> c;
    for (size_t i = 0; i < cols.size(); ++i) {
        for (size_t j = 0; j <= i; ++j) {
            double s = 0.0;
            for (const auto& r : t.rows) s += (r[cols[i]] - (*mean)[i]) * (r[cols[j]] - (*mean)[j]);
            c.push_back(s / (n - df));
        }
    }
    return c;
}

double log_det_cholesky(std::vector<double> a, int n) {
    double ld = 0.0;
    std::vector<double> l(static_cast<size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = a[i * (i + 1) / 2 + j];
            for (int k = 0; k < j; ++k) s -= l[i * n + k] * l[j * n + k];
            if (i == j) {
                l[i * n + i] = std::sqrt(s);
                ld += 2.0 * std::log(l[i * n + i]);
            } else {
                l[i * n + j] = s / l[j * n + j];
            }
        }
    }
    return ld;
}

class HolzingerSwineford : public MomentsTest {
  protected:
    void SetUp() override {
        MomentsTest::SetUp();
        const std::string src = source_path("examples/data/holzinger_swineford_1939.csv");
        table_ = read_csv(src);
        std::ifstream in(src, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        write_file("hs.csv", ss.str());
        for (size_t k = 0; k < table_.header.size(); ++k) {
            const std::string& h = table_.header[k];
            if (h.size() == 2 && h[0] == 'x') {
                vars_.push_back({h, static_cast<int>(k) + 1});
                cols_.push_back(static_cast<int>(k));
            }
        }
        ASSERT_EQ(vars_.size(), 9u);
    }
    Table table_;
    std::vector<std::pair<std::string, int>> vars_;
    std::vector<int> cols_;
};

TEST_F(HolzingerSwineford, CovariancesMeansAndLogDetMatchTwoPassUnderBothDivisors) {
    for (const char* vd : {"DF", "N"}) {
        SCOPED_TRACE(vd);
        vardef(vd);
        group("hs", vars_);
        ASSERT_EQ(run_passes(), 0);
        std::vector<double> want_mean;
        const auto want =
            two_pass_cov(table_, cols_, std::string(vd) == "DF" ? 1.0 : 0.0, &want_mean);
        const auto got = cov();
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_LT(rel_diff(got[k], want[k]), kMomentTol) << k;
        const auto gm = means();
        for (size_t k = 0; k < want_mean.size(); ++k)
            EXPECT_LT(rel_diff(gm[k], want_mean[k]), kMomentTol) << k;
        EXPECT_EQ(g_.nobs, 301.0);
        EXPECT_EQ(g_.nobs_source, NOBS_RAW);
        EXPECT_EQ(g_.weight_count, std::string(vd) == "DF" ? 300.0 : 301.0);
        EXPECT_LT(rel_diff(g_.log_det_s, log_det_cholesky(want, 9)), kMomentTol);
        EXPECT_EQ(g_.s_singular, 0);
    }
}

TEST_F(HolzingerSwineford, EveryThreadCountGivesTheSameMoments) {
    std::vector<double> first;
    for (const char* t : {"0", "1", "2", "7", "100", "250"}) {
        SCOPED_TRACE(t);
        host_.set_macro("zacorr_threads", t);
        group("hs", vars_);
        ASSERT_EQ(run_passes(), 0);
        const auto got = cov();
        if (first.empty()) first = got;
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_LT(rel_diff(got[k], first[k]), kMomentTol) << k;
    }
    // 250 threads are clipped to 100; with nine variables a worker gets
    // 1,024 rows at a time (64 rows are only 2,880 products).
    host_.set_option("DEBUG", "zacorr");
    host_.set_macro("zacorr_threads", "250");
    group("hs", vars_);
    ASSERT_EQ(run_passes(), 0);
    EXPECT_TRUE(log_has("zacorr: 100 thread(s), vecsize=1024"));
}

TEST_F(HolzingerSwineford, PartialCovarianceIsTheResidualCovarianceOfTheRegressions) {
    // x1, x2 on x3 and x4: residual covariance by the normal equations.
    group("hs", {vars_[0], vars_[1]}, {vars_[2], vars_[3]});
    ASSERT_EQ(run_passes(), 0);
    std::vector<double> mean;
    const auto c = two_pass_cov(table_, {cols_[0], cols_[1], cols_[2], cols_[3]}, 1.0, &mean);
    auto at = [&](int i, int j) {
        return i >= j ? c[i * (i + 1) / 2 + j] : c[j * (j + 1) / 2 + i];
    };
    // S11 - S12 S22^-1 S21 with the 2×2 inverse written out.
    const double a = at(2, 2), b = at(3, 2), d = at(3, 3), det = a * d - b * b;
    auto resid = [&](int i, int j) {
        const double ui = at(i, 2), vi = at(i, 3), uj = at(j, 2), vj = at(j, 3);
        return at(i, j) - (ui * (d * uj - b * vj) + vi * (-b * uj + a * vj)) / det;
    };
    // VARDEF=DF counts the two PARTIAL variables as lost degrees of freedom.
    const double n = 301.0, scale = (n - 1.0) / (n - 1.0 - 2.0);
    const auto got = cov();
    EXPECT_LT(rel_diff(got[0], resid(0, 0) * scale), 1e-10);
    EXPECT_LT(rel_diff(got[1], resid(1, 0) * scale), 1e-10);
    EXPECT_LT(rel_diff(got[2], resid(1, 1) * scale), 1e-10);
    EXPECT_EQ(g_.df_adjustment, -2.0);
    EXPECT_EQ(g_.weight_count, 298.0);
}

TEST_F(HolzingerSwineford, RidgeMultipliesTheVariances) {
    // One thread: both runs sum in the same order, so the comparison is exact.
    host_.set_macro("zacorr_threads", "1");
    group("hs", {vars_[0], vars_[1]});
    ASSERT_EQ(run_passes(), 0);
    const auto plain = cov();
    opt_set(&node_, procopt::kRidge, true);
    number_option(procopt::kSlotRidge, 0.5);
    group("hs", {vars_[0], vars_[1]});
    ASSERT_EQ(run_passes(), 0);
    const auto ridged = cov();
    EXPECT_DOUBLE_EQ(ridged[0], plain[0] * 1.5);
    EXPECT_DOUBLE_EQ(ridged[1], plain[1]);
    EXPECT_DOUBLE_EQ(ridged[2], plain[2] * 1.5);
    EXPECT_EQ(logged(352, 2022), 1);
}

TEST_F(HolzingerSwineford, AReadErrorPartWayIsADataProblemInEveryMode) {
    for (const char* t : {"0", "1", "3"}) {
        SCOPED_TRACE(t);
        host_.set_macro("zacorr_threads", t);
        group("hs", vars_);
        host_.fail_service("data_read", 100);
        EXPECT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 1);
        EXPECT_EQ(ps_ptr->rc, RC_GROUP_DATA);
        EXPECT_TRUE(log_has("injected failure"));
        ps_ptr->rc = 0;
    }
}

// The fourth-order pass of the ADF weights reads the data once more in
// pass 1: a read that fails part-way must not leave a weight matrix of the
// observations read before it.  The weight is unavailable: WLS ends the
// group with an error, its two-stage form goes on as ULS with a warning.
TEST_F(HolzingerSwineford, AReadErrorInTheFourthOrderPassLeavesNoWeightOfPartOfTheData) {
    constexpr int kWeightUnavailable = 2017, kTwoStageWeightsFallBack = 8883;
    const struct {
        int method, rc, method_after, message, not_message;
    } cases[] = {
        {METHOD_WLS, 1, METHOD_NONE, kWeightUnavailable, kTwoStageWeightsFallBack},
        {METHOD_LSWLS, 0, METHOD_ULS, kTwoStageWeightsFallBack, kWeightUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        ps_ptr->method = c.method;
        group("hs", vars_);
        ASSERT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 0);
        host_.fail_service("data_read", 100);
        EXPECT_EQ(describe_group_data(current_procstate(), &g_, {GroupUse::fitted, true}), c.rc);
        EXPECT_TRUE(log_has("injected failure"));
        EXPECT_EQ(logged(352, c.message), 1);
        EXPECT_EQ(logged(352, c.not_message), 0);
        EXPECT_EQ(ps_ptr->method, c.method_after);
        host_.log().clear();
        ps_ptr->rc = 0;
    }
}

TEST_F(HolzingerSwineford, AThreadThatCannotBeCreatedStopsTheStep) {
    // A thread starts when it gets its first block, and data of one block
    // (the 301 rows) start none: four copies of the rows make two blocks, and
    // the first thread is the one that fails.
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"), std::ios::binary);
    std::string header, line, rows;
    std::getline(in, header);
    while (std::getline(in, line)) rows += line + "\n";
    write_file("hs4.csv", header + "\n" + rows + rows + rows + rows);
    host_.set_macro("zacorr_threads", "4");
    group("hs4", vars_);
    host_.fail_service("kernel_thread", 1);
    // Out of memory (each thread takes a stack), with its message.
    int stop_rc = 0;
    try {
        read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true});
    } catch (const host::StepStop& stop) {
        stop_rc = stop.rc;
    }
    EXPECT_EQ(stop_rc, RC_MEMORY);
    EXPECT_EQ(logged(174, 56), 1);
}

TEST_F(HolzingerSwineford, GlsWeightIsTheInverseOfTheSampleCovariances) {
    ps_ptr->method = METHOD_GLS;
    group("hs", {vars_[0], vars_[1], vars_[2]});
    ASSERT_EQ(run_passes(), 0);
    const auto c = cov();
    auto s = [&](int i, int j) { return i >= j ? c[i * (i + 1) / 2 + j] : c[j * (j + 1) / 2 + i]; };
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double prod = 0.0;
            for (int k = 0; k < 3; ++k) prod += s(i, k) * el(g_.weight_matrix, k, j);
            EXPECT_NEAR(prod, i == j ? 1.0 : 0.0, tol::kMatrixChain);
        }
    }
}

TEST_F(MomentsTest, RidgeWithoutAValueMakesASingularMatrixPositiveDefinite) {
    write_file("sing2.csv", "x,y\n1,2\n2,4\n3,6\n4,8\n");
    opt_set(&node_, procopt::kRidge, true);
    group("sing2", {{"x", 1}, {"y", 2}});
    ASSERT_EQ(run_passes(), 0);
    EXPECT_EQ(logged(352, 2021), 1);
    EXPECT_EQ(logged(352, 2025), 0);
    EXPECT_FALSE(is_missing(g_.log_det_s));
    const auto c = cov();
    EXPECT_GT(c[0] * c[2] - c[1] * c[1], 0.0);
}

// Whether RIDGE without a value ridges, and by how much, is judged on the
// matrix in correlation form: the same data in units 1e-3 of their own
// (variances near 1e-6, every eigenvalue below the target 0.001 as they
// stand) take no ridge when they are regular, and the same ridge factor on
// every variance when they are singular.
TEST_F(MomentsTest, RidgeWithoutAValueJudgesTheMatrixWhateverItsUnits) {
    const char* const regular[] = {"x,y\n1,2\n2,1\n3,4\n4,2\n",
                                   "x,y\n0.001,0.002\n0.002,0.001\n0.003,0.004\n0.004,0.002\n"};
    const char* const singular[] = {"x,y\n1,2\n2,4\n3,6\n4,8\n",
                                    "x,y\n0.001,0.002\n0.002,0.004\n0.003,0.006\n0.004,0.008\n"};
    opt_set(&node_, procopt::kRidge, true);
    double factor[2] = {0.0, 0.0};
    for (int u = 0; u < 2; ++u) {
        SCOPED_TRACE(u);
        const std::string r = "rr" + std::to_string(u), s = "rs" + std::to_string(u);
        write_file(r + ".csv", regular[u]);
        group(r, {{"x", 1}, {"y", 2}});
        ASSERT_EQ(run_passes(), 0);
        EXPECT_EQ(logged(352, 2021), u);  // the singular data of the step before
        write_file(s + ".csv", singular[u]);
        group(s, {{"x", 1}, {"y", 2}});
        ASSERT_EQ(run_passes(), 0);
        EXPECT_EQ(logged(352, 2021), u + 1);
        // Var(x) of the data as read is 5/3 in their own units.
        factor[u] = cov()[0] / (5.0 / 3.0 * (u == 0 ? 1.0 : 1e-6));
    }
    EXPECT_GT(factor[0], 1.0);
    EXPECT_NEAR(factor[1], factor[0], 1e-9 * factor[0]);
}

TEST_F(MomentsTest, FimlCountsCompleteAndIncompleteObservations) {
    ps_ptr->method = METHOD_FIML;
    vardef("N");
    // p = 3: one complete and one incomplete observation are too few.
    write_file("fm1.csv", "a,b,c\n1,2,3\n1,.,2\n.,.,.\n");
    group("fm1", {{"a", 1}, {"b", 2}, {"c", 3}});
    EXPECT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 1);
    EXPECT_EQ(logged(352, 2596), 1);

    // One complete observation among incomplete ones: no sums, the
    // one-complete bit is set and the moments are left to the case data.
    write_file("fm2.csv", "a,b,c,f\n1,2,3,1\n1,.,2,2.7\n2,1,.,1\n.,4,4,1\n");
    group("fm2", {{"a", 1}, {"b", 2}, {"c", 3}}, {}, 4);
    ASSERT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 0);
    EXPECT_EQ(g_.ncomplete, 1.0);
    EXPECT_EQ(g_.n_incomplete_records, 3.0);
    EXPECT_EQ(g_.n_incomplete, 4.0);  // 2 + 1 + 1
    EXPECT_TRUE(stmt_bit(&node_, kGroupByteData, kGroupOneCompleteBit));
    EXPECT_EQ(zmatabl(g_.moment_matrix, 'm'), '.');
}

TEST_F(MomentsTest, ReservedMembersDeliverPrecomputedSums) {
    // Sums about zero of (1,2), (2,4), (3,3): used, N, W, sums, cross-products.
    write_file("_ZSQL_.csv", "u,n,w,s1,s2,c11,c21,c22\n3,3,3,6,9,14,19,29\n");
    vardef("N");
    group("_ZSQL_", {{"s1", 4}, {"s2", 5}});
    ASSERT_EQ(run_passes(), 0);
    EXPECT_EQ(g_.data_nobs, 3.0);
    EXPECT_EQ(g_.nobs_read_g, 12345.0);
    const auto c = cov();
    EXPECT_NEAR(c[0], 2.0 / 3.0, tol::kRounding);
    EXPECT_NEAR(c[1], 1.0 / 3.0, tol::kRounding);
    EXPECT_NEAR(means()[1], 3.0, tol::kRounding);

    // No table provider is attached to a group's input: a clean failure.
    write_file("_MKXPX_.csv", "a\n1\n");
    group("_MKXPX_", {{"a", 1}});
    EXPECT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 1);
    EXPECT_EQ(ps_ptr->rc, RC_MATRIX_ERRORS);
    EXPECT_TRUE(log_has("Reading _MKXPX_ table failed"));
}

// The note flags from the DEBUG= words and the host's SQL trace and
// message-level options; "-zsqlnote" logs what was read.
TEST_F(MomentsTest, SqlNoteFlagsFromDebugWordsAndHostOptions) {
    struct Case {
        const char *debug, *trace, *generation, *level;
        int flags;
    };
    const Case cases[] = {
        {"", nullptr, nullptr, nullptr, 0},  // MSGLEVEL defaults to N
        {"sqlnotes=6", "ALL", nullptr, nullptr, 6},
        {"sqlnotes", nullptr, nullptr, nullptr, 1},
        {"", "all", nullptr, nullptr, -1},
        {"", "NOTE", nullptr, nullptr, kSqlNoteGeneration | kSqlNoteTrace},
        {"", "SOURCE", nullptr, nullptr, kSqlNoteSource},
        {"", "NOTE SOURCE", nullptr, nullptr, kSqlNoteGeneration | kSqlNoteTrace | kSqlNoteSource},
        {"", nullptr, nullptr, "I", kSqlNoteGeneration},
        {"", nullptr, "NONE", "I", 0},
        {"", nullptr, "DBMS", "N", 0},
    };
    for (const Case& c : cases) {
        host_.set_option("DEBUG", c.debug);
        host_.set_option("SQL_IP_TRACE", c.trace != nullptr ? c.trace : "");
        host_.set_option("SQLGENERATION", c.generation != nullptr ? c.generation : "");
        if (c.level != nullptr)
            host_.set_option("MSGLEVEL", c.level);
        else
            host_.set_option("MSGLEVEL", "");
        EXPECT_EQ(get_sql_note_flags(), c.flags)
            << c.debug << " / " << (c.trace ? c.trace : "-") << " / "
            << (c.generation ? c.generation : "-") << " / " << (c.level ? c.level : "-");
    }
    host_.log().clear();
    host_.set_option("DEBUG", "zsqlnote");
    host_.set_option("SQL_IP_TRACE", "note");
    host_.set_option("SQLGENERATION", "DBMS");
    host_.set_option("MSGLEVEL", "I");
    EXPECT_EQ(get_sql_note_flags(), kSqlNoteGeneration | kSqlNoteTrace);
    for (const char* line : {"SQL_IP_TRACE=note", "SQLGENERATION=DBMS", "MSGLEVEL=I", "zsqlnote=3"})
        EXPECT_TRUE(log_has(line)) << line;
}

TEST_F(MomentsTest, AFirstBlockWithoutUsableRowsLeavesTheThreadedSumsIntact) {
    // The first 130 observations are unusable, so the first accepted row
    // lands in a later block than the first record's.
    std::string csv = "x,y\n";
    for (int k = 0; k < 130; ++k) csv += ".,1\n";
    for (int k = 0; k < 500; ++k)
        csv += std::to_string(1000 + k % 7) + "," + std::to_string(k % 11) + "\n";
    write_file("late.csv", csv);
    std::vector<double> first;
    for (const char* t : {"0", "3"}) {
        SCOPED_TRACE(t);
        host_.set_macro("zacorr_threads", t);
        group("late", {{"x", 1}, {"y", 2}});
        ASSERT_EQ(run_passes(), 0);
        const auto got = cov();
        if (first.empty()) first = got;
        for (size_t k = 0; k < got.size(); ++k) EXPECT_LT(rel_diff(got[k], first[k]), 1e-12) << k;
    }
}

// NIST StRD univariate summary statistics: the shift on the first
// observation keeps the digits that a plain sum of squares loses.
TEST_F(MomentsTest, NistAccuracyDataKeepTheirStandardDeviations) {
    struct Case {
        const char* name;
        const char *first, *lo, *hi;
        int pairs;
        double mean, sd, tol;
    };
    const Case cases[] = {
        {"NumAcc1", "10000002", "10000001", "10000003", 1, 10000002.0, 1.0, 1e-15},
        {"NumAcc3", "1000000.2", "1000000.1", "1000000.3", 500, 1000000.2, 0.1, 1e-9},
        {"NumAcc4", "10000000.2", "10000000.1", "10000000.3", 500, 10000000.2, 0.1, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string csv = std::string("y\n") + c.first + "\n";
        for (int k = 0; k < c.pairs; ++k) csv += std::string(c.lo) + "\n" + c.hi + "\n";
        // One member per case: the host keeps a data set it has read.
        const std::string member = std::string("acc_") + c.name;
        write_file(member + ".csv", csv);
        for (const char* t : {"0", "1", "3"}) {
            host_.set_macro("zacorr_threads", t);
            group(member, {{"y", 1}});
            ASSERT_EQ(run_passes(), 0);
            EXPECT_LT(rel_diff(means()[0], c.mean), 1e-15) << t;
            EXPECT_LT(rel_diff(std::sqrt(cov()[0]), c.sd), c.tol) << t;
        }
    }
}

TEST_F(MomentsTest, FrequenciesAreFlooredAndWeightsScaleTheMoments) {
    // f = 2.7 counts as 2; f = 0.5 is set aside as bad.
    write_file("fw.csv", "x,y,f,w\n1,2,2.7,1\n3,1,1,2\n5,7,0.5,1\n2,2,1,1\n");
    for (const char* t : {"0", "1", "2"}) {
        SCOPED_TRACE(t);
        host_.set_macro("zacorr_threads", t);
        group("fw", {{"x", 1}, {"y", 2}}, {}, 3);
        ASSERT_EQ(run_passes(), 0);
        EXPECT_EQ(g_.data_nobs, 4.0);  // 2 + 1 + 1
        EXPECT_EQ(g_.nobs_read_g, 4.0);
        EXPECT_EQ(g_.ncomplete, 3.0);
        // Expanded data x = 1,1,3,2: mean 1.75, css = 2.75, var = 2.75/3.
        EXPECT_NEAR(means()[0], 1.75, tol::kRounding);
        EXPECT_NEAR(cov()[0], 2.75 / 3.0, tol::kRounding);
        EXPECT_GE(logged(230, 4), 1);
    }
    // WEIGHT: W = 1·1 + 1·2 + 1·1 (f 2.7 → 2 gives 2·1): weighted mean of x.
    host_.set_macro("zacorr_threads", "1");
    group("fw", {{"x", 1}, {"y", 2}}, {}, 3, 4);
    ASSERT_EQ(run_passes(), 0);
    EXPECT_EQ(g_.sum_weights_g, 5.0);
    EXPECT_NEAR(means()[0], (2 * 1 + 2 * 3 + 1 * 2) / 5.0, tol::kRounding);
}

TEST_F(MomentsTest, DataProblemsEndTheGroupWithTheirMessages) {
    struct Case {
        const char* csv;
        int catalogue, message;
    };
    const Case cases[] = {
        {"x,y\n", 230, 5},  // no observation
        // Each row incomplete: nothing usable, and only FIML would use them.
        {"x,y\n.,1\n2,.\n", 352, 9112},
        {"x,y\n.,1\n.,2\n", 352, 1705},  // x never observed
        {"x,y\n1,2\n", 230, 7},          // N = 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csv);
        const std::string member = "bad" + std::to_string(c.message);
        write_file(member + ".csv", c.csv);
        group(member, {{"x", 1}, {"y", 2}});
        EXPECT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 1);
        EXPECT_EQ(logged(c.catalogue, c.message), 1);
        EXPECT_EQ(logged(230, 6), 0);
        EXPECT_EQ(ps_ptr->rc, RC_GROUP_DATA);
        ps_ptr->rc = 0;
    }
}

// A singular covariance matrix is a property of the group's data: under ML
// the group's data cannot be used (return code 108), and the step goes on
// to the next BY group instead of stopping.
TEST_F(MomentsTest, SingularCovarianceUnderMlMakesTheGroupsDataUnusable) {
    write_file("sing.csv", "x,y\n1,2\n2,4\n3,6\n4,8\n");
    group("sing", {{"x", 1}, {"y", 2}});
    EXPECT_EQ(run_passes(), pelox::data::GROUP_DATA_UNUSABLE);
    EXPECT_EQ(logged(352, 2025), 1);
    EXPECT_EQ(ps_ptr->rc, RC_GROUP_DATA);
}

TEST(VardefDivisor, EachValueSelectsItsDivisor) {
    struct Case {
        const char* vardef;
        double n, df, w, want;
    };
    const Case cases[] = {
        {"DF      ", 10, 1, 7, 9},         {"N       ", 10, 1, 7, 10}, {"WDF     ", 10, 1, 7, 6},
        {"WEIGHT  ", 10, 1, 7, 7},         {"WGT     ", 10, 1, 7, 7},  {"DF      ", 1, 2, 7, 0},
        {"WDF     ", 10, 1, 1 + 1e-20, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compute_vardef_divisor(c.vardef, c.n, c.df, c.w), c.want) << c.vardef;
    }
}

TEST_F(MomentsTest, AnUnknownVardefIsReportedAndFallsBackToDf) {
    EXPECT_EQ(compute_vardef_divisor("XYZ     ", 10, 1, 7), 9.0);
    EXPECT_TRUE(log_has("invalid VARDEF=XYZ"));
}

}  // namespace
}  // namespace pelox::test
