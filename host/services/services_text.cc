// Host services: text handles, number and name formatting, name comparison.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/missing_values.h"
#include "host/services/print_format.h"
#include "host/step/host.h"

namespace pelox::host {

namespace {

Host& H() { return Host::current(); }

// HOSTTEXT is the opaque face of a pool entry: the cast here is undone in text_content. The pool
// owns the entry, so callers never free it.
HOSTTEXT* keep_text(std::string s) {
    return reinterpret_cast<HOSTTEXT*>(H().step().texts.keep(std::move(s)));
}

HOSTTEXT* make_text(const char* text, int length) {
    // A null text becomes the empty text whatever its length; a negative length means
    // NUL-terminated.
    if (length < 0) length = text ? static_cast<int>(std::strlen(text)) : 0;
    // Most texts were made before (labels come again for every table): the
    // pool copies only a new one.
    const std::string_view view =
        text ? std::string_view(text, static_cast<size_t>(length)) : std::string_view();
    return reinterpret_cast<HOSTTEXT*>(H().step().texts.keep(view));
}

// Looks in the pool's message table first, then formats the catalogue entry. Each path returns a
// usable handle, never null, so callers can place the result without a check.
HOSTTEXT* make_message_text(int catalogue, int number, const MSGARG* args, int nargs) {
    TextPool& pool = H().step().texts;
    // A message without arguments reads the same every time; one that could
    // not be found or formatted is reported every time.
    const bool plain = nargs <= 0;
    if (plain) {
        if (HostText* t = pool.message(catalogue, number)) return reinterpret_cast<HOSTTEXT*>(t);
    }
    const std::optional<CatalogEntry> e = H().catalog().find(catalogue, number);
    if (!e) {
        H().log().line(Severity::Error, "Text " + std::to_string(catalogue) + "-" +
                                            std::to_string(number) + " has no catalogue text.");
        // The placeholder shows in the output which text was wanted, such as "?12-34?" for
        // catalogue 12, number 34. It is not entered in the message table, so the next request
        // logs the error again.
        return keep_text("?" + std::to_string(catalogue) + "-" + std::to_string(number) + "?");
    }
    std::string problem;
    std::string s = format_entry(*e, args, nargs, &problem);
    if (!problem.empty()) {
        H().log().line(Severity::Error, "Catalogue fault: " + problem);
        // The text is still handed out as far as it was formatted, but is likewise kept out of the
        // message table.
        return keep_text(std::move(s));
    }
    HostText* t = pool.keep(std::move(s));
    // The table stores only the pointer, so the text has to be in the pool first. Texts with
    // arguments are left out because the key holds just catalogue and number.
    if (plain) pool.keep_message(catalogue, number, t);
    return reinterpret_cast<HOSTTEXT*>(t);
}

const char* text_content(HOSTTEXT* text, int* length) {
    auto* t = reinterpret_cast<HostText*>(text);
    if (t == nullptr) {
        *length = 0;
        return "";
    }
    *length = static_cast<int>(t->text.size());
    // The pointer stays valid until the pool is cleared. A text may contain NUL bytes, so length
    // is the true end.
    return t->text.c_str();
}

void release_text(HOSTTEXT*) {
    // Texts live until the end of the step.
}

// An integer too long for the room is written as stars, as the listing
// writes a number its column cannot hold.
int format_integer(int64_t value, int width, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    char digits[32];
    const int n = static_cast<int>(
        std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value)).ptr - digits);
    // The width is widened before its sign is dropped, since negating the smallest int would
    // overflow. The field is then capped at the buffer size.
    const int w =
        static_cast<int>(std::min<long long>(std::llabs(static_cast<long long>(width)), size));
    if (n > size) {
        std::memset(buffer, '*', static_cast<size_t>(size));
        return size;
    }
    // The width is a minimum, not a limit: 12345 with width 3 in a buffer of 8 is written whole
    // and returns 5. Stars appear only when the buffer itself is too small, as with -12345 in 4
    // bytes.
    if (n >= w) {
        std::memcpy(buffer, digits, static_cast<size_t>(n));
        return n;
    }
    // The sign of the width picks the side: 42 with width -5 gives "42   ", with width 5 "   42".
    // No NUL is added in either case.
    if (width < 0) {
        std::memcpy(buffer, digits, static_cast<size_t>(n));
        std::memset(buffer + n, ' ', static_cast<size_t>(w - n));
    } else {
        std::memset(buffer, ' ', static_cast<size_t>(w - n));
        std::memcpy(buffer + (w - n), digits, static_cast<size_t>(n));
    }
    return w;
}

