// Comma-separated text with RFC 4180 quoting: splitting a file into records
// of fields, and quoting one field for writing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelox::host::data {

struct CsvRecord {
    std::vector<std::string> fields;
    std::vector<bool> quoted;  // the field was written in quotes
    int line = 0;              // 1-based line where the record starts
};

// Splits text into records.  CRLF and LF end records; a quoted field may hold
// commas, doubled quotes and line ends; a UTF-8 byte-order mark is skipped;
// blank lines are skipped.  Returns an empty string or a one-line problem
// naming the line.
std::string parse_csv(std::string_view text, std::vector<CsvRecord>* records);

// A field ready to write: quoted when it holds a comma, a quote, a line end
// or a blank at either end (so that leading blanks survive the round trip).
std::string quote_csv_field(std::string_view value);

}  // namespace pelox::host::data
