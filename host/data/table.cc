// A data set in memory: loading it from CSV and its sidecar, and the text of
// its header, observations and sidecar for writing.
#include "host/data/table.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "host/data/csv.h"
#include "host/data/value_codec.h"

namespace pelox::host::data {

namespace {

constexpr int kMaxTextLength = 32767;
constexpr int kNumericLength = 8;
constexpr size_t kTypeWidth = 8;

std::string upper_text(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim_trailing(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    a = trim_trailing(a);
    b = trim_trailing(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// One variable's entry of the sidecar.
struct SidecarVar {
    Variable var;
    bool has_type = false;
    bool has_length = false;
    bool used = false;
};

struct Sidecar {
    std::string type;
    std::string label;
    std::vector<SidecarVar> vars;
};

std::string read_sidecar(std::string_view text, Sidecar* out) {
    using nlohmann::json;
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        return std::string("the sidecar is not valid JSON (") + e.what() + ")";
    }
    if (!doc.is_object()) return "the sidecar must hold one JSON object";
    auto text_of = [&](const json& obj, const char* key, std::string* value) -> std::string {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return {};
        if (!it->is_string()) return std::string("\"") + key + "\" must be a text";
        *value = it->get<std::string>();
        return {};
    };
    if (std::string e = text_of(doc, "type", &out->type); !e.empty()) return "the sidecar's " + e;
    out->type = upper_text(trim_trailing(out->type));
    if (out->type.size() > kTypeWidth)
        return "the sidecar's TYPE \"" + out->type + "\" is longer than 8 characters";
    if (std::string e = text_of(doc, "label", &out->label); !e.empty()) return "the sidecar's " + e;
    auto vars = doc.find("variables");
    if (vars == doc.end() || vars->is_null()) return {};
    if (!vars->is_array()) return "the sidecar's \"variables\" must be a list";
    for (const json& v : *vars) {
        if (!v.is_object()) return "each entry of the sidecar's \"variables\" must be an object";
        SidecarVar sv;
        if (std::string e = text_of(v, "name", &sv.var.name); !e.empty())
            return "a sidecar variable's " + e;
        if (sv.var.name.empty()) return "a sidecar variable has no \"name\"";
        const std::string where = "sidecar variable " + sv.var.name;
        std::string type;
        if (std::string e = text_of(v, "type", &type); !e.empty()) return where + ": " + e;
        if (!type.empty()) {
            const std::string t = upper_text(type);
            if (t == "NUMERIC" || t == "NUM" || t == "N") {
                sv.var.type = kVarNumeric;
            } else if (t == "CHARACTER" || t == "CHAR" || t == "C") {
                sv.var.type = kVarCharacter;
            } else {
                return where + ": type \"" + type + "\" is neither numeric nor character";
            }
            sv.has_type = true;
        }
        if (auto it = v.find("length"); it != v.end() && !it->is_null()) {
            if (!it->is_number_integer()) return where + ": \"length\" must be a whole number";
            const int64_t len = it->get<int64_t>();
            if (len < 1 || len > kMaxTextLength)
                return where + ": length " + std::to_string(len) + " is not 1 to 32767";
            sv.var.length = static_cast<int>(len);
            sv.has_length = true;
        }
        if (std::string e = text_of(v, "label", &sv.var.label); !e.empty()) return where + ": " + e;
        std::string fmt;
        if (std::string e = text_of(v, "format", &fmt); !e.empty()) return where + ": " + e;
        if (!fmt.empty() && !parse_format(fmt, &sv.var.format))
            return where + ": \"" + fmt + "\" is not a format";
        fmt.clear();
        if (std::string e = text_of(v, "informat", &fmt); !e.empty()) return where + ": " + e;
        if (!fmt.empty() && !parse_format(fmt, &sv.var.informat))
            return where + ": \"" + fmt + "\" is not a format";
        for (const SidecarVar& other : out->vars) {
            if (same_name(other.var.name, sv.var.name))
                return "the sidecar describes " + sv.var.name + " twice";
        }
        out->vars.push_back(std::move(sv));
    }
    return {};
}

}  // namespace

int check_name(std::string_view name) {
    name = trim_trailing(name);
    if (name.empty()) return hostdata::kNameInvalid;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (!(std::isalpha(first) || first == '_')) return hostdata::kNameInvalid;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 128 || !(std::isalnum(u) || u == '_')) return hostdata::kNameInvalid;
    }
    if (name.size() > static_cast<size_t>(hostdata::kMaxNameLength)) return hostdata::kNameTooLong;
    return hostdata::kNameValid;
}

bool parse_format(std::string_view text, Format* out) {
    Format f;
    size_t i = 0;
    while (i < text.size() && (std::isalpha(static_cast<unsigned char>(text[i])) ||
                               text[i] == '$' || text[i] == '_')) {
        f.name += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        ++i;
    }
    if (f.name.size() > 8) return false;
    auto digits = [&](int* value) {
        const size_t start = i;
        int v = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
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
    for (size_t k = 0; k < vars.size(); ++k) {
        if (same_name(vars[k].name, name)) return static_cast<int>(k);
    }
    return -1;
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
    std::vector<double> numbers;
    std::vector<std::string> texts;
    // Declared numeric: the first cell that is no number.  Inferred: the first
    // cell written as a number that no double holds.
    int bad_line = 0;
    int64_t bad_row = 0;  // 1-based observation
    std::string bad_text;
};

// The texts of column k in the first `rows` records after the header, read
// again from the start: for a column found to be character only after many
// rows, so that its earlier cells need not be kept as texts just in case.
void reread_texts(std::string_view csv, size_t k, int64_t rows, std::vector<std::string>* out) {
    CsvReader reader(csv);
    std::vector<std::string_view> fields;
    int line = 0;
    reader.next(&fields, &line);  // the header
    out->clear();
    out->reserve(static_cast<size_t>(rows));
    for (int64_t r = 0; r < rows && reader.next(&fields, &line); ++r)
        out->emplace_back(trim_trailing(fields[k]));
}

// A file that holds a NUL byte is no text: the problem naming its line.
std::string nul_problem(std::string_view csv) {
    const size_t nul = csv.find('\0');
    if (nul == std::string_view::npos) return {};
    const size_t line = 1 + static_cast<size_t>(std::count(csv.begin(), csv.begin() + nul, '\n'));
    return "the file is not text (line " + std::to_string(line) + " holds a NUL byte)";
}

}  // namespace

std::string load_table(std::string_view csv, std::string_view sidecar_json, Table* out,
                       std::vector<std::string>* warnings, int threads, size_t min_chunk_bytes) {
    Table t;
    Sidecar sidecar;
    if (!sidecar_json.empty()) {
        if (std::string e = read_sidecar(sidecar_json, &sidecar); !e.empty()) return e;
    }
    t.type = sidecar.type;
    t.label = sidecar.label;

    // A large file may be read on several threads, which look for NUL bytes
    // in their own pieces; any other file is checked whole here.
    const int chunks = parallel_chunk_count(csv.size(), threads, min_chunk_bytes);
    const bool parallel = chunks > 1;
    if (!parallel) {
        if (std::string e = nul_problem(csv); !e.empty()) return e;
    }
    CsvReader reader(csv);
    std::vector<std::string_view> fields;
    int line = 0;
    if (!reader.next(&fields, &line)) {
        if (parallel) {
            if (std::string e = nul_problem(csv); !e.empty()) return e;
        }
        if (!reader.error().empty()) return reader.error();
        return "the file has no header line naming the variables";
    }
    const std::vector<std::string> header(fields.begin(), fields.end());
    const size_t nvars = header.size();
    for (const std::string& name : header) {
        Variable v;
        v.name = std::string(trim_trailing(name));
        t.vars.push_back(v);
    }
    // Sidecar entries describe the header's variables by name; one that
    // names no variable is reported after the problems of the file itself.
    std::vector<const SidecarVar*> described(nvars, nullptr);
    std::string undescribed;
    for (SidecarVar& sv : sidecar.vars) {
        const int k = t.find(sv.var.name);
        if (k < 0) {
            if (undescribed.empty()) undescribed = sv.var.name;
            continue;
        }
        described[static_cast<size_t>(k)] = &sv;
    }

    std::vector<ColumnFill> cols(nvars);
    bool any_character = false;
    for (size_t k = 0; k < nvars; ++k) {
        const SidecarVar* sv = described[k];
        if (sv != nullptr && sv->has_type)
            cols[k].mode =
                sv->var.type == kVarNumeric ? ColumnMode::kNumeric : ColumnMode::kCharacter;
        if (cols[k].mode == ColumnMode::kCharacter) any_character = true;
    }
    int64_t rows = 0;
    int short_line = 0;
    size_t short_count = 0;

    // The common large file, every column numeric and every cell a number or
    // a missing code, is read on several threads; any other is left whole to
    // the one pass below, which judges it and words its problems.
    bool read_in_parallel = false;
    if (parallel) {
        const std::string_view head = csv.substr(0, reader.offset());
        if (!any_character && head.find('\0') == std::string_view::npos) {
            std::vector<std::vector<double>> numbers;
            if (read_numeric_body(csv.substr(reader.offset()), nvars, chunks, &numbers, &rows) ==
                ParallelBail::kNone) {
                for (size_t k = 0; k < nvars; ++k) cols[k].numbers = std::move(numbers[k]);
                read_in_parallel = true;
            }
        }
        if (!read_in_parallel) {
            rows = 0;
            if (std::string e = nul_problem(csv); !e.empty()) return e;
        }
    }

    // One pass: every cell goes straight into its column, typed as declared
    // or, without a declaration, numeric until a cell that is no number.
    // A line end per record bounds the rows, so numeric columns are taken
    // whole at once.
    const size_t row_bound =
        read_in_parallel ? 0 : static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')) + 1;
    for (ColumnFill& c : cols) {
        if (c.mode != ColumnMode::kCharacter && !read_in_parallel) c.numbers.reserve(row_bound);
    }
    while (!read_in_parallel && reader.next(&fields, &line)) {
        if (fields.size() != nvars) {
            if (short_line == 0) {
                short_line = line;
                short_count = fields.size();
            }
            continue;
        }
        // After a record of the wrong length the file is only checked.
        if (short_line != 0) continue;
        ++rows;
        for (size_t k = 0; k < nvars; ++k) {
            ColumnFill& c = cols[k];
            const std::string_view cell = fields[k];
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
                        std::vector<double>().swap(c.numbers);
                        reread_texts(csv, k, rows - 1, &c.texts);
                        c.texts.emplace_back(trim_trailing(cell));
                        break;
                    }
                    if (kind == CellKind::kNotFinite && c.bad_line == 0) {
                        c.bad_line = line;
                        c.bad_row = rows;
                        c.bad_text = std::string(cell);
                    }
                    c.numbers.push_back(d);
                    break;
                }
                case ColumnMode::kCharacter:
                case ColumnMode::kInferredText:
                    c.texts.emplace_back(trim_trailing(cell));
                    break;
            }
        }
    }
    if (!reader.error().empty()) return reader.error();

    for (size_t k = 0; k < nvars; ++k) {
        const std::string& name = header[k];
        const int check = check_name(name);
        if (check != hostdata::kNameValid) {
            return "column " + std::to_string(k + 1) + " of the header: \"" + name +
                   "\" is not a valid variable name (" +
                   (check == hostdata::kNameTooLong
                        ? "more than 32 characters"
                        : "use letters, digits and underscores, not starting with a digit") +
                   ")";
        }
        for (size_t j = 0; j < k; ++j) {
            if (same_name(header[j], name))
                return "the header names the variable " + name + " twice";
        }
    }
    if (short_line != 0) {
        return "line " + std::to_string(short_line) + " has " + std::to_string(short_count) +
               " values but the header names " + std::to_string(nvars) + " variables";
    }
    t.rows = rows;
    if (!undescribed.empty())
        return "the sidecar describes " + undescribed + ", which the file does not hold";

    t.numbers.assign(nvars, {});
    t.texts.assign(nvars, {});
    for (size_t k = 0; k < nvars; ++k) {
        Variable& v = t.vars[k];
        ColumnFill& c = cols[k];
        const SidecarVar* sv = described[k];
        if (sv != nullptr) {
            v.label = sv->var.label;
            v.format = sv->var.format;
            v.informat = sv->var.informat;
        }
        if (c.mode == ColumnMode::kInferredNumeric && c.bad_line != 0) {
            return "line " + std::to_string(c.bad_line) + " (observation " +
                   std::to_string(c.bad_row) + "), variable " + v.name + ": \"" + c.bad_text +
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
            continue;
        }
        v.type = kVarCharacter;
        std::vector<std::string>& texts = c.texts;
        size_t longest = 1;
        for (const std::string& s : texts) longest = std::max(longest, s.size());
        if (sv != nullptr && sv->has_length) {
            v.length = sv->var.length;
            if (longest > static_cast<size_t>(v.length)) {
                warnings->push_back("values of " + v.name + " longer than its length " +
                                    std::to_string(v.length) + " were cut to that length");
                for (std::string& s : texts) {
                    if (s.size() > static_cast<size_t>(v.length))
                        s.resize(static_cast<size_t>(v.length));
                }
            }
        } else {
            if (longest > static_cast<size_t>(kMaxTextLength)) {
                return "values of " + v.name + " are longer than 32767 characters";
            }
            v.length = static_cast<int>(longest);
        }
        t.texts[k] = std::move(texts);
    }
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
            std::string_view s = trim_trailing(cells[k].text);
            if (s.size() > static_cast<size_t>(vars[k].length))
                s = s.substr(0, static_cast<size_t>(vars[k].length));
            line += quote_csv_field(trim_trailing(s));
        }
    }
    // A record of one empty field would read back as a blank line, which
    // holds no record: quote it.
    if (line.empty()) line = "\"\"";
    return line + "\n";
}

std::string sidecar_text(const std::string& type, const std::string& label,
                         const std::vector<Variable>& vars) {
    using nlohmann::ordered_json;
    ordered_json doc;
    doc["type"] = std::string(trim_trailing(type));
    if (!label.empty()) doc["label"] = label;
    ordered_json list = ordered_json::array();
    for (const Variable& v : vars) {
        ordered_json e;
        e["name"] = v.name;
        e["type"] = v.type == kVarNumeric ? "numeric" : "character";
        e["length"] = v.length;
        if (!v.label.empty()) e["label"] = v.label;
        if (!v.format.empty()) e["format"] = format_text(v.format);
        if (!v.informat.empty()) e["informat"] = format_text(v.informat);
        list.push_back(std::move(e));
    }
    doc["variables"] = std::move(list);
    // Invalid UTF-8 in a label is replaced rather than failing the write.
    return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace pelox::host::data
