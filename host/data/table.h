// A data set in memory: its TYPE, label and variables, and the observations
// column by column.  Loaded from NAME.csv and its optional sidecar
// NAME.meta.json; written back in the same form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/data/csv.h"
#include "host/data/number_column.h"
#include "host/data/parallel_columns.h"
#include "host/data/text_source.h"
#include "host/data_records.h"

namespace pelox::host::data {

// The longest value of a character variable; the longest label (in bytes)
// and the largest width or decimals of a format, which a variable's
// description (VARINFO) holds in 16 bits.
inline constexpr int kMaxTextLength = 32767;
inline constexpr int kMaxLabelLength = 32767;
inline constexpr int kMaxFormatWidth = 32767;

// A display or reading format: name, width, decimals ("F10.4", "BEST12.").
struct Format {
    std::string name;
    int width = 0;
    int decimals = 0;
    bool empty() const { return name.empty() && width == 0 && decimals == 0; }
};
// Parses "NAME", "NAMEw.", "NAMEw.d" or "w.d"; false for anything else.
bool parse_format(std::string_view text, Format* out);
std::string format_text(const Format& f);

struct Variable {
    std::string name;
    uint8_t type = kVarNumeric;
    int length = 8;
    std::string label;
    Format format;
    Format informat;
};

// The cell that made an undeclared column character: the first one that is
// no number nor missing-value code (line 0: the column is numeric, or the
// sidecar declares it character).
struct TextCause {
    int line = 0;
    int64_t row = 0;  // 1-based observation
    std::string text;
};

// A column whose header cell is no usable variable name (empty, as R's
// write.csv writes the column of its row names, or with a character no name
// holds, as R's names with a point): the table leaves it out, and the note
// that says so names it by its place and its header text.
struct LeftOutColumn {
    int column = 0;  // 1-based, in the file
    std::string header;
    bool last = false;  // the file's last column
};

// A column whose header is R's name with points (`visual.perception`), read
// under that name with underscores for the points, which no other column
// has: its place, its header text and the name it is read as.
struct RenamedColumn {
    int column = 0;  // 1-based, in the file
    std::string header;
    std::string name;
};

struct Table {
    std::string type;  // TYPE=, upper case, at most 8 characters; empty when none
    std::string label;
    std::vector<Variable> vars;
    // Column k: numbers (numeric) or texts without trailing blanks (character).
    std::vector<NumberColumn> numbers;
    std::vector<std::vector<std::string>> texts;
    std::vector<TextCause> text_causes;  // by column
    int64_t rows = 0;
    // Each variable's index by its name_key (the first, where a name comes
    // twice), as load_table fills it.
    std::unordered_map<std::string, int> by_name;
    std::vector<LeftOutColumn> left_out;  // in the order of the file's columns
    // The line of the file, after the header, that holds the variables'
    // names again and so made their columns character (0: none).
    int header_line_in_data = 0;
    std::vector<RenamedColumn> renamed;  // likewise

    // 0-based index of a variable by name, compared case-insensitively and
    // without trailing blanks; -1 when absent.
    int find(std::string_view name) const;
};

// How a data-set file is read.
struct ReadOptions {
    // A large file whose columns are all numeric is read on up to `threads`
    // threads, when it holds at least `min_chunk_bytes` for each (with the
    // same result as on one).
    int threads = 1;
    size_t min_chunk_bytes = kMinParallelChunkBytes;
    // The piece read at a time, through one buffer.
    size_t piece_bytes = kReadPieceBytes;
};

// Builds a table from the CSV text that `csv` gives and the sidecar read
// already (sidecar.h).  The text passes through csv.read to its end, but
// where every record has been read by read_at (by threads, and by the one
// pass that reads on where they stopped) and the source needs no more
// (needs_every_byte).  Without a sidecar entry a column is
// numeric when every cell is a number or a missing code, else character
// with the longest value's length.  Returns an empty string or a one-line
// problem; `warnings` gets notes about values cut to a declared length.
struct Sidecar;
std::string load_table(TextSource& csv, const Sidecar& sidecar, Table* out,
                       std::vector<std::string>* warnings, const ReadOptions& options = {});
// The same from a CSV text and a sidecar text (empty when there is none) in
// memory.
std::string load_table(std::string_view csv, std::string_view sidecar, Table* out,
                       std::vector<std::string>* warnings, const ReadOptions& options = {});

// The CSV text of a header line, and of one observation given as cells.
std::string csv_header(const std::vector<Variable>& vars);
struct Cell {
    double number = 0.0;
    std::string text;
};
std::string csv_row(const std::vector<Variable>& vars, const std::vector<Cell>& cells);

// Variable names follow the name rule of host_validate_name.
int check_name(std::string_view name);
// Library and member names: 1-32 letters, digits and underscores, not
// starting with a digit (the name rule, without trailing blanks).
bool valid_member_name(std::string_view name);
// Variable names are the same when they differ only in case and trailing blanks.
bool same_variable_name(std::string_view a, std::string_view b);

}  // namespace pelox::host::data
