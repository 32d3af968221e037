// A data set in memory: loading it from CSV and its sidecar, and the text of
// its header and observations for writing.
#include "host/data/table.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "host/data/csv.h"
#include "host/data/sidecar.h"
#include "host/data/value_codec.h"
#include "host/lex/ascii.h"

namespace pelox::host::data {

namespace {

constexpr int kNumericLength = 8;

}  // namespace

bool same_variable_name(std::string_view a, std::string_view b) {
    return equal_nocase(trim_trailing_blanks(a), trim_trailing_blanks(b));
}

int check_name(std::string_view name) {
    name = trim_trailing_blanks(name);
    if (name.empty()) return hostdata::kNameInvalid;
    if (!is_name_start(static_cast<unsigned char>(name[0]))) return hostdata::kNameInvalid;
    for (char c : name) {
        if (!is_name_char(static_cast<unsigned char>(c))) return hostdata::kNameInvalid;
    }
    if (name.size() > static_cast<size_t>(hostdata::kMaxNameLength)) return hostdata::kNameTooLong;
    return hostdata::kNameValid;
}

bool valid_member_name(std::string_view name) {
    return name.find(' ') == std::string_view::npos && check_name(name) == hostdata::kNameValid;
}

bool parse_format(std::string_view text, Format* out) {
    Format f;
    size_t i = 0;
    while (i < text.size() && (is_ascii_letter(static_cast<unsigned char>(text[i])) ||
                               text[i] == '$' || text[i] == '_')) {
        f.name += upper_char(text[i]);
        ++i;
    }
    if (f.name.size() > 8) return false;
    auto digits = [&](int* value) {
        const size_t start = i;
        int v = 0;
        while (i < text.size() && is_ascii_digit(static_cast<unsigned char>(text[i])) &&
               i - start < 5) {
            v = v * 10 + (text[i] - '0');
            ++i;
        }
        *value = v;
        return i > start;
    };
    digits(&f.width);
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits(&f.decimals);
    }
    if (i != text.size() || f.empty()) return false;
    *out = f;
    return true;
}

std::string format_text(const Format& f) {
    if (f.empty()) return {};
    std::string s = f.name;
    if (f.width > 0) s += std::to_string(f.width);
    s += '.';
    if (f.decimals > 0) s += std::to_string(f.decimals);
    return s;
}

int Table::find(std::string_view name) const {
    const auto it = by_name.find(name_key(name));
    return it == by_name.end() ? -1 : it->second;
}

namespace {

// How a column's cells are being read.
enum class ColumnMode {
    kNumeric,          // declared numeric: every cell must be a number or a missing code
    kCharacter,        // declared character
    kInferredNumeric,  // undeclared, every cell so far a number or a missing code
    kInferredText,     // undeclared, and a cell that is no number was met
};

// One column as the single pass fills it, with the first problem met in it.
struct ColumnFill {
    ColumnMode mode = ColumnMode::kInferredNumeric;
    NumberColumn numbers;
    std::vector<std::string> texts;
    // Declared numeric: the first cell that is no number.  Inferred: the first
    // cell written as a number that no double holds.
    int bad_line = 0;
    int64_t bad_row = 0;  // 1-based observation
    std::string bad_text;
    TextCause text_cause;  // inferred text: the cell that made it so
};

// The header's variables and the sidecar entries that describe them.
struct Header {
    std::vector<std::string> names;  // as the file writes them
    std::vector<const SidecarVar*> described;
    std::string undescribed;  // the first sidecar entry that names no variable
    size_t repeated = 0;      // 1-based column of the first name met before (0: none)
};

// The observations as read: their columns, and the first record of the
// wrong length.
struct Body {
    std::vector<ColumnFill> cols;
    int64_t rows = 0;
    int short_line = 0;
    size_t short_count = 0;
};

// A source that notes where the first NUL byte of its text is, if any,
// among the bytes given through read and read_at: a file that holds one is
// no text, whatever else is wrong with it.  For the calling thread alone:
// the threads of the fast path read the source itself, and find NUL bytes on
// their own.
class NulWatch final : public TextSource {
  public:
    explicit NulWatch(TextSource& source) : source_(source) {}
    size_t read(char* buf, size_t size) override {
        const size_t got = source_.read(buf, size);
        look(buf, got, read_);
        read_ += got;
        return got;
    }
    size_t read_at(uint64_t offset, char* buf, size_t size) override {
        const size_t got = source_.read_at(offset, buf, size);
        look(buf, got, offset);
        return got;
    }
    uint64_t expected_size() const override { return source_.expected_size(); }
    bool needs_every_byte() const override { return source_.needs_every_byte(); }
    bool found() const { return found_; }
    uint64_t nul_at() const { return nul_at_; }
    TextSource& unwatched() const { return source_; }

