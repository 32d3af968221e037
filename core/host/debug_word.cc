// Look-up of a word in the procedure's debug option text.
#include "core/host/debug_word.h"

#include <cstring>

#include "core/host/host_bindings.h"

namespace pelox::core {

namespace {

constexpr int kDebugTextMax = 1024;

bool is_blank(unsigned char c) { return (g_hostctx->charclass[c] & kClassBlank) != 0; }
bool is_word_char(unsigned char c) {
    return (g_hostctx->charclass[c] & kClassAlnum) != 0 || c == '_';
}
unsigned char up(unsigned char c) { return g_hostctx->upcase[c]; }

}  // namespace

int get_debug_word(const char* word) {
    char text[kDebugTextMax + 1];
    const int n = host_get_option_by_id(kOptionDebug, text, kDebugTextMax);
    if (n <= 0) return 0;
    text[n] = '\0';

    // A leading "-" of the looked-up word, and blanks after it, are skipped.
    if (*word == '-') {
        ++word;
        while (*word == ' ') ++word;
    }
    const int wlen = static_cast<int>(std::strlen(word));

    int result = 0;
    int i = 0;
    while (i < n) {
        while (i < n && is_blank(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= n) break;
        const int start = i;
        // Compare the text word with the looked-up word.
        int k = 0;
        bool match = false;
        while (true) {
            const unsigned char c = static_cast<unsigned char>(text[start + k]);
            if (start + k < n && c == '*') {  // a prefix of the word followed by "*"
                match = true;
                ++k;
                break;
            }
            if (k == wlen) {  // the whole word: the text word must end here
                match = start + k >= n || !is_word_char(c);
                break;
            }
            if (start + k >= n || up(c) != up(static_cast<unsigned char>(word[k]))) break;
            ++k;
        }
        if (match && start + k < n && is_word_char(static_cast<unsigned char>(text[start + k]))) {
            match = false;
        }
        if (match) {
            result = 1;
            int j = start + k;
            if (j < n && text[j] == '=') {
                ++j;
                int end = j;
                while (end < n && !is_blank(static_cast<unsigned char>(text[end]))) ++end;
                double v = 0;
                if (host_text_to_number(text + j, end - j, &v) == 0 && !(v != v)) {
                    result = static_cast<int>(v);
                }
            }
        }
        while (i < n && !is_blank(static_cast<unsigned char>(text[i]))) ++i;
    }
    if (result != 0) {
        host_set_print_control(0, -1);
        host_print_notice(0, 28, 1);
        host_set_print_control(0, 0);
    }
    return result;
}

}  // namespace pelox::core
