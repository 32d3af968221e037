// Reading a numeric CSV file on several threads, each a region of it read
// in pieces: the same table as the one-pass reader, bit for bit, for every
// file it takes, and the one-pass reader's own result or message for every
// file it leaves to it (or the part it leaves), wherever the pieces read cut
// the text.
#include "host/data/parallel_columns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/data/sidecar.h"
#include "host/data/table.h"
#include "tests/host/data/same_table.h"

namespace pelox::host::data {
namespace {

// Threads for texts as small as a byte, so that even a short file is cut in
// many places: at blank lines, inside runs of them, before the last record.
constexpr size_t kTinyChunks = 1;
constexpr int kThreadCounts[] = {2, 3, 5, 16};
// Pieces as pelox reads them, and pieces so small (a thread's piece is
// their share of this size) that they cut lines and cells everywhere.
constexpr size_t kPieceSizes[] = {kReadPieceBytes, 40, 7};

using Loaded = LoadedTable;

Loaded load_with(const std::string& csv, const std::string& sidecar, int threads,
                 size_t piece_bytes = kReadPieceBytes) {
    Loaded l;
    std::vector<std::string> warnings;
    l.error = load_table(csv, sidecar, &l.table, &warnings, {threads, kTinyChunks, piece_bytes});
    return l;
}

// What the fast path makes of the records after the header line: where it
// stopped and the rows it read.
struct FastRead {
    NumericRecordsEnd end;
    size_t rows = 0;
};

FastRead read_fast(std::string_view csv, size_t nvars, int threads, size_t piece_bytes) {
    std::vector<NumberColumn> columns(nvars);
    std::vector<NumberColumn*> out;
    for (NumberColumn& c : columns) out.push_back(&c);
    MemoryText text(csv, piece_bytes);
    const TextPlace body{csv.find('\n') + 1, 2};
    FastRead r;
    r.end = read_numeric_records(text, body, piece_bytes, threads, out, {});
    r.rows = columns.front().size();
    return r;
}

// Cells in every form a numeric column takes: the common decimal, the ones
// left to the full rules (exponents, too many digits, beyond 2^53, blanks
// around, a plus sign, underflow), negative zero and the missing codes.
const std::vector<std::string> kCells = {"1",
                                         "-2.5",
                                         "0.125",
                                         "-0",
                                         "-0.0",
                                         "12345678901234567890",
                                         "1e5",
                                         "2.5E-3",
                                         "-7.25e+2",
                                         "1e-400",
                                         ".",
                                         ".A",
                                         "._",
                                         ".z",
                                         "NA",
                                         "na",
                                         "",
                                         " 3 ",
                                         "+4",
                                         ".5",
                                         "5.",
                                         "-.5",
                                         "0.12345678901234567891",
                                         "9007199254740993",
                                         "1234567.891",
                                         "3.14159",
                                         "-1.18852e-05"};

// A body of `rows` records of three cells drawn from kCells, with line ends
// `eol` and, every `blank_every` records (0: none), a blank line.
std::string numeric_body(int rows, const std::string& eol, int blank_every) {
    std::string body;
    size_t next = 0;
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < 3; ++k) {
            body += (k > 0 ? "," : "") + kCells[next % kCells.size()];
            next += 7;
        }
        body += eol;
        if (blank_every > 0 && r % blank_every == 0) body += r % 2 == 0 ? "\n" : "\r\n";
    }
    return body;
}

