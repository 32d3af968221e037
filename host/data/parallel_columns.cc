// The records of a large all-numeric CSV file read on several threads into
// the final columns: the text is cut at line ends into one region per
// thread; each thread counts its region's lines, so that every row has its
// place before any is read, then reads the region's cells in place.
#include "host/data/parallel_columns.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "host/data/temp_files.h"
#include "host/data/value_codec.h"

namespace pelox::host::data {

namespace {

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

// No piece has met a line it leaves to the one pass.
constexpr size_t kNoBail = std::numeric_limits<size_t>::max();

// Where a piece's records go: rows first_row, first_row + 1, ... below
// row_limit of the `nvars` columns `out`.
struct PieceRows {
    double* const* out;
    size_t nvars;
    size_t first_row;
    size_t row_limit;
};

// Reads one piece's records into their rows.  The piece starts at a record's
// start and ends after a line end or at the end of the text.
PieceResult read_piece(const char* p, const char* const end, const PieceRows& rows) {
    const size_t nvars = rows.nvars;
    double* const* const out = rows.out;
    const size_t first_row = rows.first_row;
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
        // More records than the lines counted before: the text changed
        // between the two reads.
        if (row == rows.row_limit) {
            r.bail = ParallelBail::kTextChanged;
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
    }
    r.rows = row - first_row;
    return r;
}

// Runs `meanwhile` and then task(0) on the calling thread while task(1) ..
// task(n - 1) run on threads of their own: n threads in all.  A task whose
// thread cannot be started runs on the calling thread after task(0).
void run_tasks(size_t n, const std::function<void(size_t)>& task,
               const std::function<void()>& meanwhile) {
    // Joined however this is left: a thread still joinable when it goes
    // would end the process.
    struct Joined {
        std::vector<std::thread> threads;
        ~Joined() {
            for (std::thread& t : threads) t.join();
        }
    } joined;
    size_t started = 1;  // tasks 1 .. started - 1 have a thread
    try {
        joined.threads.reserve(n);
        // The threads take the interrupts held (see CleanupSignalsHeld): they
        // are handled on the calling thread.
        const CleanupSignalsHeld held;
        for (; started < n; ++started)
            joined.threads.emplace_back([&task, started] { task(started); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    if (meanwhile) meanwhile();
    if (n > 0) task(0);
    for (size_t i = started; i < n; ++i) task(i);
}

// One region of the text, read by one thread: its bounds, its lines and
// rows, and what reading its cells came to.
struct Region {
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t line_ends = 0;
    size_t row_bound = 0;  // the records it may hold (LineCount::lines)
    size_t first_row = 0;
    PieceResult result;    // rows: those read before the piece that bailed
    uint64_t bail_at = 0;  // the offset of that piece's first line
    // The piece read at a time, made by the calling thread: the threads then
    // allocate nothing (and keep no memory of their own) but for a line
    // longer than it.
    std::vector<char> buffer;
};

// The fast path's reading: regions cut at line ends, their lines counted,
// the columns sized once, then every region's cells read in place.
class RegionReader {
  public:
    RegionReader(TextSource& source, size_t piece_bytes, int threads,
                 const std::vector<NumberColumn*>& columns)
        : source_(source),
          piece_bytes_(std::max<size_t>(piece_bytes / static_cast<size_t>(threads), 1)),
          threads_(threads),
          columns_(columns) {}

    NumericRecordsEnd run(TextPlace from, const std::function<void()>& meanwhile) {
        // A file with a character column mostly shows it in its first record,
        // before any column is allocated.
        if (const ParallelBail first = read_first_line(from.offset); first != ParallelBail::kNone)
            return {first, from};
        cut_regions(from.offset);
        for_each_region([this](Region& r, size_t) { count(r); });
        const size_t rows_before = columns_.front()->size();
        size_t rows = rows_before;
        for (Region& r : regions_) {
            r.first_row = rows;
            rows += r.row_bound;
        }
        try {
            for (NumberColumn* c : columns_) {
                c->reserve(rows);
                // The new cells are left unset: the regions write each once.
                c->resize(rows);
            }
        } catch (const std::bad_alloc&) {
            for (NumberColumn* c : columns_) c->resize(rows_before);
            return {ParallelBail::kOutOfMemory, from};
        }
        for (NumberColumn* c : columns_) out_.push_back(c->data());
        for_each_region([this](Region& r, size_t index) { read(r, index); }, meanwhile);
        return gather(rows_before, from);
    }

  private:
    // Runs task(region, index) for every region, each on a thread of its
    // own but the first, which waits on this one for `meanwhile`.
    void for_each_region(const std::function<void(Region&, size_t)>& task,
                         const std::function<void()>& meanwhile = {}) {
        run_tasks(
            regions_.size(), [&task, this](size_t i) { task(regions_[i], i); }, meanwhile);
    }

    // The first record alone, read into a scratch row.
    ParallelBail read_first_line(uint64_t from) {
        const std::vector<char> line = read_line_at(source_, from, piece_bytes_);
        std::vector<double> cells(columns_.size());
        std::vector<double*> cell_of(columns_.size());
        for (size_t k = 0; k < cells.size(); ++k) cell_of[k] = &cells[k];
        const char* const begin = line.data();
        return read_piece(begin, begin + line.size(), {cell_of.data(), cells.size(), 0, 1}).bail;
    }

    // The text from `from` on, cut into about equal regions, each ending just
    // after a line end (the last at the text's end); fewer when the lines are
    // long.
    void cut_regions(uint64_t from) {
        const uint64_t size = std::max(source_.expected_size(), from);
        const uint64_t length = size - from;
        uint64_t begin = from;
        for (int r = 1; r < threads_ && begin < size; ++r) {
            const uint64_t at = std::max(
                begin, from + length / static_cast<uint64_t>(threads_) * static_cast<uint64_t>(r));
            // The region ends after the next line end, if one comes before
            // the text's end.
            const std::vector<char> line = read_line_at(source_, at, piece_bytes_);
            const uint64_t cut = at + line.size();
            if (line.empty() || line.back() != '\n' || cut >= size) break;
            add_region(begin, cut);
            begin = cut;
        }
        add_region(begin, UINT64_MAX);
    }

    void add_region(uint64_t begin, uint64_t end) {
        Region& r = regions_.emplace_back();
        r.begin = begin;
        r.end = end;
        r.buffer.resize(piece_bytes_);
    }

    // A region's line ends, and so the rows it holds at most.  The last
    // region runs to the text's end, wherever that is.
    void count(Region& r) {
        const LineCount lines = count_lines(source_, r.begin, r.end, r.buffer);
        r.end = lines.end;
        r.line_ends = lines.ends;
        r.row_bound = static_cast<size_t>(lines.lines());
    }

    // A region's cells, a piece of whole lines at a time; a line cut by the
    // end of a piece goes on in the next.
    void read(Region& r, size_t index) {
        std::vector<char>& buf = r.buffer;
        size_t held = 0;
        size_t row = r.first_row;
        uint64_t lines_at = r.begin;  // the text's offset of buf[0]
        for (uint64_t at = r.begin; at < r.end || held > 0;) {
            if (held == buf.size() && !grow(buf)) {
                r.result = {ParallelBail::kOutOfMemory, row - r.first_row};
                r.bail_at = lines_at;
                note_bail(index);
                return;
            }
            const size_t got =
                at < r.end ? source_.read_at(at, buf.data() + held,
                                             std::min<uint64_t>(buf.size() - held, r.end - at))
                           : 0;
            at += got;
            held += got;
            const bool last = got == 0 || at >= r.end;
            const void* nl = memrchr(buf.data(), '\n', held);
            if (!last && nl == nullptr) continue;
            const size_t whole =
                last ? held : static_cast<size_t>(static_cast<const char*>(nl) - buf.data()) + 1;
            const PieceResult piece =
                read_piece(buf.data(), buf.data() + whole,
                           {out_.data(), columns_.size(), row, r.first_row + r.row_bound});
            if (piece.bail != ParallelBail::kNone) {
                r.result = {piece.bail, row - r.first_row};
                r.bail_at = lines_at;
                note_bail(index);
                return;
            }
            // A region before this one has left the rest to the one pass,
            // which reads this one again: its rows are no longer needed.
            if (first_bail_.load(std::memory_order_relaxed) < index) return;
            row += piece.rows;
            std::memmove(buf.data(), buf.data() + whole, held - whole);
            held -= whole;
            lines_at += whole;
            if (last) break;
        }
        r.result.rows = row - r.first_row;
    }

    // A piece buffer doubled for a line longer than it; false when the memory
    // is not there (a worker thread must not throw).
    static bool grow(std::vector<char>& buf) {
        try {
            buf.resize(buf.size() * 2);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Region `index` leaves the rest to the one pass: the regions after it
    // may stop.
    void note_bail(size_t index) {
        size_t seen = first_bail_.load();
        while (index < seen && !first_bail_.compare_exchange_weak(seen, index)) {
        }
    }

    // The regions' rows in order, up to the first piece left to the one pass:
    // blank lines leave gaps after a region's rows, closed here, and the
    // columns are cut to the rows read.
    NumericRecordsEnd gather(size_t rows_before, TextPlace from) {
        NumericRecordsEnd end;
        size_t filled = rows_before;
        uint64_t line = static_cast<uint64_t>(from.line);
        for (const Region& r : regions_) {
            const size_t n = r.result.rows;
            if (filled != r.first_row && n > 0) {
                for (NumberColumn* c : columns_)
                    std::memmove(c->data() + filled, c->data() + r.first_row, n * sizeof(double));
            }
            filled += n;
            if (r.result.bail != ParallelBail::kNone) {
                line += count_line_ends(source_, r.begin, r.bail_at, piece_bytes_);
                end = {r.result.bail, {r.bail_at, static_cast<int>(line)}};
                break;
            }
            line += r.line_ends;
        }
        for (NumberColumn* c : columns_) c->resize(filled);
        return end;
    }

    TextSource& source_;
    const size_t piece_bytes_;
    const int threads_;
    const std::vector<NumberColumn*>& columns_;
    std::vector<Region> regions_;
    std::vector<double*> out_;
    std::atomic<size_t> first_bail_{kNoBail};
};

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
        case ParallelBail::kTextChanged:
            return "text changed";
    }
    return "unknown";
}

NumericRecordsEnd read_numeric_records(TextSource& source, TextPlace from, size_t piece_bytes,
                                       int threads, const std::vector<NumberColumn*>& columns,
                                       const std::function<void()>& meanwhile) {
    RegionReader reader(source, piece_bytes, std::max(threads, 1), columns);
    return reader.run(from, meanwhile);
}

}  // namespace pelox::host::data
