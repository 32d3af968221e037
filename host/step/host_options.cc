// The host options and their values, checked where the command line gives
// them, so that a misspelt option or value is said at once instead of being
// ignored or met in the middle of a step.
#include "host/step/host_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "debug_words.h"
#include "host/lex/ascii.h"

namespace pelox::host {

namespace {

// The longest texts the procedure reads of these options (longer ones it
// would cut without a word).
constexpr size_t kMaxDebugText = 1024;
constexpr size_t kMaxShortText = 32;
constexpr size_t kMaxGenerationText = 4096;

// A whole number within [lo, hi], written as digits only.
bool whole_number_in(const std::string& v, long long lo, long long hi) {
    long long n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    return ec == std::errc() && end == v.data() + v.size() && n >= lo && n <= hi;
}

// MEMSIZE: a positive number of bytes with an optional K, M or G, at most
// 2^53 bytes, so that every size the procedure derives from it is exact in a
// double and fits a 64-bit count.
bool valid_memsize(const std::string& v) {
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || !std::isfinite(d) || !(d > 0.0)) return false;
    double scale = 1.0;
    const std::string rest = upper(end);
    if (rest == "K") {
        scale = 1024.0;
    } else if (rest == "M") {
        scale = 1024.0 * 1024.0;
    } else if (rest == "G") {
        scale = 1024.0 * 1024.0 * 1024.0;
    } else if (!rest.empty()) {
        return false;
    }
    return d * scale <= 9007199254740992.0;
}

bool one_of(const std::string& value, std::initializer_list<std::string_view> words) {
    const std::string u = upper(value);
    return std::find(words.begin(), words.end(), u) != words.end();
}

// The words of a text separated by any of `separators`.
std::vector<std::string> words_of(const std::string& text, std::string_view separators) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

bool is_number(std::string_view text) {
    const std::string t(text);
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    return !t.empty() && end == t.c_str() + t.size() && std::isfinite(d);
}

// Whether `text` begins with `prefix`, letter case aside.
bool starts_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_nocase(text.substr(0, prefix.size()), prefix);
}

bool is_debug_word(std::string_view word) {
    for (std::string_view known : debugwords::kWords) {
        if (equal_nocase(word, known)) return true;
    }
    const std::string_view test = debugwords::kMemoryTestWord;
    return word.size() > test.size() && starts_nocase(word, test) &&
           whole_number_in(std::string(word.substr(test.size())), 1, debugwords::kMemoryTests);
}

// A prefix that some debug word begins with.
bool is_debug_prefix(std::string_view prefix) {
    for (std::string_view known : debugwords::kWords) {
        if (starts_nocase(known, prefix)) return true;
    }
    for (int k = 1; k <= debugwords::kMemoryTests; ++k) {
        if (starts_nocase(std::string(debugwords::kMemoryTestWord) + std::to_string(k), prefix))
            return true;
    }
    return false;
}

// One word of a DEBUG= text: a debug word or a prefix of one followed by
// "*", either with an optional "=number"; or a word holding one of the
// parser's trace switches.  Returns an empty string or the problem.
std::string debug_token_problem(const std::string& token) {
    const std::string u = upper(token);
    if (u.find(debugwords::kSyntaxTrace) != std::string::npos ||
        u.find(debugwords::kSemanticTrace) != std::string::npos)
        return {};
    const size_t eq = token.find('=');
    std::string word = token.substr(0, eq);
    const bool prefix = !word.empty() && word.back() == '*';
    if (prefix) word.pop_back();
    if (prefix ? word.empty() || !is_debug_prefix(word) : !is_debug_word(word))
        return "\"" + token +
               "\" is not a debug word; give words such as zmaprint, zacorr or sqlpasses=2, or "
               "a prefix and * (zma*), separated by blanks (docs/glossary.md lists them)";
    if (eq != std::string::npos && !is_number(std::string_view(token).substr(eq + 1)))
        return "\"" + token + "\": a debug word takes a number after =";
    return {};
}

using Check = std::string (*)(const std::string& what, const std::string& value);

