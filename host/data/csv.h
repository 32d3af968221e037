// Comma-separated text with RFC 4180 quoting: reading a file's records one at
// a time, and quoting one field for writing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelox::host::data {

// Reads records one after the other without copying the text: a field is a
// view into the text, or into the reader's own buffer for a quoted field
// that holds doubled quotes.  CRLF and LF end records; a quoted field may
// hold commas, doubled quotes and line ends; a UTF-8 byte-order mark is
// skipped; blank lines are skipped.
class CsvReader {
  public:
    explicit CsvReader(std::string_view text);

    // The next record's fields (valid until the next call) and the line where
    // it starts.  False at the end of the text or on a problem (then `error`
    // names the line).
    bool next(std::vector<std::string_view>* fields, int* line);
    const std::string& error() const { return error_; }
    // Where the next record (or blank line) starts in the text.
    size_t offset() const { return i_; }

  private:
    // The index after the blank lines from i.
    size_t skip_blank_lines(size_t i);
    // The field at *at into fields, *at moved past it; false on a problem
    // (then error_ names it).
    bool read_quoted_field(size_t* at, std::vector<std::string_view>* fields);
    bool read_plain_field(size_t* at, std::vector<std::string_view>* fields);

    std::string_view text_;
    size_t i_ = 0;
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
