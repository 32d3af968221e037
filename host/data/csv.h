// Comma-separated text with RFC 4180 quoting: reading a file's records one at
// a time, and quoting one field for writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/text_source.h"

namespace pelox::host::data {

// The piece a data-set file is read in: large enough that the reads cost
// little, small beside the columns read from it.
inline constexpr size_t kReadPieceBytes = size_t{256} << 10;

// Reads records one after the other from a text source, a piece at a time
// through one buffer, which grows only for a record longer than it.  A field
// is a view into the buffer, or into the reader's own copy for a quoted field
// that holds doubled quotes.  CRLF and LF end records; a quoted field may
// hold commas, doubled quotes and line ends, and blanks outside its quotes
// (`"x1", "x2"`) are no part of it; a UTF-8 byte-order mark is skipped;
// blank lines are skipped.
class CsvReader {
  public:
    explicit CsvReader(TextSource& source, size_t piece_bytes = kReadPieceBytes);
    // A reader whose source starts at `from` in a text (not at its start,
    // so no byte-order mark is looked for): lines are numbered from there.
    CsvReader(TextSource& source, size_t piece_bytes, TextPlace from);

    // The next record's fields (valid until the next call) and the line where
    // it starts.  False at the end of the text or on a problem (then `error`
    // names the line).
    bool next(std::vector<std::string_view>* fields, int* line);
    const std::string& error() const { return error_; }

    // The whole lines in the buffer not yet read (reading a piece more when
    // it holds none; at the end of the text its rest), empty when everything
    // is read: what the text's next records look like.
    std::string_view buffered_lines();
    // Where the next record (or blank line) starts in the text.
    TextPlace place() const { return {base_ + i_, line_}; }
    // Gives up the buffer, for a reader that goes on from place() itself
    // (and reads what the buffer held again, by the source's read_at).
    void give_up_buffer();
    // Reads the rest of the text without looking at it (so that its source
    // has given every byte).
    void skip_rest();

  private:
    // Skips the byte-order mark once the first bytes are in.
    void start();
    // Moves the unread bytes to the buffer's start and reads a piece more
    // after them, the buffer doubled when they fill it.
    void fill();
    // Reads pieces until the buffer holds the record that starts at i_
    // through its line end (or the text's end), or as far as the record can
    // be read before a problem.
    void hold_record();
    // The field at *at into fields, *at moved past it; false on a problem
    // (then error_ names it).
    bool read_quoted_field(size_t* at, std::vector<std::string_view>* fields);
    bool read_plain_field(size_t* at, std::vector<std::string_view>* fields);

    TextSource& source_;
    size_t piece_bytes_;
    std::unique_ptr<char[]> buf_;
    size_t capacity_ = 0;
    size_t end_ = 0;     // bytes held
    size_t i_ = 0;       // where the next record (or blank line) starts
    uint64_t base_ = 0;  // the text's offset of buf_[0]
    bool at_end_ = false;
    bool started_ = false;
    std::string_view text_;  // the bytes held, while a record is read
    int line_ = 1;
    std::string error_;
    std::string unescaped_;
    // The fields that held doubled quotes, and where their copies lie in
    // unescaped_.
    struct Escaped {
        size_t field, from, to;
    };
    std::vector<Escaped> escaped_;
};

// A field ready to write: quoted when it holds a comma, a quote, a line end
// or a blank at either end (so that leading blanks survive the round trip).
std::string quote_csv_field(std::string_view value);

}  // namespace pelox::host::data
