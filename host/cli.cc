// The pelox command line.
#include "host/cli.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace pelox::host {

const char* usage_text() {
    return "usage: pelox [options] PROGRAM...\n"
           "  --work DIR          library WORK, for one-level data-set names (default: .)\n"
           "  --lib NAME=DIR      another library, for two-level names NAME.member\n"
           "  --html FILE         also write the output as one HTML report\n"
           "  --json FILE         also write every output object as JSON\n"
           "  --log FILE          write the log to FILE instead of standard error\n"
           "  --option NAME=VALUE host system option: DEBUG, THREADS, CPUCOUNT, FORMCHAR, ...\n"
           "  --set NAME=VALUE    macro variable, e.g. zacorr_threads\n"
           "  --fp-traps on|off   floating-point traps while the procedure runs (default on)\n"
           "  --version           print the module's version and exit\n";
}

// Accepts 1 to 32 letters, digits or underscores with no digit in front: LIB_1 passes, 1LIB and
// A.B do not. The dot has to be refused because it separates library and member in a two-level
// name.
bool valid_library_name(const std::string& name) {
    if (name.empty() || name.size() > 32) return false;
    // The cast matters here and below: a char with its high bit set may be negative, and the ctype
    // functions are undefined for such values.
    if (std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    }
    return true;
}

namespace {

bool is_dir(const std::string& p) {
    struct stat st;
    // stat follows symbolic links, so a link to a directory counts as one; a path that cannot be
    // examined counts as none.
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether two output paths name one file: the same path once made absolute
// and resolved, or one existing file reached by two names.
bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec1, ec2;
    // weakly_canonical also takes a path whose last parts do not exist yet, which is normal for an
    // output file: r.html and ./r.html compare equal before either is written. The error-code
    // forms keep a bad path from throwing.
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec1), ec1);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec2), ec2);
    if (!ec1 && !ec2 && pa == pb) return true;
    std::error_code ec;
    // Catches what the path comparison cannot, such as two hard links to one file. When the files
    // do not exist this reports an error, and the answer is false.
    return fs::equivalent(a, b, ec) && !ec;
}

std::string upper_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A whole number within [lo, hi], written as digits only.
bool whole_number_in(const std::string& v, long long lo, long long hi) {
    long long n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // Each test refuses something different: ec an empty text or a number too large for long long,
    // the end pointer trailing characters as in 8x, and the bounds a negative number, since
    // from_chars does read a minus sign.
    return ec == std::errc() && end == v.data() + v.size() && n >= lo && n <= hi;
}

// MEMSIZE: a positive number of bytes with an optional K, M or G, at most
// 2^53 bytes, so that every size the procedure derives from it is exact in a
// double and fits a 64-bit count.
bool valid_memsize(const std::string& v) {
    char* end = nullptr;
    // strtod also reads fractions, so 1.5G comes to 1610612736 bytes. It accepts "inf" and "nan"
    // as well, hence the isfinite test.
    const double d = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || !std::isfinite(d) || !(d > 0.0)) return false;
    double scale = 1.0;
    // All that follows the number has to be the suffix, in either case: 64m passes, 64MB is
    // refused.
    const std::string rest = upper_case(end);
    if (rest == "K") {
        scale = 1024.0;
    } else if (rest == "M") {
        scale = 1024.0 * 1024.0;
    } else if (rest == "G") {
        scale = 1024.0 * 1024.0 * 1024.0;
    } else if (!rest.empty()) {
        return false;
    }
    // 8388608G is exactly 2^53 and passes; 8388609G does not. A product that overflows to infinity
    // fails the comparison too.
    return d * scale <= 9007199254740992.0;
}

// The numeric system options the procedure reads: a value it cannot use is
// refused here, not met in the middle of a step.
std::string check_option_value(const std::string& name, const std::string& value) {
    // Option names match in any case, while the message repeats the name as it was typed. A name
    // not tested below is accepted with whatever value it has.
    const std::string n = upper_case(name);
    const std::string what = "--option " + name + "=" + value + " is out of range: ";
    if (n == "MEMSIZE" && !valid_memsize(value))
        return what +
               "give a positive number of bytes up to 9007199254740992, optionally followed by K, "
               "M or G";
    if (n == "CPUCOUNT" && !whole_number_in(value, 1, 4096))
        return what + "give a whole number of processors from 1 to 4096";
    if (n == "LINESIZE" && !whole_number_in(value, 64, 256))
        return what + "give a whole number of columns from 64 to 256";
    if (n == "PAGESIZE" && !whole_number_in(value, 15, 32767))
        return what + "give a whole number of lines from 15 to 32767";
    if (n == "THREADS") {
        const std::string u = upper_case(value);
        if (u != "ON" && u != "OFF" && u != "YES" && u != "NO" && u != "1" && u != "0")
            return what + "give ON or OFF";
    }
    return {};
}

