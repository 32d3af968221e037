// The host's log and its printf-style formatter.
#include "host/step/log.h"

#include <cerrno>
#include <cstring>

namespace pelox::host {

void Log::line(Severity s, const std::string& text) {
    const char* prefix = s == Severity::Error     ? "ERROR: "
                         : s == Severity::Warning ? "WARNING: "
                         : s == Severity::Note    ? "NOTE: "
                                                  : "";
    std::string full = prefix + text;
    if (s == Severity::Error) ++errors_;
    if (stream_ != nullptr && std::fprintf(stream_, "%s\n", full.c_str()) < 0) stream_failed();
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

void Log::clear() {
    lines_.clear();
    messages_.clear();
    missing_texts_ = 0;
    errors_ = 0;
}

namespace {

std::string counted(const char* p, long n) {
    if (p == nullptr || n <= 0) return {};
    std::string s(p, static_cast<size_t>(n));
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

std::string format_log_line(const char* format, va_list args, Severity* severity) {
    *severity = Severity::Note;
    const char* f = format;
    if (f[0] == '%' && f[1] >= '1' && f[1] <= '3' && f[2] == 'z') {
        *severity = f[1] == '1'   ? Severity::Error
                    : f[1] == '2' ? Severity::Warning
                                  : Severity::Note;
        f += 3;
    } else {
        *severity = Severity::Text;
    }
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
        std::string spec = "%";
        while (std::strchr("-+ #0", *f) != nullptr && *f != '\0') spec += *f++;
        bool star = false;
        long width = -1;
        if (*f == '*') {
            star = true;
            ++f;
        } else {
            if (*f >= '0' && *f <= '9') width = 0;
            while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        }
        std::string prec;
        if (*f == '.') {
            prec += *f++;
            if (*f == '*') {
                prec += std::to_string(va_arg(args, int));
                ++f;
            }
            while (*f >= '0' && *f <= '9') prec += *f++;
        }
        int longs = 0;
        while (*f == 'l' || *f == 'h' || *f == 'z' || *f == 'j' || *f == 't') {
            if (*f == 'l' || *f == 'z' || *f == 'j' || *f == 't') ++longs;
            ++f;
        }
        const char conv = *f;
        if (conv == '\0') {
            out += start;
            break;
        }
        ++f;
        char buf[512];
        if (conv == 'v' || conv == 'b' || (conv == 's' && star)) {
            const long n = star ? va_arg(args, int) : width;
            const char* p = va_arg(args, const char*);
            out += n < 0 ? std::string(p ? p : "") : counted(p, n);
            continue;
        }
        if (star) width = va_arg(args, int);
        if (width >= 0) spec += std::to_string(width);
        spec += prec;
        switch (conv) {
            case 'd':
            case 'i': {
                const long long v = longs ? va_arg(args, long long) : va_arg(args, int);
                std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), v);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                const unsigned long long v =
                    longs ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
                std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), v);
                break;
            }
            case 'c':
                std::snprintf(buf, sizeof buf, (spec + "c").c_str(), va_arg(args, int));
                break;
            case 's': {
                const char* p = va_arg(args, const char*);
                std::snprintf(buf, sizeof buf, (spec + "s").c_str(), p ? p : "(null)");
                break;
            }
            case 'p':
                std::snprintf(buf, sizeof buf, "%p", va_arg(args, void*));
                break;
            case 'f':
            case 'e':
            case 'g':
            case 'E':
            case 'G':
            case 'F':
            case 'a':
                std::snprintf(buf, sizeof buf, (spec + conv).c_str(), va_arg(args, double));
                break;
            default:
                std::snprintf(buf, sizeof buf, "%s", std::string(start, f).c_str());
                break;
        }
        out += buf;
    }
    return out;
}

}  // namespace pelox::host