// Every form the fast path takes gives the one-pass reader's table.
TEST(ParallelColumns, TakesNumericFilesAndMatchesTheOnePassReaderBitForBit) {
    struct Case {
        const char* what;
        std::string csv;
        std::string sidecar;
    };
    const std::string header = "a,b,c\n";
    const std::string body = numeric_body(120, "\n", 0);
    const std::vector<Case> cases = {
        {"plain numbers and missing codes", header + body, ""},
        {"CRLF line ends", "a,b,c\r\n" + numeric_body(120, "\r\n", 0), ""},
        {"blank lines throughout", header + "\n\r\n" + numeric_body(120, "\n", 1) + "\n\n", ""},
        {"blank lines now and then", header + numeric_body(120, "\r\n", 4), ""},
        {"no line end after the last record", header + body.substr(0, body.size() - 1), ""},
        {"byte-order mark", "\xEF\xBB\xBF" + header + body, ""},
        {"empty last cells", header + "1,2,\n,,\n3,,4\n,5,\n", ""},
        {"a comma as the last byte ends an empty cell", header + body + "1,2,", ""},
        {"declared numeric", header + body,
         R"({"variables": [{"name": "A", "type": "numeric"}, {"name": "c", "type": "N"}]})"},
        {"a quoted header", "\"a\",b,\"c\"\n" + body, ""},
        {"only blank lines", header + "\n\n\r\n\n", ""},
        {"one column", "x\n1\n\n.\n2.5\n", ""},
    };
    for (const Case& c : cases) {
        const Loaded serial = load_with(c.csv, c.sidecar, 1);
        EXPECT_EQ(serial.error, "") << c.what;
        const size_t nvars = serial.table.vars.size();
        for (int threads : kThreadCounts) {
            const std::string what =
                std::string(c.what) + ", " + std::to_string(threads) + " threads";
            for (size_t piece : kPieceSizes) {
                expect_same_table(load_with(c.csv, c.sidecar, threads, piece), serial,
                                  what + ", pieces of " + std::to_string(piece));
            }
            for (size_t piece : kPieceSizes) {
                const FastRead fast = read_fast(c.csv, nvars, threads, piece);
                EXPECT_EQ(fast.end.bail, ParallelBail::kNone) << what << ", pieces of " << piece;
                EXPECT_EQ(static_cast<int64_t>(fast.rows), serial.table.rows) << what;
            }
        }
    }
}

// A file the fast path cannot read exactly as the one-pass reader does is
// left to that reader whole: its table, or its problem word for word.
TEST(ParallelColumns, LeavesEveryOtherFileToTheOnePassReader) {
    struct Case {
        const char* what;
        std::string csv;
        std::string sidecar;
        ParallelBail bail;  // what the fast path meets; kNone: it is not tried
    };
    const std::string header = "a,b,c\n";
    const std::string body = numeric_body(60, "\n", 0);
    const std::vector<Case> cases = {
        {"a quoted number", header + body + "1,\"2\",3\n" + body, "", ParallelBail::kQuote},
        {"a quoted value not closed", header + body + "1,\"2,3\n" + body, "", ParallelBail::kQuote},
        {"a character column from the first record", header + "x,text,1\n" + body, "",
         ParallelBail::kNotNumber},
        {"a character column in the last records", header + body + body + "x,text,1\n", "",
         ParallelBail::kNotNumber},
        {"a short record in the middle", header + body + "1,2\n" + body, "",
         ParallelBail::kFieldCount},
        {"a long record in the middle", header + body + "1,2,3,4\n" + body, "",
         ParallelBail::kFieldCount},
        {"a short last record without a line end", header + body + "1,2", "",
         ParallelBail::kFieldCount},
        {"a fourth field, empty, at the end of the text", header + body + "1,2,3,", "",
         ParallelBail::kFieldCount},
        {"a number no double holds", header + body + "1,1e400,3\n" + body, "",
         ParallelBail::kNotNumber},
        {"infinity written out", header + body + "1,-Inf,3\n", "", ParallelBail::kNotNumber},
        {"a NUL byte", header + body + std::string("1,2\0,3\n", 7) + body, "",
         ParallelBail::kNulByte},
        {"a NUL byte in the header", std::string("a,b\0,c\n", 7) + body, "", ParallelBail::kNone},
        {"a NUL byte after a quoted number",
         header + body + "1,\"2\",3\n" + body + std::string("1,2\0,3\n", 7) + body, "",
         ParallelBail::kQuote},
        {"a carriage return ending a record", header + body + "1,2,3\r4,5,6\n" + body, "",
         ParallelBail::kStrayReturn},
        {"a carriage return inside a record", header + body + "1,2\r,3\n" + body, "",
         ParallelBail::kStrayReturn},
        {"a carriage return as the last byte", header + body + "1,2,3\r", "",
         ParallelBail::kStrayReturn},
        {"a declared numeric column with text", header + body + "1,two,3\n",
         R"({"variables": [{"name": "b", "type": "numeric"}]})", ParallelBail::kNotNumber},
        {"a declared character column", header + body,
         R"({"variables": [{"name": "b", "type": "character"}]})", ParallelBail::kNone},
        {"an invalid variable name", "a,2b,c\n" + body, "", ParallelBail::kNone},
        {"a sidecar naming a variable the file lacks", header + body,
         R"({"variables": [{"name": "d"}]})", ParallelBail::kNone},
    };
    for (const Case& c : cases) {
        const Loaded serial = load_with(c.csv, c.sidecar, 1);
        for (int threads : kThreadCounts) {
            const std::string what =
                std::string(c.what) + ", " + std::to_string(threads) + " threads";
            for (size_t piece : kPieceSizes) {
                expect_same_table(load_with(c.csv, c.sidecar, threads, piece), serial,
                                  what + ", pieces of " + std::to_string(piece));
            }
            if (c.bail == ParallelBail::kNone) continue;
            const FastRead fast = read_fast(c.csv, 3, threads, kReadPieceBytes);
            EXPECT_STREQ(parallel_bail_name(fast.end.bail), parallel_bail_name(c.bail)) << what;
        }
    }
}

