// The pelox command line.
#include "host/cli.h"

#include <sys/stat.h>

#include <cctype>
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

bool valid_library_name(const std::string& name) {
    if (name.empty() || name.size() > 32) return false;
    if (std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    }
    return true;
}

namespace {

bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether two output paths name one file: the same path once made absolute
// and resolved, or one existing file reached by two names.
bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec1, ec2;
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec1), ec1);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec2), ec2);
    if (!ec1 && !ec2 && pa == pb) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool split_pair(const std::string& s, std::pair<std::string, std::string>* out) {
    const size_t eq = s.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *out = {s.substr(0, eq), s.substr(eq + 1)};
    return true;
}

}  // namespace

std::string parse_command_line(int argc, char** argv, CommandLine* out) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool has_inline = false;
        if (a.rfind("--", 0) == 0) {
            const size_t eq = a.find('=');
            // "--opt=value" for the options whose value holds no "=" of its own.
            if (eq != std::string::npos && a != "--option" && a != "--set" && a != "--lib" &&
                (a.rfind("--work=", 0) == 0 || a.rfind("--html=", 0) == 0 || a.rfind("--json=", 0) == 0 ||
                 a.rfind("--log=", 0) == 0 || a.rfind("--fp-traps=", 0) == 0)) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_inline = true;
            }
        }
        auto need = [&](std::string* v) -> bool {
            if (has_inline) { *v = value; return true; }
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
            if (!is_dir(out->work_dir)) return "the WORK directory \"" + out->work_dir + "\" does not exist";
        } else if (a == "--lib") {
            std::string v;
            std::pair<std::string, std::string> p;
            if (!need(&v) || !split_pair(v, &p)) return "--lib needs NAME=DIR";
            if (!valid_library_name(p.first)) return "\"" + p.first + "\" is not a valid library name";
            if (!is_dir(p.second)) return "the directory \"" + p.second + "\" of library " + p.first + " does not exist";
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
    if (!out->show_help && !out->show_version && out->programs.empty()) return "no program given";
    if (!out->json_file.empty() && !out->html_file.empty() &&
        same_file(out->json_file, out->html_file)) {
        return "--json and --html name the same file " + out->html_file +
               "; give each report its own file";
    }
    return {};
}

}  // namespace pelox::host