  private:
    void look(const char* buf, size_t got, uint64_t offset) {
        const void* nul = std::memchr(buf, '\0', got);
        if (nul == nullptr) return;
        const uint64_t at = offset + static_cast<uint64_t>(static_cast<const char*>(nul) - buf);
        if (!found_ || at < nul_at_) nul_at_ = at;
        found_ = true;
    }

    TextSource& source_;
    uint64_t read_ = 0;
    bool found_ = false;
    uint64_t nul_at_ = 0;  // the first NUL byte seen (bytes are seen out of order)
};

// The text being read: its source, for a second look, and its piece size.
struct CsvText {
    NulWatch& source;
    size_t piece_bytes;
};

// The texts of column k in the first `rows` records after the header, read
// again from the start: for a column found to be character only after many
// rows, so that its earlier cells need not be kept as texts just in case.
void reread_texts(const CsvText& csv, size_t k, int64_t rows, std::vector<std::string>* out) {
    SecondLook again(csv.source);
    CsvReader reader(again, csv.piece_bytes);
    std::vector<std::string_view> fields;
    int line = 0;
    reader.next(&fields, &line);  // the header
    out->clear();
    out->reserve(static_cast<size_t>(rows));
    for (int64_t r = 0; r < rows && reader.next(&fields, &line); ++r)
        out->emplace_back(trim_trailing_blanks(fields[k]));
}

// The problem of a file whose first NUL byte is at `offset`, naming its line.
std::string nul_problem(TextSource& csv, uint64_t offset, size_t piece_bytes) {
    const uint64_t line = 1 + count_line_ends(csv, 0, offset, piece_bytes);
    return "the file is not text (line " + std::to_string(line) + " holds a NUL byte)";
}

// The header line, its variables into t (found by name through
// t.by_name), and the sidecar entry of each.
// A header line with semicolons or tabs and no comma: a file whose cells
// another character separates (R's write.csv2 and spreadsheets in many
// European locales write "CSV" files with semicolons and decimal commas).
// No variable name holds either character, so such a header is no header
// of comma-separated cells, whatever its quotes say.
std::string separator_problem(std::string_view text) {
    const std::string_view line = text.substr(0, text.find('\n'));
    if (line.find(',') != std::string_view::npos) return {};
    if (line.find(';') != std::string_view::npos)
        return "the header line holds semicolons and no comma: the cells of the file seem to "
               "be separated by semicolons (as R's write.csv2 writes them, and spreadsheets in "
               "many European locales, with decimal commas). Cells are separated by commas, "
               "with a point as the decimal mark: write the file with write.csv, or save it as "
               "\"CSV (comma delimited)\" with a point as the decimal mark";
    if (line.find('\t') != std::string_view::npos)
        return "the header line holds tabs and no comma: the cells of the file seem to be "
               "separated by tabs. Cells are separated by commas: write the file with commas "
               "between its cells";
    return {};
}

// R's names hold points where a variable name holds none: a header cell
// that is a valid name once its points are underscores (as R's make.names
// maps the other way) names its column so, unless another column has that
// name; then it is left out as any other unusable header.
void read_dotted_names(Table& t) {
    for (size_t k = 0; k < t.vars.size(); ++k) {
        const std::string& header = t.vars[k].name;
        if (header.find('.') == std::string::npos || check_name(header) == hostdata::kNameValid)
            continue;
        std::string underscored = header;
        std::replace(underscored.begin(), underscored.end(), '.', '_');
        if (check_name(underscored) != hostdata::kNameValid ||
            !t.by_name.emplace(name_key(underscored), static_cast<int>(k)).second)
            continue;
        t.renamed.push_back(RenamedColumn{static_cast<int>(k + 1), header, underscored});
        t.vars[k].name = std::move(underscored);
    }
}

std::string read_header(CsvReader& reader, const Sidecar& sidecar, Table& t, Header* out) {
    if (std::string e = separator_problem(reader.buffered_lines()); !e.empty()) return e;
    std::vector<std::string_view> fields;
    int line = 0;
    if (!reader.next(&fields, &line)) {
        if (!reader.error().empty()) return reader.error();
        return "the file has no header line naming the variables";
    }
    out->names.assign(fields.begin(), fields.end());
    t.vars.reserve(out->names.size());
    t.by_name.reserve(out->names.size());
    for (const std::string& name : out->names) {
        Variable v;
        // Blanks around a name are no part of it, as around a number: a
        // header typed "x1, x2, x3" names x1, x2 and x3.
        v.name = std::string(trim_blanks(name));
        // A column without a usable name is left out (see usable_columns):
        // no statement can name it, so it is never looked up.
        if (check_name(v.name) == hostdata::kNameValid) {
            const bool first =
                t.by_name.emplace(name_key(v.name), static_cast<int>(t.vars.size())).second;
            if (!first && out->repeated == 0) out->repeated = t.vars.size() + 1;
        }
        t.vars.push_back(std::move(v));
    }
    read_dotted_names(t);
    // Sidecar entries describe the header's variables by name; one that
    // names no variable is reported after the problems of the file itself.
    out->described.assign(out->names.size(), nullptr);
    for (const SidecarVar& sv : sidecar.vars) {
        const int k = t.find(sv.var.name);
        if (k < 0) {
            if (out->undescribed.empty()) out->undescribed = sv.var.name;
            continue;
        }
        out->described[static_cast<size_t>(k)] = &sv;
    }
    return {};
}

// The columns before the first record, typed as the sidecar declares them.
std::vector<ColumnFill> declared_columns(const Header& header) {
    std::vector<ColumnFill> cols(header.names.size());
    for (size_t k = 0; k < cols.size(); ++k) {
        const SidecarVar* sv = header.described[k];
        if (sv != nullptr && sv->has_type)
            cols[k].mode =
                sv->var.type == kVarNumeric ? ColumnMode::kNumeric : ColumnMode::kCharacter;
    }
    return cols;
}

// Whether every column may be numeric (none is declared character): the
// files the fast path may take.
bool may_be_numeric(const Body& body) {
    for (const ColumnFill& c : body.cols) {
        if (c.mode == ColumnMode::kCharacter) return false;
    }
    return !body.cols.empty();
}

// The common large file, every column numeric and every cell a number or a
// missing code, is read on several threads until the text ends or holds a
// line the fast path leaves to the one pass.  Returns the place where the
// one pass goes on (the records before it are as it would read them), or
// nothing when every record is read.
std::optional<TextPlace> read_body_in_parallel(CsvReader& reader, const CsvText& csv, int threads,
                                               Body* body) {
    std::vector<NumberColumn*> columns;
    for (ColumnFill& c : body->cols) columns.push_back(&c.numbers);
    // The threads read their regions by read_at; meanwhile this one reads
    // the text through to its end where its source needs every byte.
    const TextPlace from = reader.place();
    reader.give_up_buffer();
    const NumericRecordsEnd end = read_numeric_records(
        csv.source.unwatched(), from, csv.piece_bytes, threads, columns, [&reader, &csv] {
            if (csv.source.needs_every_byte()) reader.skip_rest();
        });
    body->rows = static_cast<int64_t>(columns.front()->size());
    if (end.bail == ParallelBail::kNone) return std::nullopt;
    return end.rest;
}

// One cell of observation `row` (on `line`) into column k, typed as declared
// or, without a declaration, numeric until a cell that is no number.
void take_cell(const CsvText& csv, size_t k, std::string_view cell, int line, int64_t row,
               ColumnFill& c) {
    double d = 0.0;
    switch (c.mode) {
        case ColumnMode::kNumeric:
            if (!parse_numeric_cell(cell, &d) && c.bad_line == 0) {
                c.bad_line = line;
                c.bad_text = std::string(cell);
            }
            c.numbers.push_back(d);
            break;
        case ColumnMode::kInferredNumeric: {
            // The common cell is read here, the rest by the full rules.
            if (read_simple_decimal(cell, &d)) {
                c.numbers.push_back(d);
                break;
            }
            const CellKind kind = classify_numeric_cell(cell, &d);
            if (kind == CellKind::kNotNumber) {
                c.mode = ColumnMode::kInferredText;
                c.text_cause = {line, row, std::string(trim_trailing_blanks(cell))};
                NumberColumn().swap(c.numbers);
                reread_texts(csv, k, row - 1, &c.texts);
                c.texts.emplace_back(trim_trailing_blanks(cell));
                break;
            }
            if (kind == CellKind::kNotFinite && c.bad_line == 0) {
                c.bad_line = line;
                c.bad_row = row;
                c.bad_text = std::string(cell);
            }
            c.numbers.push_back(d);
            break;
        }
        case ColumnMode::kCharacter:
        case ColumnMode::kInferredText:
            c.texts.emplace_back(trim_trailing_blanks(cell));
            break;
    }
}

// One pass over the records after the header (or those the fast path left):
// every cell goes straight into its column.  The lines in the buffer tell
// how many rows the text likely holds, which numeric columns reserve at once.
void read_body(CsvReader& reader, const CsvText& csv, Body* body) {
    const std::string_view lines = reader.buffered_lines();
    const uint64_t size = csv.source.expected_size();
    const uint64_t from = reader.place().offset;
    const size_t in_lines = static_cast<size_t>(count_lines(lines).lines());
    const size_t likely = static_cast<size_t>(body->rows) +
                          likely_rows(in_lines, lines.size(), size > from ? size - from : 0);
    for (ColumnFill& c : body->cols) {
        if (c.mode != ColumnMode::kCharacter && c.numbers.capacity() < likely)
            c.numbers.reserve(likely);
    }
    const size_t nvars = body->cols.size();
    std::vector<std::string_view> fields;
    int line = 0;
    while (reader.next(&fields, &line)) {
        if (fields.size() != nvars) {
            if (body->short_line == 0) {
                body->short_line = line;
                body->short_count = fields.size();
            }
            continue;
        }
        // After a record of the wrong length the file is only checked.
        if (body->short_line != 0) continue;
        ++body->rows;
        for (size_t k = 0; k < nvars; ++k)
            take_cell(csv, k, fields[k], line, body->rows, body->cols[k]);
    }
}

// A variable name of the header that comes twice (the first that does so in
// the order of the columns), or, when no column has a usable name, the
// first column's: then the first line is likely no header at all.
std::string header_problem(const Header& header, const Table& t) {
    if (header.repeated != 0)
        return "the header names the variable " + t.vars[header.repeated - 1].name + " twice";
    if (!t.by_name.empty() || header.names.empty()) return {};
    const std::string& name = header.names[0];
    return "column 1 of the header: \"" + name + "\" is not a valid variable name (" +
           (check_name(name) == hostdata::kNameTooLong
                ? "more than 32 characters"
                : "use letters, digits and underscores, not starting with a digit") +
           ")";
}

// The line among the observations that repeats the header, as two files
// joined one after the other leave it: the line that made two or more
// columns (the only one, in a file of one) character with their own names.
// 0 when there is none.
int header_line_in_data(const Table& t) {
    std::map<int, size_t> named_cells;  // by line
    size_t named = 0;
    for (size_t k = 0; k < t.vars.size(); ++k) {
        if (check_name(t.vars[k].name) != hostdata::kNameValid) continue;
        ++named;
        const TextCause& c = t.text_causes[k];
        if (c.line > 0 && equal_nocase(trim_blanks(c.text), t.vars[k].name)) ++named_cells[c.line];
    }
    const size_t enough = std::min<size_t>(named, 2);
    for (const auto& [line, count] : named_cells)
        if (enough > 0 && count >= enough) return line;
    return 0;
}

// The columns with a usable name kept, those without one listed in
// t.left_out, and the look-up by name made again for the columns kept.
void usable_columns(Table& t) {
    size_t kept = 0;
    t.by_name.clear();
    for (size_t k = 0; k < t.vars.size(); ++k) {
        if (check_name(t.vars[k].name) != hostdata::kNameValid) {
            t.left_out.push_back(
                LeftOutColumn{static_cast<int>(k + 1), t.vars[k].name, k + 1 == t.vars.size()});
            continue;
        }
        if (kept != k) {
            t.vars[kept] = std::move(t.vars[k]);
            t.numbers[kept] = std::move(t.numbers[k]);
            t.texts[kept] = std::move(t.texts[k]);
            t.text_causes[kept] = std::move(t.text_causes[k]);
        }
        t.by_name.emplace(name_key(t.vars[kept].name), static_cast<int>(kept));
        ++kept;
    }
    t.vars.resize(kept);
    t.numbers.resize(kept);
    t.texts.resize(kept);
    t.text_causes.resize(kept);
}

// A character column's length: the sidecar's, with longer values cut to it,
// or else its longest value's.
std::string settle_text_length(const SidecarVar* sv, Variable& v, std::vector<std::string>& texts,
                               std::vector<std::string>* warnings) {
    size_t longest = 1;
    for (const std::string& s : texts) longest = std::max(longest, s.size());
    if (sv == nullptr || !sv->has_length) {
        if (longest > static_cast<size_t>(kMaxTextLength)) {
            return "values of " + v.name + " are longer than 32767 characters";
        }
        v.length = static_cast<int>(longest);
        return {};
    }
    v.length = sv->var.length;
    if (longest > static_cast<size_t>(v.length)) {
        warnings->push_back("values of " + v.name + " longer than its length " +
                            std::to_string(v.length) + " were cut to that length");
        for (std::string& s : texts) {
            if (s.size() > static_cast<size_t>(v.length)) s.resize(static_cast<size_t>(v.length));
        }
    }
    return {};
}

// Column k of t from what the pass found in it and what the sidecar says of
// it: its type, length and attributes, and its numbers or texts.
std::string settle_column(const SidecarVar* sv, ColumnFill& c, size_t k, Table& t,
                          std::vector<std::string>* warnings) {
    Variable& v = t.vars[k];
    if (sv != nullptr) {
        v.label = sv->var.label;
        v.format = sv->var.format;
        v.informat = sv->var.informat;
    }
    if (c.mode == ColumnMode::kInferredNumeric && c.bad_line != 0) {
        return "line " + std::to_string(c.bad_line) + " (observation " + std::to_string(c.bad_row) +
               "), variable " + v.name + ": \"" + c.bad_text +
               "\" is not a finite number; write a finite value, or \".\" for a "
               "missing one";
    }
    if (c.mode == ColumnMode::kNumeric || c.mode == ColumnMode::kInferredNumeric) {
        if (c.bad_line != 0) {
            return "line " + std::to_string(c.bad_line) + ", variable " + v.name + ": \"" +
                   c.bad_text + "\" is not a number or a missing-value code";
        }
        v.type = kVarNumeric;
        v.length = kNumericLength;
        t.numbers[k] = std::move(c.numbers);
        return {};
    }
    v.type = kVarCharacter;
    if (std::string e = settle_text_length(sv, v, c.texts, warnings); !e.empty()) return e;
    t.texts[k] = std::move(c.texts);
    t.text_causes[k] = std::move(c.text_cause);
    return {};
}

}  // namespace