// The messages of the one-pass reader that the cases above lead to: it
// reads on from the piece the threads left, its lines numbered as in the
// whole file.
TEST(ParallelColumns, ProblemsKeepTheOnePassReadersWords) {
    const std::string body = numeric_body(60, "\n", 0);
    const std::string nul = std::string("a,b,c\n") + body + std::string("1,2\0,3\n", 7);
    for (size_t piece : kPieceSizes) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        EXPECT_EQ(load_with(nul, "", 4, piece).error,
                  "the file is not text (line 62 holds a NUL byte)");
        EXPECT_EQ(load_with("a,b,c\n" + body + "1,2\n" + body, "", 4, piece).error,
                  "line 62 has 2 values but the header names 3 variables");
        const Loaded late = load_with("a,b,c\n" + body + "x,text,1\n", "", 4, piece);
        ASSERT_EQ(late.error, "");
        EXPECT_EQ(late.table.vars[1].type, kVarCharacter);
        EXPECT_EQ(late.table.texts[1].back(), "text");
        EXPECT_EQ(late.table.text_causes[1].line, 62);
        EXPECT_EQ(late.table.text_causes[1].row, 61);
    }
}

// A text that counts the bytes it gives through read.
class ReadCount final : public TextSource {
  public:
    explicit ReadCount(TextSource& source) : source_(source) {}
    size_t read(char* buf, size_t size) override {
        const size_t got = source_.read(buf, size);
        bytes_ += got;
        return got;
    }
    size_t read_at(uint64_t offset, char* buf, size_t size) override {
        return source_.read_at(offset, buf, size);
    }
    uint64_t expected_size() const override { return source_.expected_size(); }
    uint64_t bytes() const { return bytes_; }

  private:
    TextSource& source_;
    uint64_t bytes_ = 0;
};

// The one pass that reads on where the threads stopped reads to the end of
// the text, and nothing reads it once more only to look for NUL bytes.
TEST(ParallelColumns, TheRestLeftToTheOnePassIsNotReadAgain) {
    const std::string body = numeric_body(60, "\n", 0);
    const std::string csv = "a,b,c\n" + body + "1,\"2\",3\n" + body;
    for (size_t piece : {size_t{40}, size_t{7}}) {
        const Loaded serial = load_with(csv, "", 1, piece);
        MemoryText memory(csv, piece);
        ReadCount counted(memory);
        Loaded l;
        std::vector<std::string> warnings;
        l.error = load_table(counted, Sidecar{}, &l.table, &warnings, {4, kTinyChunks, piece});
        expect_same_table(l, serial, "pieces of " + std::to_string(piece));
        // The header's piece alone passes through read.
        EXPECT_LE(counted.bytes(), 2 * piece) << "pieces of " << piece;
    }
}

// Pieces never fall under the floor, nor outnumber the threads: a small
// file is read on the calling thread alone.
TEST(ParallelColumns, ChunkCountFollowsThreadsAndSize) {
    struct Case {
        size_t bytes;
        int threads;
        size_t floor;
        int chunks;
    };
    const Case cases[] = {
        {82'000'000, 8, kMinParallelChunkBytes, 8},
        {82'000'000, 2, kMinParallelChunkBytes, 2},
        {82'000'000, 1, kMinParallelChunkBytes, 1},
        {82'000'000, 0, kMinParallelChunkBytes, 1},
        {10'000'000, 8, kMinParallelChunkBytes, 2},
        {20'000, 8, kMinParallelChunkBytes, 1},
        {0, 8, kMinParallelChunkBytes, 1},
        {100, 8, 1, 8},
        {3, 8, 1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parallel_chunk_count(c.bytes, c.threads, c.floor), c.chunks)
            << c.bytes << " bytes, " << c.threads << " threads";
    }
}

}  // namespace
}  // namespace pelox::host::data
