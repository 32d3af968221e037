// Reading the records of a large all-numeric CSV file on several threads,
// straight into its columns: the fast path in front of the one-pass reader,
// for files that need none of that reader's judgement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pelox::host::data {

// The least text worth a thread of its own: below it, starting the thread
// costs more than the thread saves.
inline constexpr size_t kMinParallelChunkBytes = size_t{4} << 20;

// How many pieces `bytes` of text are read in: at most `threads`, and no
// piece under `min_chunk_bytes` (at least 1).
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
};
const char* parallel_bail_name(ParallelBail code);

// Reads `body`, the text after the header line, into `nvars` numeric
// columns, in `chunks` pieces split at line ends, one thread each.  Every
// record must hold `nvars` fields, each a cell that classify_numeric_cell
// reads as a number or a missing code (the same values, bit for bit); blank
// lines ("" or "\r") hold no record, as for CsvReader.  On any other text
// the result is not kNone, `columns` and `rows` are left unspecified, and the
// caller reads the file with the full reader, which owns every message.
ParallelBail read_numeric_body(std::string_view body, size_t nvars, int chunks,
                               std::vector<std::vector<double>>* columns, int64_t* rows);

}  // namespace pelox::host::data
