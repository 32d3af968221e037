// Message catalogues.
#include "host/catalog/catalog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "host/data/value_codec.h"

namespace pelox::host {

const char* severity_name(Severity s) {
    switch (s) {
        case Severity::Text:
            return "text";
        case Severity::Note:
            return "note";
        case Severity::Warning:
            return "warning";
        case Severity::Error:
            return "error";
    }
    return "?";
}

namespace {

bool parse_severity(std::string_view w, Severity* out) {
    if (w == "text")
        *out = Severity::Text;
    else if (w == "note")
        *out = Severity::Note;
    else if (w == "warning")
        *out = Severity::Warning;
    else if (w == "error")
        *out = Severity::Error;
    else
        return false;
    return true;
}

bool kind_matches(std::string_view kind, MsgArgKind k) {
    if (kind == "int") return k == MSGARG_INT;
    if (kind == "real") return k == MSGARG_REAL || k == MSGARG_INT;
    if (kind == "text") return k == MSGARG_TEXT;
    if (kind == "char") return k == MSGARG_CHAR || k == MSGARG_TEXT;
    return false;
}

}  // namespace

namespace {

bool entry_before(const CatalogEntry& a, const CatalogEntry& b) {
    return a.catalogue != b.catalogue ? a.catalogue < b.catalogue : a.number < b.number;
}

bool same_key(const CatalogEntry& a, const CatalogEntry& b) {
    return a.catalogue == b.catalogue && a.number == b.number;
}

CatalogEntry builtin_entry(const BuiltinEntry& e, const char* text) {
    CatalogEntry entry;
    entry.catalogue = e.catalogue;
    entry.number = e.number;
    entry.severity = e.severity;
    entry.text = std::string_view(text + e.text_offset, e.text_size);
    return entry;
}

}  // namespace

std::string Catalog::load(std::string_view content, std::string_view origin) {
    load_builtin_once();
    texts_.emplace_back(content);
    return parse(texts_.back(), origin);
}

namespace {

// An entry as read, with its line.
struct ReadEntry {
    CatalogEntry entry;
    int line;
};

// Where a file's problem is and what it says.
struct FileProblem {
    int line = 0;  // 0: none
    std::string text;
};

bool is_digits(std::string_view w) {
    return !w.empty() &&
           std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A namespace word: a lower-case letter, then lower-case letters, digits, '_'.
bool valid_namespace(std::string_view w) {
    return !w.empty() && w.front() >= 'a' && w.front() <= 'z' &&
           std::all_of(w.begin(), w.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
           });
}

// A name: an upper-case letter, then letters and digits (it becomes the
// constant k<Name>).  "Catalogue" is taken by each namespace's own number.
bool valid_name(std::string_view w) {
    return !w.empty() && w.front() >= 'A' && w.front() <= 'Z' &&
           std::all_of(w.begin(), w.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

// The word of `line` from `from` up to the next blank; `from` moves past it.
std::string_view next_word(std::string_view line, size_t* from) {
    const size_t start = *from;
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    *from = end < line.size() ? end + 1 : end;
    return line.substr(start, end - start);
}

// Reads a "catalogue N" or "catalogue N WORD" line into *catalogue and the
// namespaces; returns the problem or an empty string.
std::string read_catalogue_line(std::string_view line, int* catalogue,
                                std::map<int, std::string>* namespaces) {
    size_t at = 10;
    const std::string_view number = next_word(line, &at);
    const std::string_view word = at < line.size() ? line.substr(at) : std::string_view();
    if (!is_digits(number)) return "expected \"catalogue N\" or \"catalogue N NAMESPACE\"";
    if (!word.empty() && !valid_namespace(word)) {
        return "malformed catalogue namespace \"" + std::string(word) + "\"";
    }
    *catalogue = std::atoi(std::string(number).c_str());
    auto [it, added] = namespaces->emplace(*catalogue, std::string(word));
    if (!added && !word.empty() && it->second != word) {
        if (!it->second.empty()) {
            return "catalogue " + std::to_string(*catalogue) + " is in namespace \"" + it->second +
                   "\" elsewhere";
        }
        it->second = std::string(word);
    }
    return {};
}

// Format of a catalogue file: a line "catalogue N" (or "catalogue N WORD",
// WORD the namespace of the catalogue's constants), then one entry per line
// "NUMBER [NAME] SEVERITY TEXT"; blank lines and lines starting with "#" are
// skipped.  Reads the entries up to the first problem.
std::vector<ReadEntry> read_entries(std::string_view content,
                                    std::map<int, std::string>* namespaces, FileProblem* problem) {
    std::vector<ReadEntry> read;
    int catalogue = -1;
    int lineno = 0;
    size_t pos = 0;
    while (pos <= content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        pos = end + 1;
        ++lineno;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.rfind("catalogue ", 0) == 0) {
            if (std::string p = read_catalogue_line(line, &catalogue, namespaces); !p.empty()) {
                *problem = {lineno, std::move(p)};
                break;
            }
            continue;
        }
        // The text of a problem is made only when there is one: every run
        // that emits a message reads every catalogue line.
        if (catalogue < 0) {
            *problem = {lineno, "entry before the \"catalogue N\" line"};
            break;
        }
        size_t at = 0;
        const std::string_view number = next_word(line, &at);
        if (at >= line.size()) {
            *problem = {lineno, "expected NUMBER [NAME] SEVERITY TEXT"};
            break;
        }
        CatalogEntry e;
        e.catalogue = catalogue;
        e.number = std::atoi(std::string(number).c_str());
        std::string_view word = next_word(line, &at);
        // A word that starts with a capital is the entry's name; "NUMBER
        // [NAME] SEVERITY" alone is an entry with an empty text.
        if (!word.empty() && word.front() >= 'A' && word.front() <= 'Z') {
            if (!valid_name(word) || word == "Catalogue") {
                *problem = {lineno, "malformed message name \"" + std::string(word) + "\""};
                break;
            }
            e.name = word;
            word = next_word(line, &at);
        }
        if (!parse_severity(word, &e.severity)) {
            *problem = {lineno, "unknown severity"};
            break;
        }
        e.text = at < line.size() ? line.substr(at) : std::string_view();
        read.push_back({e, lineno});
    }
    return read;
}

// The first number given twice, in the file or against the entries already
// there, by its line; `read` is sorted by catalogue and number.
FileProblem first_duplicate(const std::vector<ReadEntry>& read,
                            const std::vector<CatalogEntry>& entries) {
    FileProblem duplicate;
    for (size_t k = 0; k < read.size(); ++k) {
        const bool twice_here = k > 0 && same_key(read[k - 1].entry, read[k].entry);
        const bool twice_before =
            std::binary_search(entries.begin(), entries.end(), read[k].entry, entry_before);
        if ((twice_here || twice_before) &&
            (duplicate.line == 0 || read[k].line < duplicate.line)) {
            duplicate.line = read[k].line;
            duplicate.text = "duplicate message number " + std::to_string(read[k].entry.number);
        }
    }
    return duplicate;
}

// The first name given twice in one catalogue, in the file or against the
// entries already there, by its line.
FileProblem first_duplicate_name(const std::vector<ReadEntry>& read,
                                 const std::vector<CatalogEntry>& entries) {
    std::set<std::pair<int, std::string_view>> names;
    for (const CatalogEntry& e : entries) {
        if (!e.name.empty()) names.emplace(e.catalogue, e.name);
    }
    std::vector<const ReadEntry*> by_line;
    for (const ReadEntry& r : read) {
        if (!r.entry.name.empty()) by_line.push_back(&r);
    }
    std::sort(by_line.begin(), by_line.end(),
              [](const ReadEntry* a, const ReadEntry* b) { return a->line < b->line; });
    for (const ReadEntry* r : by_line) {
        if (!names.emplace(r->entry.catalogue, r->entry.name).second) {
            return {r->line, "duplicate message name " + std::string(r->entry.name)};
        }
    }
    return {};
}

}  // namespace

// The file's entries are collected first and merged into the sorted array
// at once; a number or a name given twice is the problem at its second
// line.  Entries before the first problem are kept.
std::string Catalog::parse(std::string_view content, std::string_view origin) {
    FileProblem problem;
    std::vector<ReadEntry> read = read_entries(content, &namespaces_, &problem);
    std::stable_sort(read.begin(), read.end(), [](const ReadEntry& a, const ReadEntry& b) {
        return entry_before(a.entry, b.entry);
    });
    if (FileProblem d = first_duplicate(read, entries_);
        d.line != 0 && (problem.line == 0 || d.line < problem.line)) {
        problem = std::move(d);
    }
    if (FileProblem d = first_duplicate_name(read, entries_);
        d.line != 0 && (problem.line == 0 || d.line < problem.line)) {
        problem = std::move(d);
    }
    const size_t old_size = entries_.size();
    for (const ReadEntry& r : read) {
        if (problem.line == 0 || r.line < problem.line) entries_.push_back(r.entry);
    }
    std::inplace_merge(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(old_size),
                       entries_.end(), entry_before);
    if (problem.line == 0) return {};
    return std::string(origin) + ":" + std::to_string(problem.line) + ": " + problem.text;
}

// The built-in entries come sorted and checked: they join the array in one
// merge.  Once, also when two threads look up their first message together.
void Catalog::load_builtin_once() const {
    if (builtin_.entries.empty()) return;
    std::call_once(builtin_once_, [this] {
        const size_t old_size = entries_.size();
        entries_.reserve(old_size + builtin_.entries.size());
        for (const BuiltinEntry& e : builtin_.entries)
            entries_.push_back(builtin_entry(e, builtin_.text));
        std::inplace_merge(entries_.begin(),
                           entries_.begin() + static_cast<std::ptrdiff_t>(old_size), entries_.end(),
                           entry_before);
    });
}

std::optional<CatalogEntry> Catalog::find(int catalogue, int number) const {
    CatalogEntry key;
    key.catalogue = catalogue;
    key.number = number;
    // Until a file is loaded the built-in entries, sorted when they were
    // compiled, are the whole catalogue: searched where they are rather than
    // copied at the first message of every run.
    if (texts_.empty()) {
        const auto& table = builtin_.entries;
        auto it = std::lower_bound(
            table.begin(), table.end(), key, [](const BuiltinEntry& e, const CatalogEntry& k) {
                return e.catalogue != k.catalogue ? e.catalogue < k.catalogue : e.number < k.number;
            });
        if (it == table.end() || it->catalogue != catalogue || it->number != number) return {};
        return builtin_entry(*it, builtin_.text);
    }
    load_builtin_once();
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, entry_before);
    if (it == entries_.end() || !same_key(*it, key)) return {};
    return *it;
}

size_t Catalog::size() const { return entries().size(); }

std::string_view Catalog::namespace_of(int catalogue) const {
    auto it = namespaces_.find(catalogue);
    return it == namespaces_.end() ? std::string_view() : std::string_view(it->second);
}

const std::vector<CatalogEntry>& Catalog::entries() const {
    load_builtin_once();
    return entries_;
}

namespace {

// Significant digits of a real argument.
constexpr int kRealArgDigits = 10;

// Appends one argument as format_arg gives it.
void append_arg(std::string& out, const MSGARG& a) {
    switch (a.kind) {
        case MSGARG_INT: {
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(a.i));
            out.append(buf, r.ptr);
            return;
        }
        case MSGARG_REAL: {
            // A missing value (any NaN) as the data show it, ".", "._" or
            // ".A" .. ".Z", never as "-nan": the missing codes carry the
            // sign bit.
            if (std::isnan(a.d)) {
                out += data::format_numeric_cell(a.d);
                return;
            }
            // As printf's "%.10g" writes it.
            char buf[64];
            const auto r = std::to_chars(buf, buf + sizeof buf, a.d, std::chars_format::general,
                                         kRealArgDigits);
            out.append(buf, r.ptr);
            return;
        }
        case MSGARG_CHAR:
            out.push_back(static_cast<char>(a.i));
            return;
        case MSGARG_TEXT: {
            if (a.text == nullptr || a.length <= 0) return;
            std::string_view s(a.text, static_cast<size_t>(a.length));
            while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
            out.append(s);
            return;
        }
    }
    out += "?";
}

// The number a placeholder "{n...}" opens with, read as atoi reads it.
int placeholder_number(std::string_view digits) {
    char buf[64];
    if (digits.size() < sizeof buf) {
        digits.copy(buf, digits.size());
        buf[digits.size()] = '\0';
        return std::atoi(buf);
    }
    return std::atoi(std::string(digits).c_str());
}

}  // namespace

