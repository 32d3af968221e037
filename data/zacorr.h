// One pass over a group's raw observations into weighted means, standard
// deviations and correlations: per observation, in blocks on the calling
// thread, or in blocks on worker threads.
#pragma once

#include <cstdint>

#include "host/data_records.h"
#include "stmtnode.h"

namespace pelox::core {
class ReadingPass;
}  // namespace pelox::core

extern "C" {

// The job: read_group_data fills the "in" fields, zacorr the "out" ones.
struct SSCPJOB {
    int32_t flags;        // in: kSscpNoMissingNote suppresses message 3 of catalogue 230
    HOSTDS* data_set;     // in: positioned at its first observation
    STMTNODE* options;    // in: PROC node holding the variable-list slots
    int32_t var_slot;     // in: slot listing the n analysis variables
    int32_t freq_slot;    // in: FREQ variable (count < 1: none)
    int32_t weight_slot;  // in: WEIGHT variable (count < 1: none)
    const char* vardef;   // in: 8 characters, blank-padded
    double* sum_weights;  // out: W
    double* divisor;      // out: variance divisor
    double* means;        // out: n
    double* std_devs;     // out: n
    double* corr;         // out: n(n+1)/2 packed correlations
    double* root_css;     // out: n square roots of the corrected sums of squares
    double* n_freq;       // out: N
    void* table_source;   // in: unused (no precomputed tables)
    double* counts;       // out, may be null: read, used, freq read, N, weight read, W
    int32_t all_missing;  // out: every observation read was passed over for a missing value
};

// The first value of a pass beyond the bounds of data/input_magnitude.h;
// the pass ends at its observation, which is summed in no record.
struct SSCPOVERSIZED {
    double observation;  // its number among the observations read (0: none found)
    int32_t column;      // k < n the analysis variable k; n the FREQ, n + 1 the WEIGHT variable
    double value;
};

// One summing record: the job's own, or one per worker thread.
struct SSCPTHREAD {
    int32_t nvars;
    int32_t has_freq, has_weight, weighted, shift_on, first_pending;
    pelox::core::ReadingPass* pass;
    double* sscp;
    double* sums;
    double* shift;
    double* block;
    double* freq_column;
    double* weight_column;
    double sum_weights, n_freq, nobs_read, nobs_missing, nobs_bad, sum_freq_read, sum_weight_read;
    int32_t vecsize;
    int32_t block_rows;
    double nobs_used;
    int32_t read_failed;
    // Shared by every record: set until the first observation is accepted,
    // whichever record's block it lands in (the shift is set once, before
    // any accepted row reaches a worker).
    int32_t* shift_pending;
    // Shared by every record (the calling thread reads for all of them):
    // the observations read so far, and the first value out of bounds.
    double* pass_rows;
    SSCPOVERSIZED* oversized;
};

}  // extern "C"

namespace pelox::data {

inline constexpr int32_t kSscpNoMissingNote = 2;
// When every observation read was passed over for a missing value, the
// caller says which variables were never observed (all_missing is set): no
// message here.
inline constexpr int32_t kSscpCallerNamesMissing = 4;
inline constexpr int kZacorrMaxThreads = 100;

// 0; 108 after messages 5 to 8 of catalogue 230 (no observation, W not
// positive, N = 1, divisor not positive) or after a read error.
int zacorr(SSCPJOB* job);
// Thread count: the macro variable zacorr_threads when it exists, else 1
// unless THREADS is on and CPUCOUNT > 1; floored and clipped to [0, 100].
int zacorr_thread_count();
// The block reader (out: 0 block full, -1 end of data, 1 failure) and the
// worker handed to the thread pool.
int zacorr_read_block(void* record, int* out);
int zacorr_add_block(void* record);
int zacorr_vector_size();
// Rows of a block handed to a worker thread for n analysis variables: 64,
// or a multiple of 64 (at most 1024) when 64 rows are little work.
int zacorr_threaded_block_rows(int nvars);

}  // namespace pelox::data
