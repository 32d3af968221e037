// Splitting a program into submissions.
#include "host/step/submissions.h"

#include "host/lex/ascii.h"

namespace pelox::host {

namespace {

// Matches without regard to case and needs a non-name character or the end after the word, so
// "proc" fits "PROC pelox" but not "process". Nothing checks the character before i: callers must
// pass a position where a word begins.
bool word_at(const std::string& s, size_t i, const char* w) {
    size_t k = 0;
    for (; w[k] != '\0'; ++k) {
        if (i + k >= s.size() || upper_char(s[i + k]) != upper_char(w[k])) return false;
    }
    return i + k >= s.size() || !is_name_char(static_cast<unsigned char>(s[i + k]));
}

// Index after the comment or quoted text starting at i, or i when none.
size_t skip_comment_or_quote(const std::string& s, size_t i) {
    if (s.compare(i, 2, "/*") == 0) {
        const size_t e = s.find("*/", i + 2);
        return e == std::string::npos ? s.size() : e + 2;
    }
    if (s[i] == '\'' || s[i] == '"') {
        const char q = s[i];
        size_t j = i + 1;
        while (j < s.size()) {
            if (s[j] == q) {
                // A doubled quote stands for one quote inside the text: 'it''s' is skipped whole,
                // from index 0 to 7.
                if (j + 1 < s.size() && s[j + 1] == q) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return s.size();
    }
    return i;
}

int line_of(const std::string& s, size_t pos) {
    int line = 1;
    for (size_t i = 0; i < pos && i < s.size(); ++i) line += s[i] == '\n';
    return line;
}

// Where the submission whose statements start at p ends: after "run;" or
// "quit;" at a statement start, or at the next "proc", or at the end.
size_t submission_end(const std::string& s, size_t p) {
    // False at first because p lies inside the "proc pelox" statement: a "run" among its options
    // ends nothing before the first semicolon.
    bool stmt_start = false;
    while (p < s.size()) {
        // Skipping comes first, so a semicolon or "run" inside a comment or quotes is not seen,
        // and a comment after a semicolon keeps stmt_start.
        const size_t q = skip_comment_or_quote(s, p);
        if (q != p) {
            p = q;
            continue;
        }
        const unsigned char d = static_cast<unsigned char>(s[p]);
        if (d == ';') {
            stmt_start = true;
            ++p;
            continue;
        }
        if (is_ascii_space(d)) {
            ++p;
            continue;
        }
        if (stmt_start && (word_at(s, p, "run") || word_at(s, p, "quit"))) {
            const size_t semi = s.find(';', p);
            return semi == std::string::npos ? s.size() : semi + 1;
        }
        // The new "proc" is left unconsumed for the caller's next turn, so a submission without
        // "run;" still ends there.
        if (stmt_start && word_at(s, p, "proc")) return p;
        stmt_start = false;
        ++p;
    }
    return s.size();
}

}  // namespace

// Submissions found before an error stay in out, so the returned string must be checked before
// they are used.
std::string split_program(const std::string& source, std::vector<Submission>* out) {
    const std::string& s = source;
    // A byte-order mark, as some editors save a UTF-8 file, is no text.
    size_t i = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    bool at_statement_start = true;
    while (i < s.size()) {
        const size_t k = skip_comment_or_quote(s, i);
        if (k != i) {
            i = k;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (is_ascii_space(c)) {
            ++i;
            continue;
        }
        if (at_statement_start && c == '*') {  // "* comment;" statement
            const size_t e = s.find(';', i);
            i = e == std::string::npos ? s.size() : e + 1;
            continue;
        }
        if (c == ';') {
            ++i;
            at_statement_start = true;
            continue;
        }
        // Tested before "proc" so that the message can name the wrong comment sign.
        if (c == '#' || s.compare(i, 2, "//") == 0) {
            // The comment of R and of lavaan's model strings, or of C++.
            return "line " + std::to_string(line_of(s, i)) + ": \"" +
                   s.substr(i, c == '#' ? 1 : 2) +
                   "\" does not start a comment in a pelox program: a comment is written "
                   "/* ... */, anywhere, or as a statement * ...; between statements";
        }
        if (!word_at(s, i, "proc")) {
            return "line " + std::to_string(line_of(s, i)) +
                   ": expected \"proc pelox\" to start a submission";
        }
        size_t j = i + 4;
        while (j < s.size() && is_ascii_space(static_cast<unsigned char>(s[j]))) ++j;
        if (!word_at(s, j, "pelox")) {
            return "line " + std::to_string(line_of(s, i)) +
                   ": only \"proc pelox\" submissions can be run";
        }
        const size_t end = submission_end(s, j + 5);
        // The line is that of "proc", not of any comments before it.
        out->push_back(Submission{s.substr(i, end - i), line_of(s, i)});
        // end lies beyond "pelox", so each turn advances.
        i = end;
        at_statement_start = true;
    }
    return {};
}

}  // namespace pelox::host
