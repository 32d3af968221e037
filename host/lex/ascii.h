// ASCII character classes, case folding and blank trimming of names and
// texts, as the host reads them in statements, programs, options, data sets
// and the texts the module passes.  The host never sets a locale, so these
// are the classes and cases of the C locale: bytes beyond 0x7F are no
// letters and have no case.
#pragma once

#include <string>
#include <string_view>

namespace pelox::host {

inline bool is_ascii_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// A letter or underscore: what a name starts with.
inline bool is_name_start(unsigned char c) { return is_ascii_letter(c) || c == '_'; }
// A letter, digit or underscore: what a name goes on with.
inline bool is_name_char(unsigned char c) { return is_name_start(c) || is_ascii_digit(c); }
// Blank, tab, new line, carriage return, form feed, vertical tab.
inline bool is_ascii_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline char upper_char(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string upper(std::string s) {
    for (char& c : s) c = upper_char(c);
    return s;
}

// s without the blanks at its end.
inline std::string_view trim_trailing_blanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Upper case, trailing blanks removed: the key names are compared by, so
// that names equal but for case and trailing blanks share one key.
inline std::string name_key(std::string_view name) {
    return upper(std::string(trim_trailing_blanks(name)));
}

// A counted text as the module passes it (a pointer and a length, possibly
// blank-padded or ended early by a NUL): the text up to the NUL, without
// its trailing blanks; empty for a null pointer or a length below 1.
inline std::string counted_text(const char* p, long n) {
    if (p == nullptr || n <= 0) return {};
    std::string s(p, static_cast<size_t>(n));
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A counted text whole, each NUL in it kept (a label the user gave may
// hold one), trailing blanks dropped.
inline std::string counted_text_whole(const char* p, long n) {
    if (p == nullptr || n <= 0) return {};
    return std::string(trim_trailing_blanks(std::string_view(p, static_cast<size_t>(n))));
}

// Equal but for the case of letters.
inline bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper_char(a[i]) != upper_char(b[i])) return false;
    }
    return true;
}

}  // namespace pelox::host
