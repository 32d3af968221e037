// Comma-separated text with RFC 4180 quoting, read a piece at a time.
#include "host/data/csv.h"

#include <string.h>

#include <algorithm>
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

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Blanks beside a quoted value, outside its quotes, are no part of it, as
// blanks around a number or a name are none: `"x1", "x2"` and `"x1" ,"x2"`
// hold x1 and x2.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where a field that starts at `at` has its first byte that is no blank.
size_t skip_blanks(std::string_view text, size_t at) {
    while (at < text.size() && is_blank(text[at])) ++at;
    return at;
}

// The offset of p in a buffer that starts at b.
size_t offset_of(const void* p, const char* b) {
    return static_cast<size_t>(static_cast<const char*>(p) - b);
}

}  // namespace

CsvReader::CsvReader(TextSource& source, size_t piece_bytes)
    : source_(source), piece_bytes_(piece_bytes == 0 ? 1 : piece_bytes) {}

CsvReader::CsvReader(TextSource& source, size_t piece_bytes, TextPlace from)
    : source_(source),
      piece_bytes_(piece_bytes == 0 ? 1 : piece_bytes),
      base_(from.offset),
      started_(true),
      line_(from.line) {}

void CsvReader::fill() {
    if (i_ > 0) {
        std::memmove(buf_.get(), buf_.get() + i_, end_ - i_);
        end_ -= i_;
        base_ += i_;
        i_ = 0;
    }
    if (end_ == capacity_) {
        // A record longer than the buffer: doubling keeps the bytes moved
        // in proportion to the record.
        const size_t grown = std::max(capacity_ * 2, piece_bytes_);
        auto bigger = std::make_unique_for_overwrite<char[]>(grown);
        if (end_ > 0) std::memcpy(bigger.get(), buf_.get(), end_);
        buf_ = std::move(bigger);
        capacity_ = grown;
    }
    const size_t got = source_.read(buf_.get() + end_, std::min(piece_bytes_, capacity_ - end_));
    if (got == 0) at_end_ = true;
    end_ += got;
}

void CsvReader::start() {
    if (started_) return;
    started_ = true;
    while (end_ < kByteOrderMark.size() && !at_end_) fill();
    if (std::string_view(buf_.get(), end_).starts_with(kByteOrderMark)) i_ = kByteOrderMark.size();
}

void CsvReader::hold_record() {
    size_t at = i_;       // how far the record is known
    bool quoted = false;  // `at` is inside a quoted field
    size_t line_end = 0;  // the first '\n' at or after `at` (end_: none held)
    bool line_end_known = false;
    for (;;) {
        const char* const b = buf_.get();
        while (at < end_) {
            if (quoted) {
                const void* q = std::memchr(b + at, '"', end_ - at);
                if (q == nullptr) {
                    at = end_;
                    break;
                }
                const size_t quote = offset_of(q, b);
                // A closing quote, or the first of a doubled one: the next
                // byte tells.
                if (quote + 1 == end_) {
                    at = quote;
                    break;
                }
                quoted = b[quote + 1] == '"';
                at = quoted ? quote + 2 : quote + 1;
                continue;
            }
            if (!line_end_known || line_end < at) {
                const void* nl = std::memchr(b + at, '\n', end_ - at);
                line_end = nl != nullptr ? offset_of(nl, b) : end_;
                line_end_known = true;
            }
            const void* q = std::memchr(b + at, '"', line_end - at);
            if (q == nullptr) {
                if (line_end < end_) return;
                at = end_;
                break;
            }
            const size_t open = offset_of(q, b);
            // A quote opens a field only at the field's start, after blanks
            // at most; anywhere else the record ends there in a problem,
            // which needs no more text.
            size_t before = open;
            while (before > i_ && is_blank(b[before - 1])) --before;
            if (before != i_ && b[before - 1] != ',' && b[before - 1] != '\r') return;
            at = open + 1;
            quoted = true;
        }
        if (at_end_) return;
        const size_t known = at - i_;
        fill();
        at = i_ + known;
        line_end_known = false;
    }
}

void CsvReader::skip_rest() {
    i_ = end_;
    char rest[size_t{64} << 10];
    while (!at_end_) at_end_ = source_.read(rest, sizeof rest) == 0;
}

void CsvReader::give_up_buffer() {
    base_ += i_;
    i_ = end_ = capacity_ = 0;
    buf_.reset();
    started_ = true;
}

std::string_view CsvReader::buffered_lines() {
    start();
    for (;;) {
        if (i_ < end_) {
            const void* last = memrchr(buf_.get() + i_, '\n', end_ - i_);
            if (last != nullptr) return {buf_.get() + i_, offset_of(last, buf_.get()) + 1 - i_};
        }
        if (at_end_) return {buf_.get() + i_, end_ - i_};
        fill();
    }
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
    i = skip_blanks(text, i + 1);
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
    start();
    // A blank line (nothing between two line ends) holds no record.
    for (;;) {
        hold_record();
        if (i_ >= end_) return false;
        const char* const b = buf_.get();
        if (b[i_] == '\n') {
            ++i_;
        } else if (b[i_] == '\r' && i_ + 1 < end_ && b[i_ + 1] == '\n') {
            i_ += 2;
        } else {
            break;
        }
        ++line_;
    }
    text_ = std::string_view(buf_.get(), end_);
    const std::string_view text = text_;
    const size_t n = text.size();
    size_t i = i_;
    *line = line_;
    bool end_of_record = false;
    while (!end_of_record) {
        // A field that opens with a quote after blanks is a quoted one.
        const size_t quote = skip_blanks(text, i);
        const bool quoted = quote < n && text[quote] == '"';
        if (quoted) i = quote;
        const bool read = quoted ? read_quoted_field(&i, fields) : read_plain_field(&i, fields);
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
