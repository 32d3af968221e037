// The moment pass over raw observations: thread count and buffers, the
// per-observation and block modes, and the mean correction at the end.
#include "data/zacorr.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/data/data_set_names.h"
#include "core/data/missing.h"
#include "core/data/reading_pass.h"
#include "core/data/vardef_divisor.h"
#include "core/host/debug_word.h"
#include "core/host/host_bindings.h"
#include "core/host/host_rc.h"
#include "core/text/text_utils.h"
#include "data/crossprod_kernels.h"
#include "data/input_magnitude.h"
#include "data/precomputed_row.h"
#include "data/sql_notes.h"
#include "data/thread_pool.h"
#include "host/message_numbers.h"
#include "numeric/blas_vectors.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "pelox_codes.h"

using namespace pelox::core;
using pelox::numeric::add_scaled_vector;
using pelox::numeric::add_vectors_into;
using pelox::numeric::convert_cov_to_corr_packed;

namespace pelox::data {

using namespace pelox;

namespace {

constexpr int kBlockSize = 64;
// Worker threads get blocks of kBlockSize rows times a factor that makes a
// block's products (rows · n(n+1)/2) at least about kThreadedBlockWork, so
// that handing a block over costs little next to summing it.
constexpr int kThreadedBlockWork = 64 * 4096;
constexpr int kMaxBlockFactor = 16;
constexpr int kFirstReportedPoolResult = 42;
constexpr uint32_t kHostAllocFlags = 0x2004;
// A standard deviation this small against the mean is rounding noise of a
// constant variable; a mean this small against the deviation is a zero mean.
constexpr double kRelativeNoise = 1.110223024625157e-13;
constexpr int kReadStatusError = 54;

struct Names {
    std::string library;
    int member_length = 0;
    char member[hostdata::kMaxNameLength + 1] = {};
};

Names data_set_names(HOSTDS* ds) {
    DataSetNames raw{};
    get_data_set_names(ds, &raw);
    Names n;
    n.library = library_name(raw);
    n.member_length = raw.member_length;
    std::memcpy(n.member, raw.member, static_cast<size_t>(raw.member_length));
    return n;
}

const int32_t* slot_list(STMTNODE* options, int slot, int* count) {
    const OPTSLOT* s = stmt_slot(options, slot);
    *count = s != nullptr ? s->value.count : 0;
    return s != nullptr ? static_cast<const int32_t*>(s->extra) : nullptr;
}

void* allocate_from_host(size_t size) {
    HOSTALLOC* a = g_hostctx->allocator;
    return a->allocate(a, size, kHostAllocFlags);
}
void free_to_host(void* block) {
    if (block == nullptr) return;
    HOSTALLOC* a = g_hostctx->allocator;
    a->release(a, block, 0, 4);
}

double sum_of(const double* v, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += v[i];
    return s;
}

void add_record_into(SSCPTHREAD* into, const SSCPTHREAD* from, int n) {
    const int p2 = packed_size(n);
    add_vectors_into(into->sscp, into->sscp, from->sscp, p2);
    add_vectors_into(into->sums, into->sums, from->sums, n);
    into->nobs_read += from->nobs_read;
    into->nobs_used += from->nobs_used;
    into->nobs_missing += from->nobs_missing;
    into->nobs_bad += from->nobs_bad;
    into->n_freq += from->n_freq;
    into->sum_weights += from->sum_weights;
    into->sum_freq_read += from->sum_freq_read;
    into->sum_weight_read += from->sum_weight_read;
}

// Writes the host's text of the last error, or a line naming the data set.
void report_read_failure(const Names& names) {
    int len = 0;
    const char* text = host_get_last_error_text(&len);
    if (text != nullptr && len > 0) {
        host_log_printf("%1z%.*s", len, text);
    } else {
        host_log_printf("%1zUnknown error reading data set %s.%.*s.", names.library.c_str(),
                        names.member_length, names.member);
    }
}

// FREQ and WEIGHT buffers of the per-observation mode.
struct ObservationWeights {
    double f = 1.0;
    double w = 1.0;
};

int thread_count_from_options() {
    double v = 0.0;
    if (host_get_option_number("THREADS", 7, &v) != 0 || is_missing(v) || v == 0.0) return -1;
    if (host_get_option_number("CPUCOUNT", 8, &v) != 0 || is_missing(v) || v <= 1.0) return -1;
    return static_cast<int>(std::fmin(std::floor(v), kZacorrMaxThreads));
}

// Member names that deliver sums computed elsewhere instead of observations.
enum class InputKind { Raw, PrecomputedRow, PrecomputedTable };

InputKind input_kind_of(const Names& names) {
    if (compare_padded_bytes(names.member, names.member_length, "_ZSQL_", 6) == 0)
        return InputKind::PrecomputedRow;
    if (compare_padded_bytes(names.member, names.member_length, "_MKXPX_", 7) == 0)
        return InputKind::PrecomputedTable;
    return InputKind::Raw;
}

// The column of the observation's first value beyond its bound (an
// analysis value or a WEIGHT above kLargestDataMagnitude, a FREQ above
// kLargestCount), -1 when there is none.  Analysis value k is at x[k·stride].
int oversized_column(const SSCPTHREAD* rec, const double* x, long stride, double f, double w) {
    const int n = rec->nvars;
    for (int k = 0; k < n; ++k) {
        if (beyond(x[k * stride], kLargestDataMagnitude)) return k;
    }
    if (rec->has_freq && beyond(f, kLargestCount)) return n;
    if (rec->has_weight && beyond(w, kLargestDataMagnitude)) return n + 1;
    return -1;
}

// Counts the observation just fetched; true when a value of it is out of
// bounds, which is kept as the pass's first and ends the pass.
bool read_oversized(SSCPTHREAD* rec, const double* x, long stride, double f, double w) {
    *rec->pass_rows += 1;
    const int column = oversized_column(rec, x, stride, f, w);
    if (column < 0) return false;
    const int n = rec->nvars;
    rec->oversized->observation = *rec->pass_rows;
    rec->oversized->column = column;
    rec->oversized->value = column < n ? x[column * stride] : column == n ? f : w;
    return true;
}

}  // namespace

int zacorr_vector_size() { return -kBlockSize; }

int zacorr_threaded_block_rows(int nvars) {
    const long pairs = nvars > 0 ? packed_size(nvars) : 1;
    const long per_block = static_cast<long>(kBlockSize) * pairs;
    const long factor = (kThreadedBlockWork + per_block - 1) / per_block;
    return kBlockSize * static_cast<int>(factor < 1                 ? 1
                                         : factor > kMaxBlockFactor ? kMaxBlockFactor
                                                                    : factor);
}

int zacorr_thread_count() {
    double v = missing_value();
    int work = 0;
    void* scope = host_get_macro_lookup_scope();
    if (host_get_macro_number(scope, "zacorr_threads", 14, &v, 78, &work) < 0) v = missing_value();
    int t;
    if (is_missing(v)) {
        t = thread_count_from_options();
        if (t < 0) {
            if (get_debug_word("-znthreads")) host_log_printf("znthreads: no threads");
            return 1;
        }
    } else {
        const double c = std::floor(v);
        t = std::isless(c, 0.0)                    ? 0
            : std::isgreater(c, kZacorrMaxThreads) ? kZacorrMaxThreads
                                                   : static_cast<int>(c);
    }
    if (get_debug_word("-znthreads"))
        host_log_printf("znthreads: %g thread(s)", static_cast<double>(t));
    return t;
}

int zacorr_read_block(void* arg, int* out) {
    auto* rec = static_cast<SSCPTHREAD*>(arg);
    if (rec->read_failed) {
        *out = 1;
        return 1;
    }
    rec->block_rows = 0;
    ReadingPass& pass = *rec->pass;
    if (pass.current() == nullptr) {
        *out = -1;
        return 0;
    }
    const int n = rec->nvars;
    while (rec->block_rows < rec->vecsize) {
        const int row = rec->block_rows;
        if (pass.fetch(rec->block + row) != 0) {
            rec->read_failed = 1;
            *out = 1;
            return 1;
        }
        rec->nobs_read += 1;
        if (read_oversized(rec, rec->block + row, rec->vecsize,
                           rec->has_freq ? rec->freq_column[row] : 1.0,
                           rec->has_weight ? rec->weight_column[row] : 1.0)) {
            *out = -1;
            return 0;
        }
        bool bad = false;
        double f = 1.0;
        if (rec->has_freq) {
            f = rec->freq_column[row];
            if (is_missing(f)) {
                bad = true;
            } else {
                f = std::floor(f);
                rec->freq_column[row] = f;
                if (f <= 0.0)
                    bad = true;
                else
                    rec->sum_freq_read += f;
            }
        }
        if (!bad && rec->has_weight) {
            const double w = rec->weight_column[row];
            if (is_missing(w) || w <= 0.0)
                bad = true;
            else
                rec->sum_weight_read += w * f;
        }
        if (bad) {
            rec->nobs_bad += 1;
        } else {
            bool missing = false;
            for (int k = 0; k < n && !missing; ++k)
                missing = is_missing(rec->block[static_cast<long>(k) * rec->vecsize + row]);
            if (missing) {
                rec->nobs_missing += 1;
            } else {
                if (*rec->shift_pending) {
                    *rec->shift_pending = 0;
                    rec->first_pending = 0;
                    for (int k = 0; k < n; ++k)
                        rec->shift[k] = rec->block[static_cast<long>(k) * rec->vecsize + row];
                }
                rec->block_rows += 1;
                rec->nobs_used += 1;
            }
        }
        if (!pass.next()) {
            const int status = pass.read_status();
            if (status == 0 || status == hostdata::kReadEndOfData) {
                *out = -1;
                return 0;
            }
            rec->read_failed = 1;
            *out = 1;
            return kReadStatusError;
        }
    }
    *out = 0;
    return 0;
}

int zacorr_add_block(void* arg) {
    auto* rec = static_cast<SSCPTHREAD*>(arg);
    // A block of a worker thread may hold several times kBlockSize rows: it
    // is summed kBlockSize rows at a time, each part's sums added in turn, so
    // the rows of a record are summed exactly as one thread sums them.
    const int rows = rec->block_rows;
    for (int j0 = 0; j0 < rows; j0 += kBlockSize) {
        const int r = rows - j0 < kBlockSize ? rows - j0 : kBlockSize;
        double* freq = rec->freq_column + j0;
        double* weight = rec->weight_column + j0;
        if (rec->has_freq && rec->has_weight) {
            rec->n_freq += sum_of(freq, r);
            for (int j = 0; j < r; ++j) freq[j] *= weight[j];
            rec->sum_weights += sum_of(freq, r);
        } else if (rec->has_freq) {
            const double s = sum_of(freq, r);
            rec->n_freq += s;
            rec->sum_weights += s;
        } else if (rec->has_weight) {
            rec->n_freq += r;
            rec->sum_weights += sum_of(weight, r);
        } else {
            rec->n_freq += r;
            rec->sum_weights += r;
        }
        // Centred (shift - x) as the products are summed.
        double* block = rec->block + j0;
        if (rec->weighted) {
            block_weighted_cross_products(block, rec->nvars, r, rec->vecsize,
                                          rec->has_freq ? freq : weight, rec->sums, rec->sscp,
                                          rec->shift);
        } else {
            block_cross_products(block, rec->nvars, r, rec->vecsize, rec->sums, rec->sscp,
                                 rec->shift);
        }
    }
    rec->block_rows = 0;
    return 0;
}

namespace {

// The job's variable lists: n analysis variables, FREQ and WEIGHT.
struct Columns {
    int n = 0, nf = 0, nw = 0;
    const int32_t* vars = nullptr;
    const int32_t* freq = nullptr;
    const int32_t* weight = nullptr;
    int has_freq = 0, has_weight = 0;
    // Values read per observation.
    int m() const { return n + has_freq + has_weight; }
};

Columns columns_of(const SSCPJOB* job) {
    Columns c;
    c.vars = slot_list(job->options, job->var_slot, &c.n);
    c.freq = slot_list(job->options, job->freq_slot, &c.nf);
    c.weight = slot_list(job->options, job->weight_slot, &c.nw);
    c.has_freq = c.nf >= 1 ? 1 : 0;
    c.has_weight = c.nw >= 1 ? 1 : 0;
    return c;
}

// Raw data with both _TYPE_ and _NAME_ may be a matrix read as observations.
void note_type_and_name(HOSTDS* ds, const Names& names) {
    int32_t type_number = 0, name_number = 0;
    if (host_find_variable(ds, "_TYPE_", 6, &type_number, 0) != 0 &&
        host_find_variable(ds, "_NAME_", 6, &name_number, 0) != 0)
        host_emit_message(msg::data::kCatalogue, msg::data::kTypeNameAsRaw, names.library,
                          names.member_length, names.member);
}

// The mode of the pass: 0 threads per observation, 1 in blocks on the
// calling thread, more in blocks on worker threads; vecsize rows a block
// and one host allocation for every record's block.
struct Buffers {
    int threads = 0;
    int vecsize = 1;
    char* area = nullptr;
};

size_t block_bytes(int vecsize, const Columns& cols) {
    return static_cast<size_t>(8) * static_cast<size_t>(vecsize) * static_cast<size_t>(cols.m());
}

// Bytes of a worker's record beyond the first: the record, its block and
// its sums.
double worker_bytes(int vecsize, const Columns& cols) {
    return static_cast<double>(sizeof(SSCPTHREAD) +
                               8 * static_cast<size_t>(cols.n + packed_size(cols.n))) +
           static_cast<double>(block_bytes(vecsize, cols));
}

// One allocation for every record of the threaded mode, sized so that it
// fits the real memory; fewer threads, then smaller blocks.
Buffers plan_buffers(int threads, InputKind kind, const Columns& cols) {
    Buffers b;
    b.threads = threads;
    b.vecsize = threads == 0 ? 1 : threads > 1 ? zacorr_threaded_block_rows(cols.n) : kBlockSize;
    if (b.threads > 1) {
        const double block = static_cast<double>(block_bytes(b.vecsize, cols));
        const double v = worker_bytes(b.vecsize, cols);
        int64_t kb = 0;
        host_get_real_memory(&kb, 0);
        const double avail = 1000.0 * static_cast<double>(kb);
        const double fit = std::floor((avail - block) / v);
        if (std::isless(fit, b.threads))
            b.threads = std::isless(fit, 1.0) ? 1 : static_cast<int>(fit);
        while (b.threads > 1) {
            b.area = static_cast<char*>(
                allocate_from_host(block_bytes(b.vecsize, cols) +
                                   static_cast<size_t>(b.threads - 1) * static_cast<size_t>(v)));
            if (b.area != nullptr) break;
            --b.threads;
        }
    }
    // One thread sums blocks of kBlockSize rows, whatever was asked first.
    if (b.threads == 1 && b.area == nullptr) b.vecsize = kBlockSize;
    if (b.threads == 1 && b.area == nullptr && kind == InputKind::Raw) {
        while (b.vecsize > 1) {
            b.area = static_cast<char*>(allocate_from_host(block_bytes(b.vecsize, cols)));
            if (b.area != nullptr) break;
            b.vecsize /= 2;
        }
        if (b.area == nullptr) {
            b.threads = 0;
            b.vecsize = 1;
        }
    }
    if (b.threads <= 0) b.vecsize = 1;
    if (b.threads > 0 && get_debug_word("-zacorr"))
        host_log_printf("zacorr: %i thread(s), vecsize=%i", b.threads, b.vecsize);
    return b;
}

// The job's own summing record: its sums go straight into the job's means
// and correlations, its shift into the standard deviations.
SSCPTHREAD first_record(SSCPJOB* job, const Columns& cols, int vecsize, int32_t* shift_pending,
                        double* pass_rows, SSCPOVERSIZED* oversized) {
    SSCPTHREAD first{};
    first.nvars = cols.n;
    first.has_freq = cols.has_freq;
    first.has_weight = cols.has_weight;
    first.weighted = cols.has_freq | cols.has_weight;
    first.shift_on = 1;
    first.first_pending = 1;
    first.shift_pending = shift_pending;
    first.pass_rows = pass_rows;
    first.oversized = oversized;
    first.sscp = job->corr;
    first.sums = job->means;
    first.shift = job->std_devs;
    first.vecsize = vecsize;
    std::memset(job->std_devs, 0, sizeof(double) * static_cast<size_t>(cols.n));
    return first;
}

// Binds the columns (per observation: the values into x, FREQ and WEIGHT
// into ow; in blocks: column after column of a block) and positions the
// pass; 0 or the first failing status.
int bind_columns(ReadingPass& pass, HOSTDS* ds, const Columns& cols, const Buffers& b, double* x,
                 ObservationWeights* ow) {
    const bool per_observation = b.threads == 0;
    const auto column = [&](int k) { return static_cast<int64_t>(8) * b.vecsize * k; };
    int rc = pass.open(ds, cols.m());
    for (int k = 0; rc == 0 && k < cols.n; ++k)
        rc = per_observation ? pass.bind(cols.vars[k], &x[k], 8)
                             : pass.bind_at_offset(cols.vars[k], column(k));
    if (rc == 0 && cols.has_freq)
        rc = per_observation ? pass.bind(cols.freq[0], &ow->f, 8)
                             : pass.bind_at_offset(cols.freq[0], column(cols.n));
    if (rc == 0 && cols.has_weight)
        rc = per_observation ? pass.bind(cols.weight[0], &ow->w, 8)
                             : pass.bind_at_offset(cols.weight[0], column(cols.n + cols.has_freq));
    if (rc == 0) rc = pass.end_binding();
    if (rc == 0) rc = pass.rewind();
    return rc;
}

// Per observation: the values arrive in x, FREQ and WEIGHT in ow.
void sum_per_observation(ReadingPass& pass, SSCPTHREAD* rec, double* x, ObservationWeights* ow) {
    const int n = rec->nvars;
    double& f = ow->f;
    double& w = ow->w;
    while (true) {
        f = 1.0;
        w = 1.0;
        if (!pass.next()) break;
        rec->nobs_read += 1;
        if (pass.fetch() != 0) {
            rec->read_failed = 1;
            break;
        }
        if (read_oversized(rec, x, 1, f, w)) break;
        if (rec->weighted) {
            f = is_missing(f) ? 0.0 : std::floor(f);
            if (is_missing(w)) w = 0.0;
            rec->sum_freq_read += f;
            rec->sum_weight_read += f * w;
            if (f < 1.0 || w <= 0.0) {
                rec->nobs_bad += 1;
                continue;
            }
        }
        if (has_nan(x, n)) {
            rec->nobs_missing += 1;
            continue;
        }
        if (rec->n_freq == 0.0) std::memcpy(rec->shift, x, sizeof(double) * static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) x[k] -= rec->shift[k];
        const double fw = f * w;
        add_weighted_outer_product(x, n, fw, rec->sscp);
        add_scaled_vector(rec->sums, x, n, fw);
        rec->n_freq += f;
        rec->sum_weights += fw;
        rec->nobs_used += 1;
    }
    if (pass.read_status() != 0 && pass.read_status() != hostdata::kReadEndOfData)
        rec->read_failed = 1;
}

// Points a record's block columns into its part of the area.
void place_block(SSCPTHREAD* rec, double* block, int vecsize, int n) {
    rec->block = block;
    rec->freq_column = rec->block + static_cast<long>(vecsize) * n;
    rec->weight_column = rec->freq_column + (rec->has_freq ? vecsize : 0);
}

// In blocks on the calling thread.
void sum_in_blocks(ReadingPass& pass, SSCPTHREAD* first, const Buffers& b) {
    place_block(first, reinterpret_cast<double*>(b.area), b.vecsize, first->nvars);
    pass.next();
    int out = 0;
    do {
        zacorr_read_block(first, &out);
        // A failing fetch or read ends the pass after the rows already
        // in the block are added.
        zacorr_add_block(first);
    } while (out == 0);
    if (pass.read_status() != 0 && pass.read_status() != hostdata::kReadEndOfData)
        first->read_failed = 1;
}

// A worker's record in the area after the first record's block: the record,
// its block, its sums and cross-products, every count zero.
SSCPTHREAD* worker_record(const SSCPTHREAD& first, char** cursor, int vecsize,
                          const Columns& cols) {
    const int n = cols.n;
    const int p2 = packed_size(n);
    auto* rec = reinterpret_cast<SSCPTHREAD*>(*cursor);
    *rec = first;
    *cursor += sizeof(SSCPTHREAD);
    place_block(rec, reinterpret_cast<double*>(*cursor), vecsize, n);
    *cursor += block_bytes(vecsize, cols);
    rec->sums = reinterpret_cast<double*>(*cursor);
    *cursor += 8 * static_cast<size_t>(n);
    rec->sscp = reinterpret_cast<double*>(*cursor);
    *cursor += 8 * static_cast<size_t>(p2);
    std::memset(rec->sums, 0, 8 * static_cast<size_t>(n + p2));
    rec->first_pending = 0;
    rec->sum_weights = rec->n_freq = rec->nobs_read = rec->nobs_missing = rec->nobs_bad = 0.0;
    rec->sum_freq_read = rec->sum_weight_read = rec->nobs_used = 0.0;
    rec->block_rows = 0;
    rec->read_failed = 0;
    return rec;
}

// The return code that stops the step after the pool failed with `result`.
// Its worker (zacorr_add_block) never fails, so the pool's result 56 means
// that a thread, an event or a memory block could not be created: the
// resources of the run, its memory above all (each thread takes a stack),
// ran short.
int pool_stop_code(int result) {
    return result == POOL_NO_RESOURCES ? RC_MEMORY : RC_MATRIX_ERRORS;
}

// In blocks on worker threads, their sums added into the first record in
// thread order; 0, or the return code that stops the step when the pool
// stopped for another reason than a read failure.
int sum_on_workers(ReadingPass& pass, SSCPTHREAD* first, const Buffers& b, const Columns& cols) {
    const int threads = b.threads;
    place_block(first, reinterpret_cast<double*>(b.area), b.vecsize, cols.n);
    std::string args_buf(sizeof(void*) * static_cast<size_t>(threads), '\0');
    void** args = reinterpret_cast<void**>(args_buf.data());
    args[0] = first;
    char* cursor = b.area + block_bytes(b.vecsize, cols);
    for (int t = 1; t < threads; ++t) args[t] = worker_record(*first, &cursor, b.vecsize, cols);
    pass.next();
    THREADJOB tj{threads, args, zacorr_read_block, zacorr_add_block, nullptr};
    HOSTDS* ds = pass.data_set();
    int32_t saved_mode = 0, one = 1;
    host_access_data_set_attribute(ds, hostdata::kAttrReadMode, &saved_mode);
    host_access_data_set_attribute(ds, hostdata::kAttrSetReadMode, &one);
    const int pool_result = run_thread_pool(&tj);
    host_access_data_set_attribute(ds, hostdata::kAttrSetReadMode, &saved_mode);
    bool any_read_failed = false;
    for (int t = 0; t < threads; ++t)
        any_read_failed |= static_cast<SSCPTHREAD*>(args[t])->read_failed != 0;
    if (pool_result != 0 && !any_read_failed) {
        if (pool_result > kFirstReportedPoolResult)
            host_emit_message(msg::threads::kCatalogue, pool_result);
        return pool_stop_code(pool_result);
    }
    for (int t = 1; t < threads; ++t)
        add_record_into(first, static_cast<SSCPTHREAD*>(args[t]), cols.n);
    first->read_failed = any_read_failed ? 1 : 0;
    return 0;
}

// The error of a value out of bounds, naming its variable and observation.
void report_oversized(const SSCPOVERSIZED& o, const Columns& cols, HOSTDS* ds) {
    const int32_t number = o.column < cols.n    ? cols.vars[o.column]
                           : o.column == cols.n ? cols.freq[0]
                                                : cols.weight[0];
    report_value_out_of_bounds(ds, number, o.column == cols.n, o.value, o.observation);
}

// The job's counts, N and W, the notes on passed-over observations and the
// checks that the sums can be used; 0 with the variance divisor, else
// RC_GROUP_DATA after the message.
int check_sums(SSCPJOB* job, const SSCPTHREAD& first, const Columns& cols, const Names& names,
               bool read_failed, double* divisor) {
    const double nf_total = first.n_freq, w_total = first.sum_weights;
    if (job->counts != nullptr) {
        job->counts[0] = first.nobs_read;
        job->counts[1] = first.nobs_used;
        job->counts[2] = cols.has_freq ? first.sum_freq_read : first.nobs_read;
        job->counts[3] = nf_total;
        job->counts[4] = cols.has_weight ? first.sum_weight_read : job->counts[2];
        job->counts[5] = w_total;
    }
    *job->n_freq = nf_total;
    *job->sum_weights = w_total;
    *job->divisor = 0.0;

    if (!(job->flags & kSscpNoMissingNote) && first.nobs_missing > 0)
        host_emit_message(msg::data::kCatalogue, msg::data::kMissingValues,
                          static_cast<int64_t>(first.nobs_missing),
                          static_cast<int64_t>(first.nobs_read), names.library, names.member_length,
                          names.member);
    if (first.nobs_bad > 0)
        host_emit_message(msg::data::kCatalogue, msg::data::kBadFreqWeight,
                          static_cast<int64_t>(first.nobs_bad),
                          static_cast<int64_t>(first.nobs_read), names.library, names.member_length,
                          names.member);
    // A read error part-way leaves truncated sums: a data problem, never
    // moments of part of the data.
    if (read_failed) {
        report_read_failure(names);
        return RC_GROUP_DATA;
    }
    if (first.nobs_read <= 0) {
        host_emit_message(msg::data::kCatalogue, msg::data::kNoObservations, names.library,
                          names.member_length, names.member);
        return RC_GROUP_DATA;
    }
    if (w_total <= 0) {
        if ((job->flags & kSscpCallerNamesMissing) && first.nobs_missing >= first.nobs_read) {
            job->all_missing = 1;
            return RC_GROUP_DATA;
        }
        host_emit_message(msg::data::kCatalogue, msg::data::kNoWeight, names.library,
                          names.member_length, names.member);
        return RC_GROUP_DATA;
    }
    if (nf_total == 1.0) {
        host_emit_message(msg::data::kCatalogue, msg::data::kSingleObservation, nf_total + 1.0,
                          names.library, names.member_length, names.member);
        return RC_GROUP_DATA;
    }
    *divisor = compute_vardef_divisor(job->vardef, nf_total, 1.0, w_total);
    *job->divisor = *divisor;
    if (*divisor <= 0) {
        host_emit_message(msg::data::kCatalogue, msg::data::kDivisorNotPositive, names.library,
                          names.member_length, names.member);
        return RC_GROUP_DATA;
    }
    return 0;
}

// From the shifted sums to the means, standard deviations and
// correlations; rounding noise of a constant variable, or of a zero mean,
// is set to 0.
void centre_and_scale(SSCPJOB* job, int n, double w_total, double divisor, bool negated) {
    double* shift = job->std_devs;
    std::memcpy(job->root_css, shift, sizeof(double) * static_cast<size_t>(n));
    double* sums = job->means;
    for (int k = 0, pos = 0; k < n; ++k) {
        for (int l = 0; l <= k; ++l, ++pos) job->corr[pos] -= (sums[k] * sums[l]) / w_total;
    }
    for (int k = 0; k < n; ++k) {
        const int64_t diag = packed_index(k, k);
        const double css = job->corr[diag];
        const double sd = css <= 0.0 ? 0.0 : std::sqrt(css / divisor);
        const double s0 = job->root_css[k];
        const double mean = negated ? s0 - sums[k] / w_total : s0 + sums[k] / w_total;
        job->std_devs[k] = sd;
        job->means[k] = mean;
        if (sd < kRelativeNoise * std::fabs(mean)) {
            job->std_devs[k] = 0.0;
            job->corr[diag] = 0.0;
        } else if (std::fabs(mean) < kRelativeNoise * sd) {
            job->means[k] = 0.0;
        }
    }
    convert_cov_to_corr_packed(n, job->corr, job->root_css);
}

}  // namespace

int zacorr(SSCPJOB* job) {
    const Columns cols = columns_of(job);
    HOSTDS* ds = job->data_set;
    int threads = zacorr_thread_count();
    const Names names = data_set_names(ds);
    note_type_and_name(ds, names);
    const InputKind kind = input_kind_of(names);
    if (kind == InputKind::PrecomputedTable) {
        if ((get_sql_note_flags() & kSqlNoteTables) != 0)
            host_log_printf("%3zReading _MKXPX_ table.");
        // No table provider is ever attached to a group's input, so the
        // table cannot be loaded.
        report_internal_bug(nullptr, "%1zReading _MKXPX_ table failed.");
        return RC_MATRIX_ERRORS;
    }
    if (kind == InputKind::PrecomputedRow) threads = -1;
    const Buffers buffers = plan_buffers(threads, kind, cols);

    std::memset(job->means, 0, sizeof(double) * static_cast<size_t>(cols.n));
    std::memset(job->corr, 0, sizeof(double) * static_cast<size_t>(packed_size(cols.n)));
    int32_t shift_pending = 1;
    double pass_rows = 0.0;
    SSCPOVERSIZED oversized{0.0, -1, 0.0};
    SSCPTHREAD first =
        first_record(job, cols, buffers.vecsize, &shift_pending, &pass_rows, &oversized);

    ReadingPass pass;
    first.pass = &pass;
    ObservationWeights ow;
    if (kind == InputKind::PrecomputedRow) {
        const int row = read_precomputed_row(ds, cols.vars, cols.n, &first);
        if (row != 0) return row;
    }
    // The precomputed row was read whole above; rc -1 skips the raw modes.
    const int rc = kind == InputKind::PrecomputedRow
                       ? -1
                       : bind_columns(pass, ds, cols, buffers, job->root_css, &ow);
    bool read_failed = kind == InputKind::Raw && rc != 0;
    int threads_stop = 0;
    if (rc == 0 && buffers.threads == 0) {
        sum_per_observation(pass, &first, job->root_css, &ow);
    } else if (rc == 0 && buffers.threads == 1) {
        sum_in_blocks(pass, &first, buffers);
    } else if (rc == 0) {
        threads_stop = sum_on_workers(pass, &first, buffers, cols);
    }
    pass.close();
    free_to_host(buffers.area);
    if (threads_stop != 0) host_stop_step(threads_stop, 0);
    read_failed = read_failed || first.read_failed != 0;

    if (oversized.observation > 0) {
        report_oversized(oversized, cols, ds);
        return RC_GROUP_DATA;
    }
    double divisor = 0.0;
    const int checked = check_sums(job, first, cols, names, read_failed, &divisor);
    if (checked != 0) return checked;
    // The block modes centre as shift - x.
    const bool negated = buffers.threads > 0 && kind == InputKind::Raw;
    centre_and_scale(job, cols.n, first.sum_weights, divisor, negated);
    return 0;
}

}  // namespace pelox::data
