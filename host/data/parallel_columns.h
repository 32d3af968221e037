// Reading the records of a large all-numeric CSV file on several threads,
// each a region of it, straight into its columns: the fast path in front of
// the one-pass reader, for files that need none of that reader's judgement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "host/data/number_column.h"
#include "host/data/text_source.h"

namespace pelox::host::data {

// The least text worth a thread of its own: below it, the threads cost more
// than they save.
inline constexpr size_t kMinParallelChunkBytes = size_t{4} << 20;

// How many threads `bytes` of text are read on: at most `threads`, and
// none with less than `min_chunk_bytes` (at least 1).
int parallel_chunk_count(size_t bytes, int threads, size_t min_chunk_bytes);

// Why the fast path left a text to the full reader.
enum class ParallelBail {
    kNone,
    kQuote,        // a '"' somewhere in the records
    kNulByte,      // a NUL byte
    kStrayReturn,  // a carriage return that does not end a line before '\n'
    kFieldCount,   // a record with more or fewer fields than the header
    kNotNumber,    // a cell that is no number or missing code (or not finite)
    kOutOfMemory,  // the columns could not be allocated
    kTextChanged,  // more records than the lines counted a moment before
};
const char* parallel_bail_name(ParallelBail code);

// Where the fast path stopped.
struct NumericRecordsEnd {
    ParallelBail bail = ParallelBail::kNone;  // kNone: the text was read to its end
    TextPlace rest;                           // otherwise the first line it left to the one pass
};

// Reads the records from `from` to the end of `source` (the lines after a
// CSV file's header) onto the ends of the numeric columns `columns` (one per
// field, all of one length), on `threads` threads, each reading a region of
// the text by read_at in pieces of piece_bytes / threads: first counting its
// lines, so that its rows have their place, then reading its cells in place.
// The calling thread is one of the `threads`: it runs `meanwhile` while the
// others read their regions' cells, then reads its own.  Every
// record must hold a field per column, each a cell that classify_numeric_cell
// reads as a number or a missing code (the same values, bit for bit); blank
// lines ("" or "\r") hold no record, as for CsvReader.  Where a piece holds
// any other text the result is not kNone and names the piece's first line;
// the columns then hold the records before it, and the caller reads on from
// there with the full reader, which owns every message.
NumericRecordsEnd read_numeric_records(TextSource& source, TextPlace from, size_t piece_bytes,
                                       int threads, const std::vector<NumberColumn*>& columns,
                                       const std::function<void()>& meanwhile);

}  // namespace pelox::host::data
