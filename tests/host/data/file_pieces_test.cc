// Data-set files read in pieces: every cut of a text into pieces gives the
// table (or the problem) of the whole text, wherever a piece ends (inside a
// cell, a quoted field with line breaks, a CRLF pair, the byte-order mark);
// the file reader finds a file that changed while it was read; and a source
// that stamps the text sees every byte, on one thread or several.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/data/csv_stamp.h"
#include "host/data/file_text.h"
#include "host/data/sidecar.h"
#include "host/data/table.h"
#include "tests/host/data/same_table.h"

namespace pelox::host::data {
namespace {

namespace fs = std::filesystem;

LoadedTable read_in_pieces(const std::string& csv, const std::string& sidecar, size_t piece_bytes) {
    LoadedTable r;
    std::vector<std::string> warnings;
    ReadOptions options;
    options.piece_bytes = piece_bytes;
    r.error = load_table(csv, sidecar, &r.table, &warnings, options);
    return r;
}

// Pieces of every size from one byte to the whole text: each record,
// field, quote, CRLF pair and the byte-order mark is cut at every place.
// The whole text's own table and problems are pinned by the table's tests;
// here some are also spelt out.
TEST(FilePieces, EveryCutGivesTheTableOfTheWholeText) {
    struct Case {
        const char* what;
        std::string csv;
        std::string sidecar;
        std::string error;  // the whole text's problem ("": read)
    };
    std::string late = "a,b\n";
    for (int r = 0; r < 40; ++r) late += std::to_string(r) + "," + std::to_string(r) + ".50\n";
    late += "7,late text\n";
    const std::vector<Case> cases = {
        {"byte-order mark, CRLF, blank lines, doubled quotes, quoted line breaks",
         "\xEF\xBB\xBFn,s\r\n\"1.5\",\"a \"\"quoted\"\", b\"\r\n\r\n2,\"two\nlines\"\n3,", "", ""},
        {"a quoted field of CRLF line breaks and a doubled quote at its end",
         "a,b\r\n\"x\r\ny\r\n\"\"\",2\r\n\r\n\r\n3,4\r\n", "", ""},
        {"a byte-order mark alone", "\xEF\xBB\xBF", "",
         "the file has no header line naming the variables"},
        {"a header without records", "\xEF\xBB\xBF\"x\",y", "", ""},
        {"a column found character late, read again from the start", late, "", ""},
        {"declared columns", "a,b,c\n1,x,.A\n2,yy,\n",
         R"({"variables": [{"name": "b", "type": "character", "length": 1}]})", ""},
        {"blanks outside the quotes, a quoted line break among them",
         "\"x1\", \"x2\" ,x3\n1 , \"two\nlines\" \t, \"3\"\n \"4\",5,6\n", "", ""},
        {"a quoted value not closed", "a,b\n1,2\n3,\"4\n5,6\n\n", "",
         "line 3: a quoted value is not closed"},
        {"a quote inside an unquoted value", "a,b\n1,2\n3,4\"5\n", "",
         "line 3: a quote inside an unquoted value"},
        {"text after a closing quote", "a,b\n\"1\"x,2\n", "",
         "line 2: text follows a closing quote"},
        {"a record of the wrong length", "a,b\r\n1,2\r\n3\r\n4,5\r\n", "",
         "line 3 has 1 values but the header names 2 variables"},
        {"a NUL byte after a quoted line break", std::string("a,b\n\"1\n2\",3\n4,5\n6,\0\n", 20),
         "", "the file is not text (line 5 holds a NUL byte)"},
    };
    for (const Case& c : cases) {
        const LoadedTable whole = read_in_pieces(c.csv, c.sidecar, c.csv.size() + 1);
        EXPECT_EQ(whole.error, c.error) << c.what;
        for (size_t piece = 1; piece <= c.csv.size(); ++piece)
            expect_same_table(read_in_pieces(c.csv, c.sidecar, piece), whole,
                              std::string(c.what) + ", pieces of " + std::to_string(piece));
    }
}

// A scratch file of the test's own.
class FileReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pelox_file_pieces_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        path_ = (dir_ / "f.csv").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    fs::path dir_;
    std::string path_;
};

// Read in pieces, and again at any place, a file gives its bytes; read to
// its end or not, an unchanged file is read whole.
TEST_F(FileReaderTest, GivesTheBytesInPiecesAndAgainAtAnyPlace) {
    const std::string text = "x,y\n1,2\n3,4\n";
    write(text);
    for (bool to_the_end : {true, false}) {
        FileReader file;
        ASSERT_EQ(file.open(path_), FileOutcome::kRead);
        EXPECT_EQ(file.expected_size(), text.size());
        std::string got;
        char piece[5];
        size_t n = 0;
        do {
            n = file.read(piece, sizeof piece);
            got.append(piece, n);
        } while (n > 0 && to_the_end);
        EXPECT_EQ(got, to_the_end ? text : text.substr(0, sizeof piece));
        char again[3];
        ASSERT_EQ(file.read_at(4, again, sizeof again), 3u);
        EXPECT_EQ(std::string(again, 3), "1,2");
        EXPECT_EQ(file.read_at(text.size(), again, sizeof again), 0u);
        EXPECT_EQ(file.finish(), FileOutcome::kRead) << to_the_end;
    }
    FileReader missing;
    EXPECT_EQ(missing.open((dir_ / "none.csv").string()), FileOutcome::kMissing);
    FileReader directory;
    EXPECT_EQ(directory.open(dir_.string()), FileOutcome::kNotRegular);
    EXPECT_EQ(directory.problem(), "a directory");
}

// A file written between its opening and the end of its reading (cut short,
// grown, rewritten with its size kept) is found changed, whether read to its
// end or only in part.
TEST_F(FileReaderTest, FindsAFileChangedWhileItIsRead) {
    const std::string text(5000, '1');
    struct Change {
        const char* what;
        void (*change)(const std::string& path);
    };
    const Change changes[] = {
        {"cut short", [](const std::string& p) { fs::resize_file(p, 1000); }},
        {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more\n"; }},
        {"rewritten in place",
         [](const std::string& p) {
             const fs::file_time_type before = fs::last_write_time(p);
             {
                 std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
                 f.seekp(10);
                 f << "2";
             }
             // Where the file system keeps coarse times, a write this soon
             // after the opening may leave them as they were: the time a
             // later write would leave is set outright.
             fs::last_write_time(p, before + std::chrono::seconds(10));
         }},
    };
    for (const Change& c : changes) {
        for (bool to_the_end : {true, false}) {
            write(text);
            FileReader file;
            ASSERT_EQ(file.open(path_), FileOutcome::kRead);
            char piece[512];
            ASSERT_GT(file.read(piece, sizeof piece), 0u);
            c.change(path_);
            if (to_the_end) {
                while (file.read(piece, sizeof piece) > 0) {
                }
            }
            EXPECT_EQ(file.finish(), FileOutcome::kChanged) << c.what << ", " << to_the_end;
        }
    }
}

// A writer renames a new file over the one being read (as pelox writes a
// data set): what was opened is read whole and unchanged, the new file left
// for the next reader.
TEST_F(FileReaderTest, AFileRenamedOverTheOneReadLeavesItWhole) {
    const std::string text(5000, '1');
    write(text);
    FileReader file;
    ASSERT_EQ(file.open(path_), FileOutcome::kRead);
    char piece[512];
    std::string got(piece, file.read(piece, sizeof piece));
    usleep(20000);
    const std::string other = (dir_ / "new.csv").string();
    std::ofstream(other, std::ios::binary) << "x\n2\n";
    fs::rename(other, path_);
    for (size_t n; (n = file.read(piece, sizeof piece)) > 0;) got.append(piece, n);
    EXPECT_EQ(got, text);
    EXPECT_EQ(file.finish(), FileOutcome::kRead);
}

// A source that stamps what it passes on sees every byte of the text once,
// in order, whatever path the table's reader takes: one pass, threads that
// read regions of it, or threads that leave a part to the one pass.
TEST(FilePieces, AStampedSourceSeesEveryByteOnOneThreadOrSeveral) {
    std::string numbers = "a,b,c\n";
    for (int r = 0; r < 300; ++r)
        numbers += std::to_string(r) + "," + std::to_string(r * 7 % 13) + ",0.5\n";
    const std::string texts[] = {
        numbers,
        numbers + "1,text,3\n" + numbers.substr(6),
        "a,b,c\n1,text,3\n" + numbers.substr(6),
        numbers + std::string("1,2\0,3\n", 7) + numbers.substr(6),
    };
    for (const std::string& text : texts) {
        for (int threads : {1, 3}) {
            for (size_t piece : {size_t{7}, size_t{64}, kReadPieceBytes}) {
                MemoryText memory(text, piece);
                StampedText stamped(memory);
                Table t;
                std::vector<std::string> warnings;
                load_table(stamped, Sidecar{}, &t, &warnings, {threads, 1, piece});
                EXPECT_EQ(stamped.stamp(), csv_stamp(text))
                    << threads << " threads, pieces of " << piece;
            }
        }
    }
}

// A text whose second looks (read_at) give another version of it from the
// `flip`th look on, as a file rewritten in place between the threads' count
// of its lines and their reading of its cells: more, shorter records in the
// same bytes.
class RewrittenText final : public TextSource {
  public:
    RewrittenText(std::string before, std::string after, int flip)
        : before_(std::move(before)), after_(std::move(after)), flip_(flip) {}
    size_t read(char* buf, size_t size) override {
        const size_t n = std::min(size, before_.size() - next_);
        before_.copy(buf, n, next_);
        next_ += n;
        return n;
    }
    size_t read_at(uint64_t offset, char* buf, size_t size) override {
        const std::string& text = looks_.fetch_add(1) < flip_ ? before_ : after_;
        if (offset >= text.size()) return 0;
        return text.copy(buf, size, static_cast<size_t>(offset));
    }
    uint64_t expected_size() const override { return before_.size(); }

  private:
    std::string before_, after_;
    int flip_;
    size_t next_ = 0;
    std::atomic<int> looks_{0};
};

// The threads count a region's lines before they read its cells; a text
// rewritten in between with more records than lines counted is left to the
// one pass at that point, never written beyond the rows made for it.
TEST(FilePieces, ATextRewrittenBetweenTheCountAndTheReadStaysInItsRows) {
    std::string before = "a,b,c\n", after = before;
    for (int r = 0; r < 30; ++r) before += "1,2,300\n";
    for (int r = 0; r < 40; ++r) after += "1,2,3\n";
    ASSERT_EQ(before.size(), after.size());
    for (int threads : {2, 3}) {
        for (int flip = 0; flip < 80; ++flip) {
            RewrittenText text(before, after, flip);
            Table t;
            std::vector<std::string> warnings;
            // A mix of the two versions may be no table (the file's own
            // check then says it changed); a table is whole.
            if (!load_table(text, Sidecar{}, &t, &warnings, {threads, 1, size_t{16}}).empty())
                continue;
            for (const NumberColumn& c : t.numbers)
                EXPECT_EQ(static_cast<int64_t>(c.size()), t.rows) << threads << ", " << flip;
        }
    }
}

}  // namespace
}  // namespace pelox::host::data