std::string load_table(std::string_view csv, std::string_view sidecar_json, Table* out,
                       std::vector<std::string>* warnings, const ReadOptions& options) {
    Sidecar sidecar;
    if (!sidecar_json.empty()) {
        if (std::string e = read_sidecar(sidecar_json, &sidecar); !e.empty()) return e;
    }
    MemoryText text(csv, options.piece_bytes);
    return load_table(text, sidecar, out, warnings, options);
}

namespace {

// The table from the text the reader gives: the problems of the text's own
// structure first (anywhere in it), then those of the header, the lengths of
// the records, the sidecar's names and the cells, column by column.
// *read_through: every record is read, by the fast path or by the one pass
// after it to the text's end, so that the text need not be read on to its
// end for its NUL bytes: the fast path finds those in what it reads, the
// watch those in what the one pass reads.
std::string read_table(CsvReader& reader, const CsvText& csv, const Sidecar& sidecar,
                       const ReadOptions& options, Table& t, std::vector<std::string>* warnings,
                       bool* read_through) {
    Header header;
    if (std::string e = read_header(reader, sidecar, t, &header); !e.empty()) return e;

    Body body;
    body.cols = declared_columns(header);
    const int threads = parallel_chunk_count(static_cast<size_t>(csv.source.expected_size()),
                                             options.threads, options.min_chunk_bytes);
    if (threads <= 1 || !may_be_numeric(body)) {
        read_body(reader, csv, &body);
        if (!reader.error().empty()) return reader.error();
    } else if (const std::optional<TextPlace> rest =
                   read_body_in_parallel(reader, csv, threads, &body);
               !rest) {
        *read_through = true;
    } else {
        // The one pass reads on where the fast path stopped, from the text
        // it has read already and the rest.
        SecondLook again(csv.source, rest->offset);
        CsvReader rest_reader(again, csv.piece_bytes, *rest);
        read_body(rest_reader, csv, &body);
        if (!rest_reader.error().empty()) return rest_reader.error();
        *read_through = true;
    }

    if (std::string e = header_problem(header, t); !e.empty()) return e;
    if (body.short_line != 0) {
        return "line " + std::to_string(body.short_line) + " has " +
               std::to_string(body.short_count) + " values but the header names " +
               std::to_string(header.names.size()) + " variables";
    }
    t.rows = body.rows;
    if (!header.undescribed.empty())
        return "the sidecar describes " + header.undescribed + ", which the file does not hold";

    t.numbers.assign(header.names.size(), {});
    t.texts.assign(header.names.size(), {});
    t.text_causes.assign(header.names.size(), {});
    for (size_t k = 0; k < header.names.size(); ++k) {
        if (check_name(t.vars[k].name) != hostdata::kNameValid) continue;  // left out
        if (std::string e = settle_column(header.described[k], body.cols[k], k, t, warnings);
            !e.empty())
            return e;
    }
    t.header_line_in_data = header_line_in_data(t);
    usable_columns(t);
    return {};
}

}  // namespace