bool split_pair(const std::string& s, std::pair<std::string, std::string>* out) {
    // Splits at the first "=", so A=b=c gives A and b=c. The name must not be empty, but the value
    // may be.
    const size_t eq = s.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *out = {s.substr(0, eq), s.substr(eq + 1)};
    return true;
}

}  // namespace

// Returns an empty string on success, else the first problem found, with *out filled only up to
// that point. Repeating --work or an output file replaces the earlier value; libraries, options,
// macros and programs accumulate in command-line order.
std::string parse_command_line(int argc, char** argv, CommandLine* out) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool has_inline = false;
        if (a.rfind("--", 0) == 0) {
            const size_t eq = a.find('=');
            // "--opt=value" for the options whose value holds no "=" of its own.
            if (eq != std::string::npos && a != "--option" && a != "--set" && a != "--lib" &&
                (a.rfind("--work=", 0) == 0 || a.rfind("--html=", 0) == 0 ||
                 a.rfind("--json=", 0) == 0 || a.rfind("--log=", 0) == 0 ||
                 a.rfind("--fp-traps=", 0) == 0)) {
                // From here a is the bare option name, so the chain below handles both spellings
                // alike.
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_inline = true;
            }
        }
        // Fetches the current option's value, from after the "=" or from the next argument.
        // Advancing i consumes that argument, so the loop does not take it for a program or an
        // option; it is used even if it begins with a dash.
        auto need = [&](std::string* v) -> bool {
            if (has_inline) {
                *v = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        if (a == "-h" || a == "--help") {
            out->show_help = true;
        } else if (a == "--version") {
            out->show_version = true;
        } else if (a == "--work") {
            if (!need(&out->work_dir)) return "--work needs a directory";
            if (!is_dir(out->work_dir))
                return "the WORK directory \"" + out->work_dir + "\" does not exist";
        } else if (a == "--lib") {
            std::string v;
            std::pair<std::string, std::string> p;
            if (!need(&v) || !split_pair(v, &p)) return "--lib needs NAME=DIR";
            if (!valid_library_name(p.first))
                return "\"" + p.first + "\" is not a valid library name";
            if (!is_dir(p.second))
                return "the directory \"" + p.second + "\" of library " + p.first +
                       " does not exist";
            out->libs.push_back(p);
        } else if (a == "--html") {
            if (!need(&out->html_file)) return "--html needs a file name";
        } else if (a == "--json") {
            if (!need(&out->json_file)) return "--json needs a file name";
        } else if (a == "--log") {
            if (!need(&out->log_file)) return "--log needs a file name";
        } else if (a == "--option") {
            std::string v;
            std::pair<std::string, std::string> p;
            if (!need(&v) || !split_pair(v, &p)) return "--option needs NAME=VALUE";
            // Checked before it is stored, so a refused value never reaches out->options.
            if (std::string e = check_option_value(p.first, p.second); !e.empty()) return e;
            out->options.push_back(p);
        } else if (a == "--set") {
            std::string v;
            std::pair<std::string, std::string> p;
            if (!need(&v) || !split_pair(v, &p)) return "--set needs NAME=VALUE";
            out->macros.push_back(p);
        } else if (a == "--fp-traps") {
            std::string v;
            if (!need(&v) || (v != "on" && v != "off")) return "--fp-traps needs on or off";
            out->fp_traps = v == "on";
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option " + a;
        } else {
            out->programs.push_back(a);
        }
    }
    // Asking for help or the version lifts the need for a program, but does not end the parsing: a
    // faulty argument later on is still reported.
    if (!out->show_help && !out->show_version && out->programs.empty()) return "no program given";
    // Compared only after the loop, because the two options may come in either order and a later
    // one may replace an earlier name.
    if (!out->json_file.empty() && !out->html_file.empty() &&
        same_file(out->json_file, out->html_file)) {
        return "--json and --html name the same file " + out->html_file +
               "; give each report its own file";
    }
    return {};
}

}  // namespace pelox::host
