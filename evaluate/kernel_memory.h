// Working memory of the discrepancy kernels inside a step: the residuals'
// work matrix, checks of the scratch requests, and the store of one group's
// derivative rows, in memory or on the matrix library's utility data set.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/discrepancy_kernels.h"

namespace pelox::evaluate {

// Matrix numbers the kernels use: the work matrix that the step keeps for
// them, and two scratch numbers for a derivative store on the utility data set.
inline constexpr int kKernelWorkMatrix = 11;
inline constexpr int kCovStoreMatrix = 6;
inline constexpr int kMeanStoreMatrix = 7;

// Message 2020 (not enough memory), return code RC_MEMORY and a stop of the
// step when `bytes` are more than the memory available; else nothing.
void require_kernel_memory(double bytes);

// The work matrix: E = S - Sigma and e = m - mu of one group, symmetric of
// order p + 1 (the corner 0).  It is taken in memory when the library has
// room, else on the utility data set; with neither the step stops with
// RC_MEMORY and no message.  Released when the object goes.
class WorkResiduals : public ResidualRows {
  public:
    WorkResiduals(int32_t p, const double* s, const double* sigma, const double* s_means,
                  const double* mu, bool means);
    ~WorkResiduals() override;
    WorkResiduals(const WorkResiduals&) = delete;
    WorkResiduals& operator=(const WorkResiduals&) = delete;

    const double* packed() const override { return in_memory_; }
    void full_row(int32_t k, double* out) const override;
    void lower_row(int32_t i, double* out) const override;
    void mean_row(double* out) const override;

  private:
    int32_t p_;
    double* in_memory_ = nullptr;
};

// One group's derivative rows for the Hessian: the covariance derivatives
// (c doubles a row) and the mean derivatives (p doubles a row) of the
// parameters that have them, in increasing parameter order.
class DerivativeStore {
  public:
    // `step`: requests are checked against the memory available, and rows
    // that do not fit in memory go to matrices on the utility data set
    // (no room there: the step stops with RC_MEMORY, no message).
    DerivativeStore(int32_t p, int32_t cov_rows, int32_t mean_rows, bool step);
    ~DerivativeStore();
    DerivativeStore(const DerivativeStore&) = delete;
    DerivativeStore& operator=(const DerivativeStore&) = delete;

    bool on_utility_data_set() const { return on_disk_; }
    // Appends a row (null: the parameter has no such derivative).
    void add(int32_t parm, const double* d_sigma, const double* d_mu);
    int32_t size() const { return static_cast<int32_t>(rows_.size()); }
    int32_t parm(int32_t r) const { return rows_[r].parm; }
    // Row r's derivatives (null when it has none); `buffer` holds c + p
    // doubles for rows that are read back from the utility data set.
    const double* cov(int32_t r, double* buffer) const;
    const double* mean(int32_t r, double* buffer) const;

  private:
    struct Row {
        int32_t parm, cov_row, mean_row;
    };
    int32_t c_, p_;
    bool on_disk_ = false;
    int32_t cov_count_ = 0, mean_count_ = 0;
    std::vector<Row> rows_;
    std::vector<double> block_;  // in memory: the covariance rows, then the mean rows
    int32_t cov_rows_;
};

}  // namespace pelox::evaluate
