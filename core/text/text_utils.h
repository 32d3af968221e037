// Counted-name and blank-padded text helpers shared across the procedure.
#pragma once

#include <cstdint>
#include <string>

namespace pelox::core {

// 0 when a and b are equal as blank-padded names, case-insensitively; else
// -i or +i for the 1-based position i of the first difference (minus when a
// is the smaller).
int compare_names(const char* a, int la, const char* b, int lb, int extra = 0);
// The same comparison byte for byte, without case folding.
int compare_padded_bytes(const char* a, int la, const char* b, int lb);
int trimmed_length(const char* text, int n);
// value as the host writes it in a field of |width| places (host_format_real:
// fewer decimals, then E notation, when the field needs them), without the
// blanks around it.
std::string real_text(double value, int width, int decimals);
int max_trimmed_length(const char* base, int width, int stride, int count);
// Justifies a blank-padded field in place ('L', 'C', 'R'; any other mode
// leaves it); gives the text length and its start offset.
void justify_text(char* text, int width, int mode, int* length, int* start);
int justify_text_length(char* text, int width, int mode);
// Copies min(n, width) bytes and blank-fills the rest of the width; a
// negative width w copies at most -w - 1 bytes and a NUL.  Returns bytes copied.
int copy_padded(const void* src, int n, char* dst, int width);
int find_substring(const char* text, int n, const char* sub, int m);
int find_char(const char* text, int n, int c);
int int_to_text(int32_t v, char* out);
// 0 and the n-th name (from 0) of a parsed name list; 1 past its end.
int name_list_get(const void* list, int n, const char** text, int* length);
int all_bytes_equal(int c, const char* text, int n);
inline int max_int(int a, int b) { return a > b ? a : b; }
inline int min_int(int a, int b) { return a < b ? a : b; }
// Upper-cases text in place through the host (locale) or the context's table.
void upcase_text(char* text, int n);
// The key of a _TYPE_ value read into `width` bytes: blanks at both ends
// dropped, upper-cased, blank-padded to 8 bytes.  False when the value is
// longer than 8 characters; `key` then holds its first 8, for the prefix
// rules, but it must equal no whole key word.
bool type_key(const char* text, int width, char key[8]);

}  // namespace pelox::core