std::string load_table(TextSource& csv, const Sidecar& sidecar, Table* out,
                       std::vector<std::string>* warnings, const ReadOptions& options) {
    Table t;
    t.type = sidecar.type;
    t.label = sidecar.label;
    NulWatch watch(csv);
    CsvReader reader(watch, options.piece_bytes);
    bool read_through = false;
    const std::string problem = read_table(reader, CsvText{watch, options.piece_bytes}, sidecar,
                                           options, t, warnings, &read_through);
    // Otherwise the text is read to its end whatever was found: a NUL byte
    // anywhere comes before every other problem.  A source that needs every
    // byte gets them all (where the fast path read them, it has already).
    if (!read_through || watch.needs_every_byte()) reader.skip_rest();
    if (watch.found()) return nul_problem(csv, watch.nul_at(), options.piece_bytes);
    if (!problem.empty()) return problem;
    *out = std::move(t);
    return {};
}

std::string csv_header(const std::vector<Variable>& vars) {
    std::string line;
    for (size_t k = 0; k < vars.size(); ++k) {
        if (k > 0) line += ',';
        line += quote_csv_field(vars[k].name);
    }
    return line + "\n";
}

std::string csv_row(const std::vector<Variable>& vars, const std::vector<Cell>& cells) {
    std::string line;
    for (size_t k = 0; k < vars.size(); ++k) {
        if (k > 0) line += ',';
        if (vars[k].type == kVarNumeric) {
            line += format_numeric_cell(cells[k].number);
        } else {
            std::string_view s = trim_trailing_blanks(cells[k].text);
            if (s.size() > static_cast<size_t>(vars[k].length))
                s = s.substr(0, static_cast<size_t>(vars[k].length));
            line += quote_csv_field(trim_trailing_blanks(s));
        }
    }
    // A record of one empty field would read back as a blank line, which
    // holds no record: quote it.
    if (line.empty()) line = "\"\"";
    return line + "\n";
}

}  // namespace pelox::host::data
