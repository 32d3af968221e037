// The joint LM statistic of K parameters tested together, with m other
// free parameters partialled out: S = A - B C B', LM = N/2 x' S^-1 x and
// the expected changes -S^-1 x.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::output {

struct LmReleaseBlock {
    int32_t m = 0;              // other free parameters
    int32_t k = 0;              // parameters tested jointly
    const double* x = nullptr;  // gradient, K
    const double* b = nullptr;  // cross block, K rows of m
    const double* a = nullptr;  // information block, packed K
    const double* c = nullptr;  // inverse information of the others, packed m
};

struct LmReleaseResult {
    bool singular = true;
    double lm = 0.0;
    std::vector<double> change;  // K
};

// S is singular when its mean absolute diagonal is not above tol times the
// sum of |A_ii| (tol itself when m = 0), or when it cannot be inverted
// there.  A statistic below kLmNegligible is 0, and so is a change below
// that fraction of its standard error (lm_change_or_zero).
LmReleaseResult solve_lm_release_block(const LmReleaseBlock& block, double total_n, double tol);

}  // namespace pelox::output