std::string format_arg(const MSGARG& a) {
    std::string s;
    append_arg(s, a);
    return s;
}

std::string format_entry(const CatalogEntry& e, const MSGARG* args, int nargs,
                         std::string* problem) {
    std::string out;
    const std::string_view t = e.text;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        // The text up to the next placeholder at once.
        const size_t open = t.find('{', i);
        if (open == std::string_view::npos) {
            out.append(t.substr(i));
            break;
        }
        out.append(t.substr(i, open - i));
        i = open;
        const size_t close = t.find('}', i);
        const size_t colon = t.find(':', i);
        if (close == std::string::npos) {
            out.append(t.substr(i));
            break;
        }
        size_t end = close;
        const int n = placeholder_number(t.substr(i + 1, close - i - 1));
        const std::string_view kind = colon != std::string::npos && colon < close
                                          ? t.substr(colon + 1, close - colon - 1)
                                          : std::string_view();
        if (n < 1 || n > nargs || (!kind.empty() && !kind_matches(kind, args[n - 1].kind))) {
            out += "<?" + std::to_string(n) + ">";
            if (problem != nullptr && problem->empty()) {
                *problem = "message " + std::to_string(e.catalogue) + "-" +
                           std::to_string(e.number) + ": argument " + std::to_string(n) +
                           " is missing or not a " + std::string(kind);
            }
        } else if (kind == "real" && args[n - 1].kind == MSGARG_INT) {
            out += std::to_string(args[n - 1].i);
        } else {
            const size_t before = out.size();
            append_arg(out, args[n - 1]);
            // An empty text between two blanks ("GROUP 2 {label} belongs")
            // leaves one blank, not two.
            if (out.size() == before && before > 0 && out.back() == ' ' && close + 1 < t.size() &&
                t[close + 1] == ' ')
                ++end;
        }
        i = end;
    }
    return out;
}

}  // namespace pelox::host
