// Pattern blocks of FIML and the reported group value.
#include "evaluate/fiml_function.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/data/miss_patterns.h"
#include "core/data/missing.h"
#include "evaluate/fiml_moment_space.h"
#include "packed_index.h"

using pelox::core::pattern_presence;

namespace pelox::evaluate {

// Reduces raw records to blocks of count, mean and covariance, one for each set of observed
// variables, and combines the blocks' fit into one group value. Blocks built from missing-data
// patterns, with the complete-data moments as a further block, first serve to choose a
// power-of-two unit for each variable. At an implied Sigma and mu, each block is then factored and
// its part weighted by its count. The first block that cannot be factored ends the evaluation with
// its code.
FimlBlock fiml_block_from_records(const std::vector<int32_t>& present, const double* records,
                                  int32_t count, int32_t step) {
    FimlBlock b;
    b.present = present;
    const size_t po = present.size();
    b.mean.assign(po, 0.0);
    b.cov.assign(pelox::packed_size(static_cast<int64_t>(po)), 0.0);
    // The last value of a record is its frequency: 2.7 counts as 2, while a missing one or one
    // below 1 drops the record. Both passes use this rule, so they accept the same records.
    auto frequency = [&](const double* r) {
        const double f = r[step - 1];
        return is_missing(f) || std::isless(f, 1.0) ? 0.0 : std::floor(f);
    };
    int32_t used = 0;
    const double* last = nullptr;
    for (int32_t r = 0; r < count; ++r) {
        const double* x = records + static_cast<int64_t>(r) * step;
        const double f = frequency(x);
        if (f == 0.0) continue;
        b.count += f;
        ++used;
        last = x;
        for (size_t a = 0; a < po; ++a) b.mean[a] += f * x[present[a]];
    }
    if (used == 0) return b;
    // Copying the values avoids the rounding of f * x / f; cov keeps the zeros it was assigned.
    if (used == 1) {
        // One observation (of any frequency) is its own mean, with no scatter.
        for (size_t a = 0; a < po; ++a) b.mean[a] = last[present[a]];
        b.deviation_rows = 0;
        return b;
    }
    for (double& m : b.mean) m /= b.count;
    // About the block's own mean: the second pass keeps the cross-products
    // free of the cancellation of raw sums.
    const bool keep_rows = static_cast<size_t>(used) <= po;
    // With no more records than variables the scaled deviations are kept too, as a factor of the
    // covariance matrix with few rows.
    if (keep_rows) {
        b.deviation_rows = used;
        b.deviations.assign(static_cast<size_t>(used) * po, 0.0);
    }
    std::vector<double> d(po);
    for (int32_t r = 0, row = 0; r < count; ++r) {
        const double* x = records + static_cast<int64_t>(r) * step;
        const double f = frequency(x);
        if (f == 0.0) continue;
        for (size_t a = 0; a < po; ++a) d[a] = x[present[a]] - b.mean[a];
        for (size_t a = 0, k = 0; a < po; ++a)
            for (size_t c = 0; c <= a; ++c, ++k) b.cov[k] += f * d[a] * d[c];
        if (keep_rows) {
            // Squares of the scaled rows sum to the covariance. Values 2 and 6 with frequencies 1
            // and 3 have mean 5 and deviations -3 and 1; the rows become -1.5 and 0.866, and 2.25
            // + 0.75 = 3 = (9 + 3) / 4.
            const double scale = std::sqrt(f / b.count);
            // Stored by columns: the used rows of one variable lie together.
            for (size_t a = 0; a < po; ++a) b.deviations[row + a * used] = scale * d[a];
            ++row;
        }
    }
    for (double& v : b.cov) v /= b.count;
    return b;
}

FimlCases fiml_cases_from_patterns(const MISSPATTERN* first, int32_t pattern_count,
                                   const double* single_complete_record, int32_t p,
                                   int32_t record_step) {
    FimlCases cases;
    const std::vector<std::vector<uint8_t>> sets = pattern_presence(first, pattern_count, p);
    const MISSPATTERN* m = first;
    // The presence sets and the linked patterns are walked in step, so set i must describe pattern
    // i of the list.
    for (const std::vector<uint8_t>& set : sets) {
        std::vector<int32_t> present;
        for (int32_t v = 0; v < p; ++v)
            if (set[v] != 0) present.push_back(v);
        FimlBlock b =
            fiml_block_from_records(present, m->first_record, m->record_count, record_step);
        // The totals are taken before the block is moved away; a block with count 0 adds nothing
        // and is dropped.
        cases.observed_in_incomplete += b.count * static_cast<double>(present.size());
        cases.incomplete_count += b.count;
        if (b.count > 0.0) cases.blocks.push_back(std::move(b));
        m = m->next;
    }
    // This record joins the blocks but leaves both totals for incomplete cases as they are.
    if (single_complete_record != nullptr) {
        std::vector<int32_t> all(static_cast<size_t>(p));
        for (int32_t v = 0; v < p; ++v) all[v] = v;
        FimlBlock b = fiml_block_from_records(all, single_complete_record, 1, record_step);
        if (b.count > 0.0) cases.blocks.push_back(std::move(b));
    }
    return cases;
}

namespace {

// The exponent of the power of two nearest x > 0 (x = m 2^e, 1/2 <= m < 1):
// it moves by exactly k when x is multiplied by 2^k.  Kept where its
// reciprocal is a normal number.
int nearest_binary_exponent(double x) {
    constexpr int kWidest = 1000;
    int e = 0;
    const double m = std::frexp(x, &e);
    // Nearest is meant on a log scale, with the border at sqrt(0.5): 5 = 0.625 * 2^3 gives 2, and
    // 6 = 0.75 * 2^3 gives 3.
    return std::clamp(m < std::sqrt(0.5) ? e - 1 : e, -kWidest, kWidest);
}

}  // namespace

// Needs the finished blocks in cases, since a variable's unit comes from its spread pooled over
// the blocks that observe it.
void set_fiml_units(FimlCases& cases, const FimlGroupData& g) {
    const int32_t p = g.p;
    std::vector<double> n(p, 0.0), s1(p, 0.0), s2(p, 0.0);
    const bool with_complete =
        g.complete_moments && g.nobs > 0.0 && g.s != nullptr && g.s_means != nullptr;
    const FimlBlock complete =
        with_complete ? complete_block(p, g.nobs, g.s, g.s_means, g.weight_count) : FimlBlock{};
    auto each = [&](auto f) {
        if (with_complete) f(complete);
        for (const FimlBlock& b : cases.blocks) f(b);
    };
    each([&](const FimlBlock& b) {
        for (size_t a = 0; a < b.present.size(); ++a) {
            n[b.present[a]] += b.count;
            s1[b.present[a]] += b.count * b.mean[a];
        }
    });
    for (int32_t j = 0; j < p; ++j)
        if (n[j] > 0.0) s1[j] /= n[j];
    // Pooled scatter is the scatter within blocks plus that of their means. Two blocks of count 2
    // with variance 0 and means 1 and 5 give s2 = 16, size 2, k = 1 and a scale of 0.5.
    each([&](const FimlBlock& b) {
        for (size_t a = 0; a < b.present.size(); ++a) {
            const int32_t j = b.present[a];
            const double d = b.mean[a] - s1[j];
            s2[j] += b.count * (b.cov[pelox::packed_index(static_cast<int64_t>(a), a)] + d * d);
        }
    });
    cases.unit_scale.assign(p, 1.0);
    // sum_j n_j 2 k_j, a whole number, times ln 2.
    double twice_exponents = 0.0;
    for (int32_t j = 0; j < p; ++j) {
        if (!(n[j] > 0.0)) continue;
        double size = std::sqrt(s2[j] / n[j]);
        // A variable without spread is sized by its mean; if that is zero as well, its scale stays
        // 1.
        if (!(std::isfinite(size) && size > 0.0)) size = std::fabs(s1[j]);
        if (!(std::isfinite(size) && size > 0.0)) continue;
        const int k = nearest_binary_exponent(size);
        cases.unit_scale[j] = std::ldexp(1.0, -k);
        twice_exponents += n[j] * (2.0 * k);
    }
    cases.log_units = twice_exponents * std::numbers::ln2;
}

double fiml_units_value(const FimlCases* cases, double n_incomplete, double weight_count) {
    if (cases == nullptr || cases->log_units == 0.0) return 0.0;
    return cases->log_units / (weight_count + n_incomplete);
}

// present must be ascending, as one index k follows it: with p = 4 and present {0, 2} the result
// is {1, 3}.
void fiml_missing_variables(const FimlBlock& b, int32_t p, std::vector<int32_t>& out) {
    out.clear();
    const size_t po = b.present.size();
    for (int32_t v = 0, k = 0; v < p; ++v) {
        if (static_cast<size_t>(k) < po && b.present[k] == v)
            ++k;
        else
            out.push_back(v);
    }
}

FimlBlock complete_block(int32_t p, double nobs, const double* s, const double* means,
                         double weight_count) {
    FimlBlock b;
    b.present.resize(p);
    for (int32_t v = 0; v < p; ++v) b.present[v] = v;
    b.count = nobs;
    b.cov.assign(s, s + pelox::packed_size(p));
    // Brings s to divisor nobs, as in the blocks made from records: with weight_count 99 and nobs
    // 100 the covariances shrink by 0.99. nobs must not be zero.
    if (weight_count != nobs) {
        const double to_likelihood = weight_count / nobs;
        for (double& c : b.cov) c *= to_likelihood;
    }
    b.mean.assign(means, means + p);
    return b;
}

double fiml_group_value(double incomplete_part, double complete_part, int32_t p, double nobs,
                        double n_incomplete, double weight_count, double observed_in_incomplete) {
    // complete_part is per observation and is multiplied by nobs here, whereas incomplete_part
    // already carries its counts. The constant enters once for each observed value: p = 3, nobs =
    // 10 and 7 values in incomplete cases make 37.
    const double minus_2_log_l = incomplete_part + complete_part * nobs +
                                 (p * nobs + observed_in_incomplete) * kFimlLogTwoPi;
    return minus_2_log_l / (weight_count + n_incomplete);
}

int32_t fiml_value_at(const FimlGroupData& g, const double* sigma, const double* mu,
                      double* value) {
    // Without unit scales, as before set_fiml_units has run, null is passed instead.
    const FimlImplied implied = fiml_implied(
        g.p, sigma, mu,
        g.cases != nullptr && !g.cases->unit_scale.empty() ? g.cases->unit_scale.data() : nullptr);
    FimlBlockWork work;
    double complete_part = 0.0, incomplete_part = 0.0, observed = 0.0;
    if (g.complete_moments && g.nobs > 0.0) {
        const FimlBlock all = complete_block(g.p, g.nobs, g.s, g.s_means, g.weight_count);
        // On failure *value is left unwritten, so callers must look at the return code first.
        if (const int32_t rc = factor_fiml_block(all, implied, work, &complete_part);
            rc != FIML_BLOCK_OK)
            return rc;
    }
    if (g.cases != nullptr) {
        for (const FimlBlock& b : g.cases->blocks) {
            double v = 0.0;
            if (const int32_t rc = factor_fiml_block(b, implied, work, &v); rc != FIML_BLOCK_OK)
                return rc;
            incomplete_part += b.count * v;
        }
        observed = g.cases->observed_in_incomplete;
    }
    *value = fiml_group_value(incomplete_part, complete_part, g.p, g.nobs, g.n_incomplete,
                              g.weight_count, observed);
    return 0;
}

}  // namespace pelox::evaluate
