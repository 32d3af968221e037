// Comma-separated text with RFC 4180 quoting.
#include "host/data/csv.h"

#include <cstring>

namespace pelox::host::data {

namespace {

// The bytes that end or break an unquoted field, found by one table look-up
// per byte.
struct FieldStops {
    bool stop[256] = {};
    constexpr FieldStops() {
        stop[static_cast<unsigned char>(',')] = true;
        stop[static_cast<unsigned char>('\n')] = true;
        stop[static_cast<unsigned char>('\r')] = true;
        stop[static_cast<unsigned char>('"')] = true;
    }
};
constexpr FieldStops kFieldStops;

}  // namespace

CsvReader::CsvReader(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
}

size_t CsvReader::skip_blank_lines(size_t i) {
    const std::string_view text = text_;
    const size_t n = text.size();
    // A blank line (nothing between two line ends) holds no record.
    while (i < n && (text[i] == '\n' || (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n'))) {
        i += text[i] == '\r' ? 2 : 1;
        ++line_;
    }
    return i;
}

bool CsvReader::read_quoted_field(size_t* at, std::vector<std::string_view>* fields) {
    const std::string_view text = text_;
    const size_t n = text.size();
    size_t i = *at;
    const int open_line = line_;
    const size_t start = ++i;
    size_t escaped_from = std::string_view::npos;
    for (;;) {
        if (i >= n) {
            error_ = "line " + std::to_string(open_line) + ": a quoted value is not closed";
            return false;
        }
        const char c = text[i];
        if (c == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
                // A doubled quote: the field is copied, one quote kept.
                if (escaped_from == std::string_view::npos) {
                    escaped_from = unescaped_.size();
                    unescaped_.append(text.substr(start, i - start));
                }
                unescaped_ += '"';
                i += 2;
                continue;
            }
            break;
        }
        if (c == '\n') ++line_;
        if (escaped_from != std::string_view::npos) unescaped_ += c;
        ++i;
    }
    if (escaped_from != std::string_view::npos)
        escaped_.push_back({fields->size(), escaped_from, unescaped_.size()});
    fields->emplace_back(text.data() + start, i - start);
    ++i;
    if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        error_ = "line " + std::to_string(line_) + ": text follows a closing quote";
        return false;
    }
    *at = i;
    return true;
}

bool CsvReader::read_plain_field(size_t* at, std::vector<std::string_view>* fields) {
    const std::string_view text = text_;
    const size_t n = text.size();
    const size_t start = *at;
    size_t i = start;
    while (i < n && !kFieldStops.stop[static_cast<unsigned char>(text[i])]) ++i;
    if (i < n && text[i] == '"') {
        error_ = "line " + std::to_string(line_) + ": a quote inside an unquoted value";
        return false;
    }
    fields->emplace_back(text.data() + start, i - start);
    *at = i;
    return true;
}

bool CsvReader::next(std::vector<std::string_view>* fields, int* line) {
    fields->clear();
    unescaped_.clear();
    escaped_.clear();
    if (!error_.empty()) return false;
    const std::string_view text = text_;
    const size_t n = text.size();
    size_t i = skip_blank_lines(i_);
    if (i >= n) {
        i_ = i;
        return false;
    }
    *line = line_;
    bool end_of_record = false;
    while (!end_of_record) {
        const bool read =
            i < n && text[i] == '"' ? read_quoted_field(&i, fields) : read_plain_field(&i, fields);
        if (!read) return false;
        if (i >= n) {
            end_of_record = true;
        } else if (text[i] == ',') {
            ++i;
            // A comma at the very end leaves one more, empty, field.
            if (i >= n) {
                fields->emplace_back();
                end_of_record = true;
            }
        } else {
            if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            ++i;
            ++line_;
            end_of_record = true;
        }
    }
    i_ = i;
    // Views into the copy are made once it has stopped growing.
    for (const Escaped& e : escaped_)
        (*fields)[e.field] = std::string_view(unescaped_).substr(e.from, e.to - e.from);
    return true;
}

std::string quote_csv_field(std::string_view value) {
    const bool needs = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!needs) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace pelox::host::data
