// The discrepancy kernels' work matrix, scratch checks and derivative store.
#include "evaluate/kernel_memory.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "host/message_numbers.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "procstate.h"
#include "zma/zma.h"

using namespace pelox::zma;
using pelox::core::host_emit_message;
using pelox::core::host_stop_step;
using pelox::core::memory_request_too_large;

namespace pelox::evaluate {

namespace {

// Gives the kernels their large work arrays, in memory first and on the utility data set when
// memory will not take them, and stops the step with RC_MEMORY when neither will. WorkResiduals
// fills its matrix while being constructed, and its row readers then go through the library
// wherever the matrix lies. DerivativeStore fixes its place at construction; rows are then
// appended with add and read back with cov and mean. Both give their library matrices back in
// their destructors.
[[noreturn]] void stop_for_memory() {
    raise_rc(current_procstate(), RC_MEMORY);
    host_stop_step(RC_MEMORY, 0);
}

// Matrix m on the utility data set; false when the data set cannot take it.
// A data set that cannot be extended is out of room like memory, so its
// failure is left to the caller rather than stopping the step as broken.
bool allocate_on_utility_data_set(int m, int nrows, int ncols, char type) {
    ZMAPROC& z = current_procstate()->zma;
    // A counter rather than a flag, raised only around this call, so that a surrounding use of it
    // keeps its setting. While it is raised the failure comes back as a return code for the caller
    // to judge.
    z.ignoredisk += 1;
    const int rc = zmaalld(m, nrows, ncols, type);
    z.ignoredisk -= 1;
    return rc == 0;
}

// Matrices are given back on a normal return; after a stop of the step (an
// exception on its way out, perhaps from the library itself) the step's end
// frees them with everything else.
void release_matrix(int m) {
    // Destructors also run while an exception unwinds, and calling the library again then could
    // enter it in the middle of its own failure.
    if (std::uncaught_exceptions() > 0) return;
    PROCSTATE* ps = current_procstate();
    if (ps != nullptr && ps->zma.table != nullptr) zmakey(m, kKeyRelease);
}

}  // namespace

void require_kernel_memory(double bytes) {
    if (!memory_request_too_large(bytes)) return;
    host_emit_message(msg::kCatalogue, msg::kOptimizationNoMemory);
    stop_for_memory();
}

WorkResiduals::WorkResiduals(int32_t p, const double* s, const double* sigma, const double* s_means,
                             const double* mu, bool means)
    : p_(p) {
    // The means take one more row and column, number p, so the covariance part is laid out the
    // same with or without them.
    const int n = p + (means ? 1 : 0);
    ZMAPROC& z = current_procstate()->zma;
    z.ignoremem += 1;
    const bool in_memory = zmaallo(kKernelWorkMatrix, n, n, kTypeSymmetric) == 0;
    z.ignoremem -= 1;
    if (!in_memory && !allocate_on_utility_data_set(kKernelWorkMatrix, n, n, kTypeSymmetric))
        stop_for_memory();
    if (in_memory) {
        // Allocated locked: it stays where it is until released.
        double* e = zmawrit(kKernelWorkMatrix);
        // Row p of a packed lower triangle starts right after the p rows above it. For p = 2,
        // elements 0 to 2 hold E, 3 and 4 hold the mean residuals, and 5 is the corner.
        const int64_t c = pelox::packed_size(p);
        for (int64_t k = 0; k < c; ++k) e[k] = s[k] - sigma[k];
        if (means) {
            for (int i = 0; i < p; ++i) e[c + i] = s_means[i] - mu[i];
            e[c + p] = 0.0;
        }
        in_memory_ = e;
        return;
    }
    // One element longer than a covariance row, because the mean row written last also carries the
    // corner.
    std::vector<double> row(static_cast<size_t>(p) + 1);
    for (int i = 0; i < p; ++i) {
        const int64_t first = pelox::packed_index(i, 0);
        for (int j = 0; j <= i; ++j) row[j] = s[first + j] - sigma[first + j];
        // Only columns 0 to i are written: the matrix is symmetric, and full_row relies on the
        // library to supply the rest of a row.
        zmavec(kKernelWorkMatrix, 'r', i, 0, i, row.data(), 'w');
    }
    if (means) {
        for (int i = 0; i < p; ++i) row[i] = s_means[i] - mu[i];
        row[p] = 0.0;
        zmavec(kKernelWorkMatrix, 'r', p, 0, p, row.data(), 'w');
    }
}

WorkResiduals::~WorkResiduals() { release_matrix(kKernelWorkMatrix); }

void WorkResiduals::full_row(int32_t k, double* out) const {
    zmavec(kKernelWorkMatrix, 'r', k, 0, p_ - 1, out, 'c');
}
void WorkResiduals::lower_row(int32_t i, double* out) const {
    zmavec(kKernelWorkMatrix, 'r', i, 0, i, out, 'c');
}
void WorkResiduals::mean_row(double* out) const {
    // Reads row p up to column p - 1, leaving out the corner; it needs a matrix built with means.
    zmavec(kKernelWorkMatrix, 'r', p_, 0, p_ - 1, out, 'c');
}

DerivativeStore::DerivativeStore(int32_t p, int32_t cov_rows, int32_t mean_rows, bool step)
    : c_(static_cast<int32_t>(pelox::packed_size(p))), p_(p), cov_rows_(cov_rows) {
    const double rows = static_cast<double>(cov_rows) + mean_rows;
    if (step) require_kernel_memory(sizeof(Row) * rows);
    rows_.reserve(static_cast<size_t>(cov_rows) + mean_rows);
    // Counted in double, since the product of rows and columns can pass the range of int32_t. For
    // p = 3, 4 covariance rows and 2 mean rows, c_ is 6 and the block needs 4 * 6 + 2 * 3 = 30
    // doubles.
    const double doubles = static_cast<double>(cov_rows) * c_ + static_cast<double>(mean_rows) * p_;
    if (!step || !memory_request_too_large(8.0 * doubles)) {
        block_.assign(static_cast<size_t>(doubles), 0.0);
        return;
    }
    on_disk_ = true;
    // A matrix is requested only for a kind of derivative that has rows.
    if ((cov_rows > 0 && !allocate_on_utility_data_set(kCovStoreMatrix, cov_rows, c_, kTypeRows)) ||
        (mean_rows > 0 &&
         !allocate_on_utility_data_set(kMeanStoreMatrix, mean_rows, p_, kTypeRows)))
        stop_for_memory();
}

DerivativeStore::~DerivativeStore() {
    if (!on_disk_) return;
    release_matrix(kCovStoreMatrix);
    release_matrix(kMeanStoreMatrix);
}

void DerivativeStore::add(int32_t parm, const double* d_sigma, const double* d_mu) {
    // -1 marks a derivative the parameter lacks; cov and mean turn it into a null pointer.
    Row r{parm, -1, -1};
    if (d_sigma != nullptr) {
        // Rows are numbered separately for each kind, so a parameter without one leaves no gap.
        // The calls must not exceed the counts given to the constructor, which fixed the size of
        // the store.
        r.cov_row = cov_count_++;
        if (on_disk_)
            zmavec(kCovStoreMatrix, 'r', r.cov_row, 0, c_ - 1, const_cast<double*>(d_sigma), 'w');
        else
            std::copy(d_sigma, d_sigma + c_, block_.begin() + static_cast<int64_t>(r.cov_row) * c_);
    }
    if (d_mu != nullptr) {
        r.mean_row = mean_count_++;
        if (on_disk_)
            zmavec(kMeanStoreMatrix, 'r', r.mean_row, 0, p_ - 1, const_cast<double*>(d_mu), 'w');
        else
            std::copy(d_mu, d_mu + p_,
                      block_.begin() + static_cast<int64_t>(cov_rows_) * c_ +
                          static_cast<int64_t>(r.mean_row) * p_);
    }
    rows_.push_back(r);
}

const double* DerivativeStore::cov(int32_t r, double* buffer) const {
    const int32_t row = rows_[r].cov_row;
    if (row < 0) return nullptr;
    // In memory the pointer leads into the store itself and buffer is untouched; from the data set
    // the row lasts only until buffer is filled again.
    if (!on_disk_) return block_.data() + static_cast<int64_t>(row) * c_;
    zmavec(kCovStoreMatrix, 'r', row, 0, c_ - 1, buffer, 'c');
    return buffer;
}

const double* DerivativeStore::mean(int32_t r, double* buffer) const {
    const int32_t row = rows_[r].mean_row;
    if (row < 0) return nullptr;
    if (!on_disk_)
        return block_.data() + static_cast<int64_t>(cov_rows_) * c_ +
               static_cast<int64_t>(row) * p_;
    // The mean row goes behind the c_ covariance values, so one buffer can hold both derivatives
    // of a row at once.
    zmavec(kMeanStoreMatrix, 'r', row, 0, p_ - 1, buffer + c_, 'c');
    return buffer + c_;
}

}  // namespace pelox::evaluate
