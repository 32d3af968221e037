// FIML observation by observation: at every observation the swept inverse,
// its log-determinant and the moment map of the present variables against
// a direct inversion; the same walk over the three record sources; the
// sweeps a change of pattern costs.
#include "evaluate/fiml_observations.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/data/miss_patterns.h"
#include "core/data/missing.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "test_util.h"
#include "tests/tolerances.h"

namespace tol = pelox::test::tol;

namespace {

using pelox::packed_index;

// Bound on how far the running inverse and log-determinant may stray from a fresh inversion of the
// same pattern; kPivotTol below is not a comparison bound but the pivot limit handed to the
// sweeps.
constexpr double kSweepTol = 1e-10;
constexpr double kPivotTol = 1e-12;
// Besides sizing Sigma and mu, this fixes the record layout: kP values and then the frequency, so
// a record takes kP + 1 = 6 doubles and x[kP] is its frequency.
constexpr int kP = 5;

// A positive-definite Sigma (packed) and mu of five variables.
std::vector<double> sigma_of() {
    // Filled row by row through the lower triangle, the order packed_index reads. The diagonal
    // runs from 2.0 to 3.2 and the covariances fall from 0.2 for neighbours to 0.08 for variables
    // 0 and 4. Each diagonal element exceeds the sum of its row's covariances, which makes Sigma
    // positive definite, and so every Sigma_o cut from it.
    std::vector<double> s;
    for (int i = 0; i < kP; ++i)
        for (int j = 0; j <= i; ++j) s.push_back(i == j ? 2.0 + 0.3 * i : 0.4 / (1 + i - j));
    return s;
}
const std::vector<double> kMu = {0.5, -1.0, 2.0, 0.0, 1.5};

// Observations: five values (NaN = absent) then the frequency.
std::vector<std::vector<double>> observations() {
    // The eight rows fall into six patterns: the first two share {0, 2, 3}, and the third and
    // seventh share {3, 4}. Frequency 2.7 tests the floor to 2, and 0.5 a row that must drop out
    // although its pattern has another, valid row.
    const double m = std::nan("");
    return {{1.0, m, 2.5, 0.3, m, 1}, {0.2, m, 1.5, -0.4, m, 2.7}, {m, m, m, 1.0, 2.0, 1},
            {1.1, 0.4, m, m, m, 1},   {1.0, m, 2.0, 0.5, 1.1, 1},  {m, 0.1, 2.2, 0.9, 1.4, 1},
            {m, m, m, 1.5, 2.2, 0.5}, {0.8, 0.9, 1.9, m, 1.7, 3}};
}

// ln|Sigma_o| and Sigma_o^-1 (packed) of the present variables.
void direct(const std::vector<double>& sigma, const std::vector<int>& o, double* log_det,
            std::vector<double>* inverse) {
    // Selects Sigma_o in packed order and inverts it in place. A failed ASSERT leaves only this
    // function, so the caller goes on with whatever *log_det held; callers therefore set it to 0
    // first.
    inverse->clear();
    for (size_t a = 0; a < o.size(); ++a)
        for (size_t b = 0; b <= a; ++b) inverse->push_back(sigma[packed_index(o[a], o[b])]);
    // The determinant comes back as det[0] * 10^det[1], so its log is taken in two parts: a pair
    // (2.5, 2) gives ln 2.5 + 2 ln 10 = ln 250.
    double det[2];
    ASSERT_EQ(pelox::invert_packed_spd(static_cast<int>(o.size()), 0.0, det, inverse->data()), 0);
    *log_det = std::log(det[0]) + pelox::kLn10 * det[1];
}

// The observations grouped into patterns and chained, as the loader holds them.
struct Chained {
    // The nodes hold raw pointers into records, chain and nodes itself. None of these may be
    // resized once the constructor has linked them, and a copy of the struct would still point
    // into the one it was copied from.
    std::vector<std::vector<double>> records;  // per chained pattern, its records
    std::vector<ChainedPattern> chain;
    std::vector<MISSPATTERN> nodes;
    explicit Chained(const std::vector<std::vector<double>>& obs) {
        std::vector<std::vector<uint8_t>> sets;
        std::vector<std::vector<double>> by_set;
        for (const auto& x : obs) {
            std::vector<uint8_t> s(kP);
            for (int j = 0; j < kP; ++j) s[j] = std::isnan(x[j]) ? 0 : 1;
            // A linear search for the presence set; a set not met before is appended, so sets and
            // by_set stay parallel and rows keep their order within a pattern.
            size_t k = 0;
            while (k < sets.size() && sets[k] != s) ++k;
            if (k == sets.size()) {
                sets.push_back(s);
                by_set.emplace_back();
            }
            by_set[k].insert(by_set[k].end(), x.begin(), x.end());
        }
        chain = chain_patterns(sets, kP);
        nodes.resize(chain.size());
        // The chain has an order of its own, and source leads back to the set each link was made
        // from. Records are rearranged here to run parallel to the chain, so index k means the
        // same pattern in records, chain and nodes.
        for (size_t k = 0; k < chain.size(); ++k) records.push_back(by_set[chain[k].source]);
        for (size_t k = 0; k < chain.size(); ++k) {
            MISSPATTERN& m = nodes[k];
            m.list_kind = chain[k].kind;
            m.list_length = static_cast<int32_t>(chain[k].list.size());
            m.list = chain[k].list.data();
            // Pattern {0, 2, 3} holds 12 doubles, hence 2 records. Absent places still hold NaN
            // here, while the other two record sources below put missing_value() there.
            m.record_count = static_cast<int32_t>(records[k].size() / (kP + 1));
            m.first_record = records[k].data();
            m.next = k + 1 < chain.size() ? &nodes[k + 1] : nullptr;
        }
    }
};

struct Checker {
    std::vector<double> sigma;
    int seen = 0;
    // Static so that it can serve as a plain callback; the Checker travels through the user
    // pointer. Each call inverts Sigma_o afresh, so an error carried from one pattern to the next
    // by the sweeps would show.
    static int32_t observe(void* user, const PATTERNSTATE& st, double freq) {
        auto* c = static_cast<Checker*>(user);
        std::vector<int> o;
        for (int j = 0; j < kP; ++j)
            if (st.present[j]) o.push_back(j);
        EXPECT_EQ(st.present_count, static_cast<int32_t>(o.size()));
        double log_det = 0.0;
        std::vector<double> inverse;
        direct(c->sigma, o, &log_det, &inverse);
        EXPECT_NEAR(st.pattern_log_det, log_det, kSweepTol) << "observation " << c->seen;
        for (size_t k = 0; k < inverse.size(); ++k)
            EXPECT_NEAR(st.pattern_inverse[k], inverse[k], kSweepTol) << "element " << k;
        // The map sends a covariance of two present variables to its place
        // among the pattern's moments, and the others to -1.
        for (int i = 0; i < kP; ++i)
            for (int j = 0; j <= i; ++j) {
                const int32_t at = st.pattern_map[packed_index(i, j)];
                if (st.present[i] && st.present[j]) {
                    // a and b are the positions of i and j among the present variables. With {0,
                    // 2, 3} present, the covariance of 3 and 2 has a = 2, b = 1 and so belongs at
                    // packed place 4. The searches end because both variables are known to be in
                    // o.
                    int a = 0, b = 0;
                    while (o[a] != i) ++a;
                    while (o[b] != j) ++b;
                    EXPECT_EQ(at, packed_index(a, b));
                } else {
                    EXPECT_EQ(at, -1);
                }
            }
        EXPECT_GE(freq, 1.0);
        EXPECT_EQ(freq, std::floor(freq));
        ++c->seen;
        return 0;
    }
};

// Sizes and map of a group whose variables are the form's five observed
// exogenous variables, in order.
FORMSIZES sizes_of() { return FORMSIZES{0, kP, 0, kP, 0}; }
std::vector<int32_t> identity_map() {
    std::vector<int32_t> m;
    // The 15 covariances map to themselves; the means then start again from 0, being numbered
    // apart from the covariances.
    for (int k = 0; k < kP * (kP + 1) / 2; ++k) m.push_back(k);
    for (int i = 0; i < kP; ++i) m.push_back(i);
    return m;
}

TEST(FimlObservations, SweptInverseMatchesEveryObservationsPattern) {
    Chained ch(observations());
    Checker checker{sigma_of()};
    const FimlObservationSink sink{&Checker::observe, &checker};
    FimlRecordSources src;
    src.patterns = ch.nodes.data();
    src.pattern_count = static_cast<int32_t>(ch.nodes.size());
    src.record_step = kP + 1;
    const std::vector<double> single = {0.1, 0.2, 0.3, 0.4, 0.5, 1};
    src.single_complete_record = single.data();
    const std::vector<int32_t> map = identity_map();
    ASSERT_EQ(evaluate_fiml_function(nullptr, nullptr, &sink, src, checker.sigma.data(), kMu.data(),
                                     kP, map.data(), sizes_of(), kPivotTol, FIML_MODE_OBSERVATIONS),
              0);
    // All but the row of frequency 0.5, and the single complete record.
    EXPECT_EQ(checker.seen, 8);
}

struct Reader {
    const std::vector<std::vector<double>>* obs;
    size_t next = 0;
    static bool read(void* user, double* buffer) {
        auto* r = static_cast<Reader*>(user);
        if (r->next >= r->obs->size()) return false;
        // Rows are handed out once and next is never rewound, so a Reader serves a single
        // evaluation. The copy runs to j = kP to take the frequency along.
        const std::vector<double>& x = (*r->obs)[r->next++];
        for (int j = 0; j <= kP; ++j) buffer[j] = std::isnan(x[j]) ? missing_value() : x[j];
        return true;
    }
};

TEST(FimlObservations, ValueIsTheSameFromEveryRecordSource) {
    const std::vector<double> sigma = sigma_of();
    // The sum of f (ln|Sigma_o| + e' Sigma_o^-1 e) computed directly.
    double want = 0.0, want_observed = 0.0;
    for (const auto& x : observations()) {
        if (x[kP] < 1.0) continue;
        std::vector<int> o;
        for (int j = 0; j < kP; ++j)
            if (!std::isnan(x[j])) o.push_back(j);
        double log_det = 0.0;
        std::vector<double> inv;
        direct(sigma, o, &log_det, &inv);
        double q = 0.0;
        for (size_t a = 0; a < o.size(); ++a)
            for (size_t b = 0; b < o.size(); ++b)
                q += (x[o[a]] - kMu[o[a]]) * inv[packed_index(a, b)] * (x[o[b]] - kMu[o[b]]);
        want += std::floor(x[kP]) * (log_det + q);
        // Counts observed values weighted by whole frequencies: 3 + 6 + 2 + 2 + 4 + 4 + 12 = 33.
        // These are small integers, exact in a double, so the test can compare them with
        // EXPECT_EQ.
        want_observed += std::floor(x[kP]) * o.size();
    }
    std::vector<double> flat;
    for (auto x : observations()) {
        for (int j = 0; j < kP; ++j)
            if (std::isnan(x[j])) x[j] = missing_value();
        flat.insert(flat.end(), x.begin(), x.end());
    }
    Chained ch(observations());
    Reader reader{nullptr};
    const auto obs = observations();
    reader.obs = &obs;
    FimlRecordSources in_patterns, in_records, reread;
    in_patterns.patterns = ch.nodes.data();
    in_patterns.pattern_count = static_cast<int32_t>(ch.nodes.size());
    in_records.records = flat.data();
    in_records.record_count = static_cast<int32_t>(obs.size());
    reread.read_next = &Reader::read;
    reread.reader = &reader;
    for (const FimlRecordSources* src : {&in_patterns, &in_records, &reread}) {
        double value = 0.0, observed = 0.0;
        ASSERT_EQ(evaluate_fiml_function(&value, &observed, nullptr, *src, sigma.data(), kMu.data(),
                                         kP, nullptr, sizes_of(), kPivotTol, FIML_MODE_OBJECTIVE),
                  0);
        EXPECT_NEAR(value, want, tol::kIterative);
        EXPECT_EQ(observed, want_observed);
    }
}

TEST(FimlObservations, SweepsCostOnlyTheChangedVariables) {
    std::vector<double> full = sigma_of();
    double det[2];
    ASSERT_EQ(pelox::invert_packed_spd(kP, 0.0, det, full.data()), 0);
    // The calls below share full, status and st, each starting from the pattern the one before it
    // left, so their order matters. The start is Sigma^-1 with every variable present.
    std::vector<double> compact = full, work(kP);
    std::vector<char> status(kP, kPivotFree);
    std::vector<uint8_t> present(kP, 1);
    PATTERNSTATE st;
    st.present = present.data();
    st.present_count = kP;
    int32_t sweeps = -1;
    const int32_t absent_one[] = {3};
    MISSPATTERN m{};
    m.list_kind = MISSLIST_ABSENT;
    m.list_length = 1;
    m.list = absent_one;
    ASSERT_EQ(sweep_to_pattern(&sweeps, compact.data(), full.data(), work.data(), status.data(), kP,
                               m, st, kPivotTol),
              0);
    EXPECT_EQ(sweeps, 1);
    // The same pattern again costs nothing.
    ASSERT_EQ(sweep_to_pattern(&sweeps, compact.data(), full.data(), work.data(), status.data(), kP,
                               m, st, kPivotTol),
              0);
    EXPECT_EQ(sweeps, 0);
    // Back to every variable: the swept inverse is Sigma^-1 again.
    const int32_t one[] = {3};
    // MISSLIST_ABSENT lists the variables that are missing, whereas this kind names the one
    // variable whose presence flips; the same list {3} thus removes variable 3 above and brings it
    // back here.
    MISSPATTERN back{};
    back.list_kind = MISSLIST_ONE_CHANGE;
    back.list_length = 1;
    back.list = one;
    ASSERT_EQ(sweep_to_pattern(&sweeps, compact.data(), full.data(), work.data(), status.data(), kP,
                               back, st, kPivotTol),
              0);
    std::vector<double> inverse = sigma_of();
    ASSERT_EQ(pelox::invert_packed_spd(kP, 0.0, det, inverse.data()), 0);
    for (size_t k = 0; k < inverse.size(); ++k) EXPECT_NEAR(full[k], inverse[k], tol::kMatrixChain);
    EXPECT_NEAR(st.pattern_log_det, 0.0, tol::kMatrixChain);  // ln|Sigma_o| - ln|Sigma| back to 0
    // A pivot below the tolerance ends the move with 1.
    EXPECT_EQ(sweep_to_pattern(&sweeps, compact.data(), full.data(), work.data(), status.data(), kP,
                               m, st, 1e300),
              1);
}

}  // namespace
