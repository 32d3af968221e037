// The pelox command line.
#include "host/step/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "host/data/output_file.h"
#include "host/data/table.h"
#include "host/data/temp_files.h"
#include "host/step/host_options.h"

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

namespace {

bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why a library cannot be kept at `p`, or an empty string when it can.
std::string library_directory_problem(const std::string& p) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
        return std::string("cannot be reached (") + std::strerror(errno) + ")";
    }
    if (S_ISDIR(st.st_mode)) return {};
    if (S_ISREG(st.st_mode)) return "is a file, not a directory";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO, not a directory";
    return "is not a directory";
}

// The file that writing `path` reaches: absolute, "." and ".." resolved,
// and every symbolic link followed (data::linked_file), also a last one
// whose target does not exist yet, which the write creates.  A path that
// cannot be resolved (a loop, a directory that cannot be searched) is taken
// as written; writing it fails.
std::filesystem::path written_file(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string file, problem;
    if (data::linked_file(path, &file, &problem)) {
        fs::path p = fs::weakly_canonical(fs::absolute(file, ec), ec);
        if (!ec) return p;
    }
    return fs::absolute(path, ec).lexically_normal();
}

// Whether two output paths name one file: the same file once links are
// followed, or one existing file reached by two names.
bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    if (written_file(a) == written_file(b)) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool is_character_device(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Whether `path` names where a library in `dir` keeps a member: NAME.csv or
// NAME.meta.json with a valid member name, in that directory, by any name of
// it, also at the end of a chain of links whose last target does not exist
// yet; or, for an existing file, one of the member files there by another
// link.
bool is_member_file(const std::string& path, const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = written_file(path);
    const std::string name = p.filename().string();
    for (const char* suffix : {".csv", ".meta.json"}) {
        const std::string sfx = suffix;
        if (name.size() > sfx.size() &&
            name.compare(name.size() - sfx.size(), sfx.size(), sfx) == 0 &&
            data::valid_member_name(name.substr(0, name.size() - sfx.size())) &&
            fs::equivalent(p.parent_path(), dir, ec) && !ec) {
            return true;
        }
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || st.st_nlink < 2) return false;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string n = entry.path().filename().string();
        const bool member = (n.size() > 4 && n.compare(n.size() - 4, 4, ".csv") == 0) ||
                            (n.size() > 10 && n.compare(n.size() - 10, 10, ".meta.json") == 0);
        std::error_code eq;
        if (member && fs::equivalent(entry.path(), path, eq) && !eq) return true;
    }
    return false;
}

struct OutputFileOption {
    const char* option;
    std::string path;
};

// A report file that cannot be made where its path points: a directory, or
// a path into a directory that does not exist.  Said before the run, as the
// log's is when it cannot be opened, not after the steps.
std::string check_report_place(const OutputFileOption& o) {
    if (std::string_view(o.option) == "--log") return {};  // opened before the run
    if (is_dir(o.path))
        return std::string(o.option) + " " + o.path + " is a directory; give a file";
    // A report replaces the file its path leads to, through links.
    std::string file, problem;
    if (!data::linked_file(o.path, &file, &problem)) return std::string(o.option) + ": " + problem;
    const size_t slash = file.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : file.substr(0, slash);
    if (!is_dir(dir))
        return std::string(o.option) + " " + o.path + ": the directory " + dir +
               " does not exist; create it or give another file";
    // A report replaces its file through a temporary file beside it (a FIFO
    // is written where it stands): the directory must take one.
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {};
    const int fd = data::open_unnamed_temp(dir, &problem);
    if (fd < 0)
        return std::string(o.option) + " " + o.path + ": " + problem +
               "; give a file in a directory that can be written";
    ::close(fd);
    return {};
}

// The log and the reports are written over whatever their paths name: none
// may name a program, a file where a library keeps a data set (one a step
// reads or writes), or another of them.  The libraries are fixed here, so
// every such file is known before the first step; nothing is written when
// one is named.  A character device (/dev/null) is written in place and
// destroys nothing.
std::string check_output_files(const CommandLine& cl) {
    std::vector<OutputFileOption> outputs;
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string*>{"--log", &cl.log_file},
          {"--json", &cl.json_file},
          {"--html", &cl.html_file}}) {
        if (!path->empty() && !is_character_device(*path)) outputs.push_back({option, *path});
    }
    for (const OutputFileOption& o : outputs) {
        if (std::string e = check_report_place(o); !e.empty()) return e;
    }
    std::vector<std::pair<std::string, std::string>> libraries = {{"WORK", cl.work_dir}};
    libraries.insert(libraries.end(), cl.libs.begin(), cl.libs.end());
    for (size_t k = 0; k < outputs.size(); ++k) {
        const OutputFileOption& o = outputs[k];
        std::string named = std::string(o.option) + " " + o.path;
        // Said when a link leads elsewhere: the name alone does not show why.
        struct stat st;
        if (lstat(o.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            named += " (a link to " + written_file(o.path).string() + ")";
        for (const std::string& program : cl.programs) {
            if (same_file(o.path, program))
                return named + " names the program " + program + "; give the output its own file";
        }
        for (const auto& [library, dir] : libraries) {
            if (is_member_file(o.path, dir))
                return named + " names a data-set file of library " + library +
                       "; give the output its own file";
        }
        for (size_t j = k + 1; j < outputs.size(); ++j) {
            if (same_file(o.path, outputs[j].path))
                return std::string(o.option) + " and " + outputs[j].option +
                       " name the same file " + outputs[j].path + "; give each output its own file";
        }
    }
    return {};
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
                (a.rfind("--work=", 0) == 0 || a.rfind("--html=", 0) == 0 ||
                 a.rfind("--json=", 0) == 0 || a.rfind("--log=", 0) == 0 ||
                 a.rfind("--fp-traps=", 0) == 0)) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_inline = true;
            }
        }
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
            if (std::string e = library_directory_problem(out->work_dir); !e.empty())
                return "the WORK directory \"" + out->work_dir + "\" " + e;
        } else if (a == "--lib") {
            std::string v;
            std::pair<std::string, std::string> p;
            if (!need(&v) || !split_pair(v, &p)) return "--lib needs NAME=DIR";
            if (!data::valid_member_name(p.first))
                return "\"" + p.first + "\" is not a valid library name";
            if (std::string e = library_directory_problem(p.second); !e.empty())
                return "the directory \"" + p.second + "\" of library " + p.first + " " + e;
            out->libs.push_back(p);
        } else if (a == "--html") {
            if (!need(&out->html_file) || out->html_file.empty()) return "--html needs a file name";
        } else if (a == "--json") {
            if (!need(&out->json_file) || out->json_file.empty()) return "--json needs a file name";
        } else if (a == "--log") {
            if (!need(&out->log_file) || out->log_file.empty()) return "--log needs a file name";
        } else if (a == "--option") {
            std::string v;
            std::pair<std::string, std::string> p;
            if (!need(&v) || !split_pair(v, &p)) return "--option needs NAME=VALUE";
            if (std::string e = check_host_option(p.first, p.second); !e.empty()) return e;
            out->options.push_back(p);
        } else if (a == "--set") {
            std::string v;
            std::pair<std::string, std::string> p;
            if (!need(&v) || !split_pair(v, &p)) return "--set needs NAME=VALUE";
            if (!data::valid_member_name(p.first))
                return "--set " + v + ": \"" + p.first +
                       "\" is not a macro variable name; use 1 to 32 letters, digits and "
                       "underscores, not starting with a digit";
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
    return check_output_files(*out);
}

}  // namespace pelox::host
