// Mixing weights: the optimizer's bounds on free weights and the start
// values moved inside their admissible range.
#include "evaluate/mixing_weights.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/data/missing.h"
#include "modelrec.h"

using namespace pelox::evaluate;

namespace {

constexpr double kNoBound = 1.7976931348623157e308;

// A mixture whose component k has the weight parameter parms[k], or a
// fixed weight fixed[k] where parms[k] is -1.
struct Mixture {
    std::vector<NAMEREF> refs;
    std::vector<double> starts;
    MIXREC mix{};
    Mixture(const std::vector<int32_t>& parms, const std::vector<double>& fixed) {
        for (size_t k = 0; k < parms.size(); ++k) {
            refs.push_back(NAMEREF{nullptr, 0, parms[k] >= 0 ? parms[k] : PARM_FIXED});
            starts.push_back(fixed[k]);
        }
        mix.component_count = static_cast<int32_t>(parms.size());
        mix.proportions = refs.data();
        mix.start_values = starts.data();
    }
};

TEST(MixingWeights, FreeWeightsAreBoundedByTheRoomTheFixedOnesLeave) {
    // Fixed weights 0.1 and 0.2 leave 0.7; parameter 2 had [-1, 0.5] and
    // keeps its tighter upper bound; parameter 0 is no weight.
    Mixture m({1, -1, 2, -1}, {0.0, 0.1, 0.0, 0.2});
    std::vector<double> lower = {-kNoBound, -kNoBound, -1.0}, upper = {kNoBound, kNoBound, 0.5};
    bound_mixing_weights(&m.mix, 1, 3, lower.data(), upper.data());
    EXPECT_EQ(lower, (std::vector<double>{-kNoBound, 0.0, 0.0}));
    EXPECT_DOUBLE_EQ(upper[1], 0.7);
    EXPECT_EQ(upper[2], 0.5);
    EXPECT_EQ(upper[0], kNoBound);
    // A weight parameter beyond the optimizer's parameters gets no bound.
    Mixture beyond({5, 1}, {0.0, 0.0});
    bound_mixing_weights(&beyond.mix, 1, 3, lower.data(), upper.data());
    EXPECT_DOUBLE_EQ(upper[1], 0.7);
}

TEST(MixingWeights, StartValuesOutsideTheirRangeMoveInside) {
    const double missing = missing_value();
    struct Case {
        const char* what;
        std::vector<int32_t> parms;
        std::vector<double> fixed, starts, expected;
    };
    const Case cases[] = {
        {"inside stays", {0, 1, -1}, {0, 0, 0.2}, {0.7, 0.5}, {0.7, 0.5}},
        {"at or above the room", {0, 1, -1}, {0, 0, 0.2}, {0.9, 0.8}, {0.792, 0.792}},
        {"at or below 0", {0, 1, -1}, {0, 0, 0.2}, {0.0, -0.3}, {0.008, 0.008}},
        {"overfull fixed weights", {0, -1, -1}, {0, 0.7, 0.5}, {0.3, 0.1}, {0.0198, 0.1}},
        {"no fixed weights", {0, 1}, {0, 0}, {1.5, 0.4}, {0.99, 0.4}},
        {"missing stays missing", {0, 1}, {0, 0}, {missing, 0.4}, {missing, 0.4}},
    };
    for (const Case& c : cases) {
        Mixture m(c.parms, c.fixed);
        std::vector<double> v = c.starts;
        adjust_mixing_weight_starts(&m.mix, 1, static_cast<int32_t>(v.size()), v.data());
        for (size_t j = 0; j < v.size(); ++j) {
            if (is_missing(c.expected[j])) {
                EXPECT_TRUE(is_missing(v[j])) << c.what;
                continue;
            }
            EXPECT_DOUBLE_EQ(v[j], c.expected[j]) << c.what << " parameter " << j;
        }
    }
}

}  // namespace
