// Counted-name and blank-padded text helpers.
#include "core/text/text_utils.h"

#include <cstring>

#include "core/host/host_bindings.h"

namespace pelox::core {

namespace {

// Compares, trims, justifies, searches and converts text given as a pointer and a length, with
// blanks as padding. compare_names and upcase_text both ask locale_names whether the host or the
// context's table folds case, so the two switch together; g_hostctx must be set before either is
// called. trimmed_length supplies the text length to the justifying, key and number helpers, and
// it takes null text as empty.
bool locale_names() { return g_hostctx->locale != nullptr && g_hostctx->locale->flags != 0; }

// Shared walk of both comparisons: fold maps a byte to its comparison form.
template <class Fold>
int compare_padded(const char* a, int la, const char* b, int lb, Fold fold) {
    const int common = la < lb ? la : lb;
    for (int i = 0; i < common; ++i) {
        // Bytes go through unsigned char so that codes above 127 index the fold table at 128 to
        // 255 instead of negatively.
        const int ca = fold(static_cast<unsigned char>(a[i]));
        const int cb = fold(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -(i + 1) : i + 1;
    }
    // The rest of the longer name is compared with blanks.
    const char* rest = la > lb ? a : b;
    const int longer = la > lb ? la : lb;
    for (int i = common; i < longer; ++i) {
        const int c = fold(static_cast<unsigned char>(rest[i]));
        if (c != ' ') {
            // A byte above blank makes the longer name the larger: AB against ABC gives -3. One
            // below blank, such as a tab, makes it the smaller.
            const bool longer_is_larger = c > ' ';
            const bool a_larger = (rest == a) == longer_is_larger;
            return a_larger ? i + 1 : -(i + 1);
        }
    }
    return 0;
}

}  // namespace

int compare_names(const char* a, int la, const char* b, int lb, int extra) {
    if (locale_names()) return host_compare_names(a, la, b, lb, extra);
    const uint8_t* up = g_hostctx->upcase;
    return compare_padded(a, la, b, lb, [up](unsigned char c) { return static_cast<int>(up[c]); });
}

int compare_padded_bytes(const char* a, int la, const char* b, int lb) {
    return compare_padded(a, la, b, lb, [](unsigned char c) { return static_cast<int>(c); });
}

int trimmed_length(const char* text, int n) {
    if (text == nullptr || n <= 0) return 0;
    while (n > 0 && text[n - 1] == ' ') --n;
    return n;
}

std::string real_text(double value, int width, int decimals) {
    // Room for any field a table gives a number; a wider one is narrowed
    // to it by the host, never written past it.
    char buf[64];
    const int n = host_format_real(value, width, decimals, buf, static_cast<int>(sizeof buf));
    int b = 0;
    while (b < n && buf[b] == ' ') ++b;
    return std::string(buf + b, static_cast<size_t>(trimmed_length(buf + b, n - b)));
}

int max_trimmed_length(const char* base, int width, int stride, int count) {
    if (base == nullptr || width == 0) return 0;
    int best = 0;
    for (int k = 0; k < count; ++k) {
        const int len = trimmed_length(base + static_cast<long>(k) * stride, width);
        if (len > best) best = len;
    }
    return best;
}

void justify_text(char* text, int width, int mode, int* length, int* start) {
    int first = 0;
    while (first < width && text[first] == ' ') ++first;
    // An all-blank field has no text to place, so it stays as it is whatever the mode.
    if (first == width) {
        *length = 0;
        *start = 0;
        return;
    }
    const int len = trimmed_length(text, width) - first;
    int target = first;
    switch (mode) {
        case 'L':
        case 'l':
            target = 0;
            break;
        case 'C':
        case 'c':
            // An odd blank goes to the right: 3 characters in 8 places start at offset 2 and leave
            // 3 blanks after them.
            target = (width - len) / 2;
            break;
        case 'R':
        case 'r':
            target = width - len;
            break;
        default:
            break;
    }
    if (target != first) {
        // memmove is needed because the old and new places may overlap; the blanks are written
        // afterwards, since they may cover part of the old place.
        std::memmove(text + target, text + first, static_cast<size_t>(len));
        for (int i = 0; i < target; ++i) text[i] = ' ';
        for (int i = target + len; i < width; ++i) text[i] = ' ';
    }
    *length = len;
    *start = target;
}

int justify_text_length(char* text, int width, int mode) {
    int length = 0, start = 0;
    justify_text(text, width, mode, &length, &start);
    return length;
}

int copy_padded(const void* src, int n, char* dst, int width) {
    const char* s = static_cast<const char*>(src);
    if (width >= 0) {
        const int k = s == nullptr ? 0 : (n < width ? n : width);
        if (k > 0) std::memmove(dst, s, static_cast<size_t>(k));
        for (int i = k; i < width; ++i) dst[i] = ' ';
        return k;
    }
    // A width of -9 leaves room for 8 bytes and the NUL; -1 leaves room for the NUL alone.
    const int room = -width - 1;
    const int k = s == nullptr ? 0 : (n < room ? n : room);
    if (k > 0) std::memmove(dst, s, static_cast<size_t>(k));
    dst[k] = '\0';
    return k;
}

int find_substring(const char* text, int n, const char* sub, int m) {
    // An empty substring is found at 0 even in null text; a negative m means that sub ends in a
    // NUL.
    if (sub == nullptr || m == 0) return 0;
    if (m < 0) m = static_cast<int>(std::strlen(sub));
    if (m == 0) return 0;
    if (text == nullptr || n <= 0) return -1;
    for (int i = 0; i + m <= n; ++i) {
        if (std::memcmp(text + i, sub, static_cast<size_t>(m)) == 0) return i;
    }
    return -1;
}

int find_char(const char* text, int n, int c) {
    if (text == nullptr) return -1;
    for (int i = 0; i < n; ++i) {
        if (text[i] == static_cast<char>(c)) return i;
    }
    return -1;
}

int int_to_text(int32_t v, char* out) {
    char tmp[16];
    int k = 0;
    // Work in the negative range so that INT32_MIN needs no special case.
    int64_t x = v;
    const bool neg = x < 0;
    if (!neg) x = -x;
    do {
        // The remainder takes the sign of x, so subtracting it gives the digit: -120 yields 0, 2,
        // 1, which the last loop writes out in reverse. No NUL is added, and out needs up to 11
        // bytes.
        tmp[k++] = static_cast<char>('0' - x % 10);
        x /= 10;
    } while (x != 0);
    int len = 0;
    if (neg) out[len++] = '-';
    while (k > 0) out[len++] = tmp[--k];
    return len;
}

int name_list_get(const void* list, int n, const char** text, int* length) {
    // A chain of blocks: a 24-byte head (next block at byte 8, index of the
    // block's last name at byte 20), then length-prefixed names.
    const unsigned char* block = static_cast<const unsigned char*>(list);
    int first = 0;
    while (block != nullptr) {
        int32_t last;
        std::memcpy(&last, block + 20, sizeof last);
        // Last indexes must rise along the chain. If the first block ends at 4 and the second at
        // 9, name 6 is sought in the second with first = 5, so one name is stepped over. The text
        // returned points into the list itself.
        if (n <= last) {
            const unsigned char* p = block + 24;
            for (int k = first; k < n; ++k) p += 1 + p[0];
            *length = p[0];
            *text = reinterpret_cast<const char*>(p + 1);
            return 0;
        }
        first = last + 1;
        const unsigned char* next;
        std::memcpy(&next, block + 8, sizeof next);
        block = next;
    }
    return 1;
}

int all_bytes_equal(int c, const char* text, int n) {
    // With n = 0 there is nothing to differ, and the answer is 1.
    for (int i = 0; i < n; ++i) {
        if (text[i] != static_cast<char>(c)) return 0;
    }
    return 1;
}

bool type_key(const char* text, int width, char key[8]) {
    int start = 0;
    while (start < width && text[start] == ' ') ++start;
    const int length = trimmed_length(text + start, width - start);
    std::memset(key, ' ', 8);
    // The key is blanked beforehand, so a short value keeps its padding; all-blank text gives a
    // blank key and true.
    std::memcpy(key, text + start, static_cast<size_t>(min_int(length, 8)));
    host_upcase(key, 8);
    return length <= 8;
}

void upcase_text(char* text, int n) {
    if (locale_names()) {
        host_upcase(text, n);
        return;
    }
    const uint8_t* up = g_hostctx->upcase;
    for (int i = 0; i < n; ++i)
        text[i] = static_cast<char>(up[static_cast<unsigned char>(text[i])]);
}

}  // namespace pelox::core
