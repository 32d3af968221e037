// Message catalogues.
#include "host/catalog.h"

#include <cstdio>
#include <string>

namespace pelox::host {

// Loads message texts from catalogue content into a map keyed by catalogue and message number, and
// turns an entry plus typed arguments into finished text. load() fills the map line by line,
// load_builtin() feeds it the compiled-in catalogues, and find() reads it, so loading has to come
// before lookup. format_entry() works on a found entry alone: it checks each placeholder with
// kind_matches() and renders the argument through format_arg().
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

// Two kinds are widened: an integer may fill a "real" placeholder, and a text a "char" one, but
// not the other way round. An unknown kind word matches nothing, so its placeholder ends up as the
// "<?n>" marker.
bool kind_matches(std::string_view kind, MsgArgKind k) {
    if (kind == "int") return k == MSGARG_INT;
    if (kind == "real") return k == MSGARG_REAL || k == MSGARG_INT;
    if (kind == "text") return k == MSGARG_TEXT;
    if (kind == "char") return k == MSGARG_CHAR || k == MSGARG_TEXT;
    return false;
}

}  // namespace

// Format of a catalogue file: a line "catalogue N", then one entry per line
// "NUMBER SEVERITY TEXT"; blank lines and lines starting with "#" are skipped.
std::string Catalog::load(std::string_view content, std::string_view origin) {
    int catalogue = -1;
    int lineno = 0;
    size_t pos = 0;
    // With <=, content ending in a newline gives one last empty line, which is skipped; without a
    // final newline, pos becomes size + 1 and the loop ends.
    while (pos <= content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        pos = end + 1;
        ++lineno;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // The place of a problem, made only when there is one: every start
        // of the program reads every catalogue line.
        auto where = [&] { return std::string(origin) + ":" + std::to_string(lineno); };
        // A later header switches the number for the entries after it, so one file can hold
        // several catalogues.
        if (line.rfind("catalogue ", 0) == 0) {
            catalogue = std::atoi(std::string(line.substr(10)).c_str());
            continue;
        }
        if (catalogue < 0) return where() + ": entry before the \"catalogue N\" line";
        const size_t sp1 = line.find(' ');
        if (sp1 == std::string_view::npos) return where() + ": expected NUMBER SEVERITY TEXT";
        // "NUMBER SEVERITY" alone is an entry with an empty text.
        size_t sp2 = line.find(' ', sp1 + 1);
        // For "12 note", sp1 is 2 and sp2 becomes 7, the line's size, so the severity is "note"
        // and the text stays empty.
        if (sp2 == std::string_view::npos) sp2 = line.size();
        CatalogEntry e;
        e.catalogue = catalogue;
        e.number = std::atoi(std::string(line.substr(0, sp1)).c_str());
        if (!parse_severity(line.substr(sp1 + 1, sp2 - sp1 - 1), &e.severity)) {
            return where() + ": unknown severity";
        }
        e.text = sp2 < line.size() ? std::string(line.substr(sp2 + 1)) : std::string();
        // The map outlives the call, so a number repeated by a later load() is caught too. The
        // first entry stays, as do those stored before the problem.
        if (!entries_.emplace(std::make_pair(catalogue, e.number), e).second) {
            return where() + ": duplicate message number " + std::to_string(e.number);
        }
    }
    return {};
}

void Catalog::load_builtin() {
    for (int i = 0; i < kBuiltinCatalogCount; ++i) {
        // A problem ends only its own catalogue; the loop goes on with the next.
        const std::string problem = load(kBuiltinCatalogs[i].second, kBuiltinCatalogs[i].first);
        if (!problem.empty()) std::fprintf(stderr, "pelox: catalogue error: %s\n", problem.c_str());
    }
}

// The pointer leads into the map's own node, which later insertions don't move; it is valid only
// while the catalogue lives.
const CatalogEntry* Catalog::find(int catalogue, int number) const {
    auto it = entries_.find({catalogue, number});
    return it == entries_.end() ? nullptr : &it->second;
}

std::string format_arg(const MSGARG& a) {
    char buf[64];
    switch (a.kind) {
        case MSGARG_INT:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.i));
            return buf;
        case MSGARG_REAL:
            std::snprintf(buf, sizeof buf, "%.10g", a.d);
            return buf;
        case MSGARG_CHAR:
            return std::string(1, static_cast<char>(a.i));
        case MSGARG_TEXT: {
            // The length bounds the copy, so the text needs no terminating NUL.
            if (a.text == nullptr || a.length <= 0) return {};
            std::string s(a.text, static_cast<size_t>(a.length));
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        }
    }
    return "?";
}

std::string format_entry(const CatalogEntry& e, const MSGARG* args, int nargs,
                         std::string* problem) {
    std::string out;
    const std::string& t = e.text;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '{') {
            out += t[i];
            continue;
        }
        const size_t close = t.find('}', i);
        // This colon may lie beyond the placeholder, as in "{1}: x", hence the comparison with
        // close below.
        const size_t colon = t.find(':', i);
        if (close == std::string::npos) {
            out += t.substr(i);
            break;
        }
        // atoi stops at the first non-digit: "2:real}" gives 2, and no digits give 0, which the
        // range test rejects.
        const int n = std::atoi(t.substr(i + 1).c_str());
        std::string kind = colon != std::string::npos && colon < close
                               ? t.substr(colon + 1, close - colon - 1)
                               : "";
        // The range test must come first, since it guards the read of args[n - 1]. A placeholder
        // without a kind takes any argument.
        if (n < 1 || n > nargs || (!kind.empty() && !kind_matches(kind, args[n - 1].kind))) {
            out += "<?" + std::to_string(n) + ">";
            // Only the first problem is kept; later ones still show their marker in the text.
            if (problem != nullptr && problem->empty()) {
                *problem = "message " + std::to_string(e.catalogue) + "-" +
                           std::to_string(e.number) + ": argument " + std::to_string(n) +
                           " is missing or not a " + kind;
            }
        } else if (kind == "real" && args[n - 1].kind == MSGARG_INT) {
            out += std::to_string(args[n - 1].i);
        } else {
            out += format_arg(args[n - 1]);
        }
        // The loop's ++i then steps past the closing brace.
        i = close;
    }
    return out;
}

}  // namespace pelox::host
