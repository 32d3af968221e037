// The host's log and its printf-style formatter.
#include "host/step/log.h"

#include <cerrno>
#include <cstring>

#include "host/data/written_streams.h"
#include "host/lex/ascii.h"
#include "host/lex/one_line.h"
#include "host/services/printf_text.h"

namespace pelox::host {

void Log::line(Severity s, const std::string& text) {
    const char* prefix = s == Severity::Error     ? "ERROR: "
                         : s == Severity::Warning ? "WARNING: "
                         : s == Severity::Note    ? "NOTE: "
                                                  : "";
    std::string full = prefix + one_line_text(text);
    if (s == Severity::Error) ++errors_;
    if (stream_ != nullptr) {
        if (before_line_) before_line_();
        data::look_at_written_stream(fileno(stream_));
        if (std::fprintf(stream_, "%s\n", full.c_str()) < 0) stream_failed();
    }
    lines_.push_back(std::move(full));
}

void Log::stream_failed() {
    if (write_problem_.empty()) write_problem_ = std::strerror(errno);
}

std::string Log::flush() {
    if (stream_ != nullptr && std::fflush(stream_) != 0) stream_failed();
    if (write_problem_.empty() || problem_reported_) return {};
    problem_reported_ = true;
    return write_problem_;
}

void Log::message(LoggedMessage m) {
    if (m.missing_text) ++missing_texts_;
    // Many texts open with the model's or group's title, which is empty for
    // the default model: the line then starts at the text, not at a blank.
    const size_t first = m.text.find_first_not_of(' ');
    line(m.severity, first == std::string::npos ? std::string() : m.text.substr(first));
    messages_.push_back(std::move(m));
}

bool catalogue_message(const Catalog& catalog, int step, int catalogue, int number,
                       const MSGARG* args, int nargs, LoggedMessage* m) {
    m->step = step;
    m->catalogue = catalogue;
    m->number = number;
    for (int i = 0; i < nargs; ++i) {
        MSGARG kept = args[i];
        kept.text = nullptr;
        m->kinds.push_back(kept);
        m->args.push_back(format_arg(args[i]));
    }
    const std::optional<CatalogEntry> e = catalog.find(catalogue, number);
    if (!e) {
        m->missing_text = true;
        m->severity = Severity::Error;
        return false;
    }
    std::string problem;
    m->severity = e->severity == Severity::Text ? Severity::Note : e->severity;
    m->text = format_entry(*e, args, nargs, &problem);
    if (!problem.empty()) {
        m->missing_text = true;
        m->text += "  [catalogue fault: " + problem + "]";
    }
    return true;
}

void Log::clear() {
    lines_.clear();
    messages_.clear();
    missing_texts_ = 0;
    errors_ = 0;
}

namespace {

// "%1z", "%2z" or "%3z" at the start: an error, warning or note; else text.
// Returns the format after the prefix.
const char* read_severity(const char* f, Severity* severity) {
    if (f[0] == '%' && f[1] >= '1' && f[1] <= '3' && f[2] == 'z') {
        *severity = f[1] == '1'   ? Severity::Error
                    : f[1] == '2' ? Severity::Warning
                                  : Severity::Note;
        return f + 3;
    }
    *severity = Severity::Text;
    return f;
}

// One conversion as written after its "%": the flags, the width and
// precision (a "*" taken from the arguments in that order), the length and
// the conversion letter.
struct Conversion {
    std::string flags;
    bool star = false;      // the width came from the arguments
    long width = -1;        // -1: none
    std::string precision;  // "" or "." and its digits
    bool wide = false;      // l, z, j or t: a 64-bit argument
    char letter = 0;        // 0: the format ends inside the conversion
};

// Reads the conversion starting after "%"; returns where it ends (after its
// letter, or at the end of the format).
const char* read_conversion(const char* f, va_list* args, Conversion* c) {
    while (*f != '\0' && std::strchr("-+ #0", *f) != nullptr) c->flags += *f++;
    if (*f == '*') {
        c->star = true;
        c->width = va_arg(*args, int);
        ++f;
    } else {
        if (*f >= '0' && *f <= '9') c->width = 0;
        while (*f >= '0' && *f <= '9') c->width = c->width * 10 + (*f++ - '0');
    }
    if (*f == '.') {
        c->precision += *f++;
        if (*f == '*') {
            c->precision += std::to_string(va_arg(*args, int));
            ++f;
        }
        while (*f >= '0' && *f <= '9') c->precision += *f++;
    }
    while (*f == 'l' || *f == 'h' || *f == 'z' || *f == 'j' || *f == 't') {
        if (*f != 'h') c->wide = true;
        ++f;
    }
    c->letter = *f;
    return *f == '\0' ? f : f + 1;
}

// A conversion of one argument as printf writes it, whole however long;
// `written` is the conversion as the format writes it, echoed for an
// unknown letter.
std::string format_argument(const Conversion& c, std::string_view written, va_list* args) {
    std::string spec = "%" + c.flags;
    if (c.width >= 0) spec += std::to_string(c.width);
    spec += c.precision;
    switch (c.letter) {
        case 'd':
        case 'i': {
            const long long v = c.wide ? va_arg(*args, long long) : va_arg(*args, int);
            return printf_text((spec + "lld").c_str(), v);
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const unsigned long long v =
                c.wide ? va_arg(*args, unsigned long long) : va_arg(*args, unsigned);
            return printf_text((spec + "ll" + c.letter).c_str(), v);
        }
        case 'c':
            return printf_text((spec + "c").c_str(), va_arg(*args, int));
        case 's': {
            const char* p = va_arg(*args, const char*);
            return printf_text((spec + "s").c_str(), p ? p : "(null)");
        }
        case 'p':
            return printf_text("%p", va_arg(*args, void*));
        case 'f':
        case 'e':
        case 'g':
        case 'E':
        case 'G':
        case 'F':
        case 'a':
            return printf_text((spec + c.letter).c_str(), va_arg(*args, double));
        default:
            return std::string(written);
    }
}

}  // namespace

std::string format_log_line(const char* format, va_list args, Severity* severity) {
    const char* f = read_severity(format, severity);
    va_list ap;
    va_copy(ap, args);
    std::string out;
    while (*f != '\0') {
        if (*f != '%') {
            out += *f++;
            continue;
        }
        const char* start = f++;
        if (*f == '%') {
            out += '%';
            ++f;
            continue;
        }
        Conversion c;
        f = read_conversion(f, &ap, &c);
        if (c.letter == '\0') {
            out += start;
            break;
        }
        if (c.letter == 'v' || c.letter == 'b' || (c.letter == 's' && c.star)) {
            // A counted text: the width is its length, then the pointer.
            const char* p = va_arg(ap, const char*);
            out += c.width < 0 ? std::string(p ? p : "") : counted_text(p, c.width);
        } else {
            out += format_argument(c, std::string_view(start, static_cast<size_t>(f - start)), &ap);
        }
    }
    va_end(ap);
    return out;
}

}  // namespace pelox::host
