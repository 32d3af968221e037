// The records of a large all-numeric CSV file read on several threads into
// the final columns: each piece counts its lines, so that its rows have
// their place before any is read, then reads its cells in place.
#include "host/data/parallel_columns.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "host/data/value_codec.h"

namespace pelox::host::data {

namespace {

// How often (in records) a piece looks whether another has already given up.
constexpr size_t kStopCheckRecords = 4096;

// Runs task(0) .. task(n - 1), task 0 on the calling thread.  A thread that
// cannot be started leaves its task to the calling thread.
template <class Task>
void run_tasks(int n, const Task& task) {
    std::vector<std::thread> workers;
    std::vector<int> left;
    workers.reserve(static_cast<size_t>(n));
    for (int i = 1; i < n; ++i) {
        try {
            workers.emplace_back([&task, i] { task(i); });
        } catch (const std::system_error&) {
            left.push_back(i);
        }
    }
    task(0);
    for (int i : left) task(i);
    for (std::thread& w : workers) w.join();
}

// The pieces' bounds: `chunks` pieces of about equal size, each ending just
// after a line end (the last at the end of the text); fewer when the lines
// are long.
std::vector<const char*> split_at_line_ends(std::string_view body, int chunks) {
    const char* const begin = body.data();
    const char* const end = begin + body.size();
    std::vector<const char*> bounds{begin};
    for (int c = 1; c < chunks; ++c) {
        const char* from =
            begin + body.size() / static_cast<size_t>(chunks) * static_cast<size_t>(c);
        from = std::max(from, bounds.back());
        const void* nl = std::memchr(from, '\n', static_cast<size_t>(end - from));
        if (nl == nullptr) break;
        const char* const cut = static_cast<const char*>(nl) + 1;
        if (cut == end) break;
        if (cut > bounds.back()) bounds.push_back(cut);
    }
    bounds.push_back(end);
    return bounds;
}

// At most as many records as a piece holds: one per line end, and one more
// for a last line without one.
size_t record_bound(const char* p, const char* const end) {
    size_t n = 0;
    if (p != end && end[-1] != '\n') ++n;
    while (p != end) {
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (nl == nullptr) break;
        ++n;
        p = static_cast<const char*>(nl) + 1;
    }
    return n;
}

bool ends_cell(const char* q, const char* end) {
    return q == end || *q == ',' || *q == '\n' || *q == '\r';
}

// A cell that is not the common decimal, read by the full rules: from p to
// the next comma or line end.
ParallelBail read_other_cell(const char* p, const char* end, const char** stop, double* value) {
    const char* q = p;
    while (!ends_cell(q, end)) {
        if (*q == '"') return ParallelBail::kQuote;
        if (*q == '\0') return ParallelBail::kNulByte;
        ++q;
    }
    if (classify_numeric_cell(std::string_view(p, static_cast<size_t>(q - p)), value) !=
        CellKind::kNumber) {
        return ParallelBail::kNotNumber;
    }
    *stop = q;
    return ParallelBail::kNone;
}

struct PieceResult {
    ParallelBail bail = ParallelBail::kNone;
    size_t rows = 0;
};

// Reads one piece's records into rows first_row, first_row + 1, ... of the
// columns `out`.  The piece starts at a record's start and ends after a line
// end or at the end of the text.
PieceResult read_piece(const char* p, const char* const end, size_t nvars, double* const* out,
                       size_t first_row, const std::atomic<bool>& stop) {
    PieceResult r;
    size_t row = first_row;
    while (p != end) {
        // A blank line holds no record.
        if (*p == '\n') {
            ++p;
            continue;
        }
        if (*p == '\r') {
            if (p + 1 != end && p[1] == '\n') {
                p += 2;
                continue;
            }
            r.bail = ParallelBail::kStrayReturn;
            return r;
        }
        for (size_t k = 0;; ++k) {
            double v = 0.0;
            const char* q = read_simple_decimal_prefix(p, end, &v);
            if (q == nullptr || !ends_cell(q, end)) {
                r.bail = read_other_cell(p, end, &q, &v);
                if (r.bail != ParallelBail::kNone) return r;
            }
            out[k][row] = v;
            p = q;
            if (k + 1 == nvars) break;
            if (p == end || *p != ',') {
                const bool stray = p != end && *p == '\r' && (p + 1 == end || p[1] != '\n');
                r.bail = stray ? ParallelBail::kStrayReturn : ParallelBail::kFieldCount;
                return r;
            }
            ++p;
        }
        if (p != end) {
            if (*p == '\n') {
                ++p;
            } else if (*p == '\r' && p + 1 != end && p[1] == '\n') {
                p += 2;
            } else {
                r.bail = *p == ',' ? ParallelBail::kFieldCount : ParallelBail::kStrayReturn;
                return r;
            }
        }
        ++row;
        if ((row - first_row) % kStopCheckRecords == 0 && stop.load(std::memory_order_relaxed)) {
            r.bail = ParallelBail::kNone;
            r.rows = row - first_row;
            return r;
        }
    }
    r.rows = row - first_row;
    return r;
}

// The first line alone, into a scratch row: a file with a character
// column mostly shows it there, before any column is allocated.
ParallelBail read_first_line(std::string_view body, size_t nvars) {
    const char* const begin = body.data();
    const void* nl = std::memchr(begin, '\n', body.size());
    const char* const end = nl == nullptr ? begin + body.size() : static_cast<const char*>(nl) + 1;
    std::vector<double> cells(nvars);
    std::vector<double*> cell_of(nvars);
    for (size_t k = 0; k < nvars; ++k) cell_of[k] = &cells[k];
    const std::atomic<bool> never{false};
    return read_piece(begin, end, nvars, cell_of.data(), 0, never).bail;
}

// Where each piece's rows start: after the bounds of the pieces before it
// (the last entry is the bound of the whole text).
std::vector<size_t> first_rows(const std::vector<const char*>& bounds) {
    const int pieces = static_cast<int>(bounds.size()) - 1;
    std::vector<size_t> first(bounds.size(), 0);
    run_tasks(pieces, [&](int c) {
        first[static_cast<size_t>(c) + 1] = record_bound(bounds[c], bounds[c + 1]);
    });
    for (size_t c = 1; c < first.size(); ++c) first[c] += first[c - 1];
    return first;
}

// `nvars` columns of `bound` rows, each allocated (and its pages touched) on
// one of `pieces` threads; false when the memory is not there.
bool allocate_columns(size_t nvars, size_t bound, int pieces,
                      std::vector<std::vector<double>>* columns) {
    columns->assign(nvars, {});
    std::atomic<bool> out_of_memory{false};
    run_tasks(pieces, [&](int c) {
        for (size_t k = static_cast<size_t>(c); k < nvars; k += static_cast<size_t>(pieces)) {
            try {
                (*columns)[k].resize(bound);
            } catch (const std::bad_alloc&) {
                out_of_memory.store(true);
            }
        }
    });
    if (!out_of_memory.load()) return true;
    columns->clear();
    return false;
}

// Blank lines leave gaps after the rows of a piece: the rows moved together
// and the columns cut to them.  Returns the number of rows.
size_t close_gaps(const std::vector<size_t>& first_row, const std::vector<PieceResult>& results,
                  std::vector<std::vector<double>>* columns) {
    size_t filled = 0;
    for (size_t c = 0; c < results.size(); ++c) {
        const size_t n = results[c].rows;
        if (filled != first_row[c] && n > 0) {
            for (std::vector<double>& col : *columns)
                std::memmove(col.data() + filled, col.data() + first_row[c], n * sizeof(double));
        }
        filled += n;
    }
    for (std::vector<double>& col : *columns) col.resize(filled);
    return filled;
}

}  // namespace

int parallel_chunk_count(size_t bytes, int threads, size_t min_chunk_bytes) {
    const size_t by_size = min_chunk_bytes == 0 ? bytes : bytes / min_chunk_bytes;
    const size_t n =
        std::min(static_cast<size_t>(std::max(threads, 1)), std::max<size_t>(by_size, 1));
    return static_cast<int>(n);
}

const char* parallel_bail_name(ParallelBail code) {
    switch (code) {
        case ParallelBail::kNone:
            return "none";
        case ParallelBail::kQuote:
            return "quote";
        case ParallelBail::kNulByte:
            return "NUL byte";
        case ParallelBail::kStrayReturn:
            return "stray carriage return";
        case ParallelBail::kFieldCount:
            return "field count";
        case ParallelBail::kNotNumber:
            return "not a number";
        case ParallelBail::kOutOfMemory:
            return "out of memory";
    }
    return "unknown";
}

ParallelBail read_numeric_body(std::string_view body, size_t nvars, int chunks,
                               std::vector<std::vector<double>>* columns, int64_t* rows) {
    if (const ParallelBail first = read_first_line(body, nvars); first != ParallelBail::kNone)
        return first;
    const std::vector<const char*> bounds = split_at_line_ends(body, chunks);
    const int pieces = static_cast<int>(bounds.size()) - 1;
    const std::vector<size_t> first_row = first_rows(bounds);
    if (!allocate_columns(nvars, first_row.back(), pieces, columns))
        return ParallelBail::kOutOfMemory;

    std::vector<double*> out(nvars);
    for (size_t k = 0; k < nvars; ++k) out[k] = (*columns)[k].data();
    std::vector<PieceResult> results(static_cast<size_t>(pieces));
    std::atomic<bool> stop{false};
    run_tasks(pieces, [&](int c) {
        PieceResult& r = results[static_cast<size_t>(c)];
        r = read_piece(bounds[c], bounds[c + 1], nvars, out.data(), first_row[c], stop);
        if (r.bail != ParallelBail::kNone) stop.store(true, std::memory_order_relaxed);
    });
    for (const PieceResult& r : results) {
        if (r.bail != ParallelBail::kNone) return r.bail;
    }
    *rows = static_cast<int64_t>(close_gaps(first_row, results, columns));
    return ParallelBail::kNone;
}

}  // namespace pelox::host::data
