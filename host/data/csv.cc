// Comma-separated text with RFC 4180 quoting.
#include "host/data/csv.h"

namespace pelox::host::data {

std::string parse_csv(std::string_view text, std::vector<CsvRecord>* records) {
    records->clear();
    size_t i = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    int line = 1;
    const size_t n = text.size();
    while (i < n) {
        // A blank line (nothing between two line ends) holds no record.
        if (text[i] == '\n' || (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
            i += text[i] == '\r' ? 2 : 1;
            ++line;
            continue;
        }
        CsvRecord rec;
        rec.line = line;
        bool end_of_record = false;
        while (!end_of_record) {
            std::string field;
            bool quoted = false;
            if (i < n && text[i] == '"') {
                quoted = true;
                const int open_line = line;
                ++i;
                for (;;) {
                    if (i >= n) {
                        return "line " + std::to_string(open_line) +
                               ": a quoted value is not closed";
                    }
                    const char c = text[i];
                    if (c == '"') {
                        if (i + 1 < n && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (c == '\n') ++line;
                    field += c;
                    ++i;
                }
                if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    return "line " + std::to_string(line) + ": text follows a closing quote";
                }
            } else {
                while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    if (text[i] == '"') {
                        return "line " + std::to_string(line) +
                               ": a quote inside an unquoted value";
                    }
                    field += text[i++];
                }
            }
            rec.fields.push_back(std::move(field));
            rec.quoted.push_back(quoted);
            if (i >= n) {
                end_of_record = true;
            } else if (text[i] == ',') {
                ++i;
                // A comma at the very end leaves one more, empty, field.
                if (i >= n) {
                    rec.fields.emplace_back();
                    rec.quoted.push_back(false);
                    end_of_record = true;
                }
            } else {
                if (text[i] == '\r') {
                    if (i + 1 < n && text[i + 1] == '\n') ++i;
                }
                ++i;
                ++line;
                end_of_record = true;
            }
        }
        records->push_back(std::move(rec));
    }
    return {};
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