// Each check returns an empty string or the problem; `what` leads the
// message ("--option NAME=VALUE").
std::string check_cpucount(const std::string& what, const std::string& v) {
    return whole_number_in(v, 1, 4096)
               ? std::string()
               : what + " is out of range: give a whole number of processors from 1 to 4096";
}

std::string check_debug(const std::string& what, const std::string& v) {
    if (v.size() > kMaxDebugText)
        return what.substr(0, what.find('=')) + "= is too long: give at most " +
               std::to_string(kMaxDebugText) + " characters";
    // The procedure reads words between blanks.
    for (const std::string& token : words_of(v, " \t")) {
        if (std::string e = debug_token_problem(token); !e.empty()) return what + ": " + e;
    }
    return {};
}

std::string check_any_text(const std::string&, const std::string&) { return {}; }

std::string check_graphics(const std::string& what, const std::string& v) {
    return one_of(v, {"ON", "OFF", "YES", "NO", "1", "0", "TRUE", "FALSE"})
               ? std::string()
               : what + " is out of range: give ON or OFF";
}

std::string check_linesize(const std::string& what, const std::string& v) {
    return whole_number_in(v, 64, 256)
               ? std::string()
               : what + " is out of range: give a whole number of columns from 64 to 256";
}

std::string check_memsize(const std::string& what, const std::string& v) {
    return valid_memsize(v) ? std::string()
                            : what +
                                  " is out of range: give a positive number of bytes up to "
                                  "9007199254740992, optionally followed by K, M or G";
}

std::string check_msglevel(const std::string& what, const std::string& v) {
    return one_of(v, {"N", "I"}) ? std::string() : what + " is out of range: give N or I";
}

std::string check_pagesize(const std::string& what, const std::string& v) {
    return whole_number_in(v, 15, 32767)
               ? std::string()
               : what + " is out of range: give a whole number of lines from 15 to 32767";
}

std::string check_sqlgeneration(const std::string& what, const std::string& v) {
    return v.size() <= kMaxGenerationText
               ? std::string()
               : what.substr(0, what.find('=')) + "= is too long: give at most " +
                     std::to_string(kMaxGenerationText) + " characters";
}

std::string check_sql_ip_trace(const std::string& what, const std::string& v) {
    const std::vector<std::string> words = words_of(v, " \t,()");
    const bool known = std::all_of(words.begin(), words.end(), [](const std::string& w) {
        return one_of(w, {"ALL", "NOTE", "SOURCE", "NONE"});
    });
    return known && v.size() <= kMaxShortText
               ? std::string()
               : what + " is out of range: give NOTE, SOURCE, both, ALL or NONE";
}

std::string check_threads(const std::string& what, const std::string& v) {
    return one_of(v, {"ON", "OFF", "YES", "NO", "1", "0"})
               ? std::string()
               : what + " is out of range: give ON or OFF";
}

std::string check_work(const std::string& what, const std::string&) {
    return what + ": the library WORK is set with --work DIR";
}

struct HostOption {
    const char* name;
    Check check;
};

// In the order the usage error lists them.
constexpr HostOption kHostOptions[] = {
    {"CPUCOUNT", &check_cpucount},
    {"DEBUG", &check_debug},
    {"FORMCHAR", &check_any_text},
    {"GRAPHICS", &check_graphics},
    {"LINESIZE", &check_linesize},
    {"MEMSIZE", &check_memsize},
    {"MSGLEVEL", &check_msglevel},
    {"PAGESIZE", &check_pagesize},
    {"SQLGENERATION", &check_sqlgeneration},
    {"SQL_IP_TRACE", &check_sql_ip_trace},
    {"THREADS", &check_threads},
    {"WORK", &check_work},
};

}  // namespace

std::string check_host_option(const std::string& name, const std::string& value) {
    const std::string what = "--option " + name + "=" + value;
    const std::string n = upper(name);
    for (const HostOption& o : kHostOptions) {
        if (n == o.name) return o.check(what, value);
    }
    std::string known;
    for (const HostOption& o : kHostOptions) {
        if (std::string_view(o.name) == "WORK") continue;
        known += known.empty() ? "" : ", ";
        known += o.name;
    }
    return what + ": " + name + " is not a host option; the host options are " + known;
}

}  // namespace pelox::host