int format_real(double value, int width, int decimals, char* buffer, int size) {
    if (buffer == nullptr) return 0;
    const std::string s = format_in_field(value, width, decimals, size);
    // The copy has no bound of its own; it relies on format_in_field keeping the text within size.
    std::memcpy(buffer, s.data(), s.size());
    return static_cast<int>(s.size());
}

// Builds prefix plus zero-padded number in a blank-filled field without a NUL. Prefix "COL",
// number 7, digits 3 and length 8 give "COL007  ". A name longer than the field loses its right
// end: length 5 leaves "COL00".
int make_numbered_name(int, const char* prefix, int plen, int64_t number, int digits, char* out,
                       int length) {
    char num[32];
    std::snprintf(num, sizeof num, "%0*lld", digits > 0 ? digits : 1,
                  static_cast<long long>(number));
    std::string name(prefix, static_cast<size_t>(plen));
    name += num;
    for (int i = 0; i < length; ++i)
        out[i] = i < static_cast<int>(name.size()) ? name[static_cast<size_t>(i)] : ' ';
    return 0;
}

// Ignores case and treats the shorter name as padded with blanks, so "AB" equals "ab  ". Otherwise
// the result is the 1-based place of the first difference, negative when a sorts first: "ABC"
// against "abd" gives -3.
int compare_names(const char* a, int la, const char* b, int lb, int) {
    const int n = la > lb ? la : lb;
    for (int i = 0; i < n; ++i) {
        // The casts to unsigned char matter: toupper is undefined for negative values other than
        // EOF, which bytes above 127 could become.
        const int ca = std::toupper(i < la ? static_cast<unsigned char>(a[i]) : ' ');
        const int cb = std::toupper(i < lb ? static_cast<unsigned char>(b[i]) : ' ');
        if (ca != cb) return ca < cb ? -(i + 1) : i + 1;
    }
    return 0;
}

void upcase(char* text, int length) {
    for (int i = 0; i < length; ++i)
        text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

// Returns 0 with *value set, or -1 with *value untouched. Blank text counts as a failure, not as
// missing.
int text_to_number(const char* text, int length, double* value) {
    std::string s(text, static_cast<size_t>(length));
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return -1;
    s = s.substr(b, s.find_last_not_of(" \t") - b + 1);
    // A lone period, after trimming, is the written form of a missing value.
    if (s == ".") {
        *value = missing_value();
        return 0;
    }
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    // The number must use up the whole trimmed text, so "12 3" and "12abc" fail instead of
    // yielding 12.
    if (end != s.c_str() + s.size()) return -1;
    // Infinities and NaNs written as text are not numbers here.
    if (s.find_first_of("iInN") != std::string::npos) return -1;
    *value = d;
    return 0;
}

}  // namespace

// The handles made by these services belong to the current step's pool and must not be carried
// into a later step.
void install_text_services(Host& h) {
    using namespace hostsvc;
    h.install<MakeText>(&make_text);
    h.install<MakeMessageText>(&make_message_text);
    h.install<TextContent>(&text_content);
    h.install<ReleaseText>(&release_text);
    h.install<FormatInteger>(&format_integer);
    h.install<FormatReal>(&format_real);
    h.install<MakeNumberedName>(&make_numbered_name);
    h.install<CompareNames>(&compare_names);
    h.install<Upcase>(&upcase);
    h.install<TextToNumber>(&text_to_number);
}

}  // namespace pelox::host
