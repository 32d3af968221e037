// The pelox command line.
#include "host/step/cli.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>

#include "host/data/output_file.h"
#include "host/data/table.h"
#include "host/data/write_target.h"
#include "host/lex/ascii.h"
#include "host/report/spool.h"
#include "host/step/host_options.h"
#include "host/step/standard_streams.h"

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

using data::same_written_file;
using data::written_place;

bool is_descriptor_name(const std::string& p) {
    data::WriteTarget t;
    std::string problem;
    return data::find_write_target(p, &t, &problem) && t.descriptor;
}

bool is_character_device(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool is_member_name(const std::string& name) {
    for (const std::string_view suffix : {".csv", ".meta.json"}) {
        if (name.size() > suffix.size() && name.ends_with(suffix) &&
            data::valid_member_name(name.substr(0, name.size() - suffix.size())))
            return true;
    }
    return false;
}

// How an output reaches a file where a library keeps a data set.
enum class MemberReach {
    kNone,
    kNamed,      // the output's path, or the end of its links, is a member's name there
    kLinkedTo,   // a member there is a link that leads where the output leads
    kOtherName,  // a member there is the file behind the output's descriptor, or a hard link
    kUnchecked,  // the directory could not be listed: the members there are not known
};

struct MemberFile {
    MemberReach reach = MemberReach::kNone;
    std::string
        file;  // the member's file, for kLinkedTo and kOtherName; the reason, for kUnchecked
};

// Whether `p` is where a library in `dir` keeps a member: NAME.csv or
// NAME.meta.json with a valid member name, in that directory.
bool is_member_place(const std::filesystem::path& p, const std::string& dir) {
    std::error_code ec;
    return is_member_name(p.filename().string()) &&
           std::filesystem::equivalent(p.parent_path(), dir, ec) && !ec;
}

// The member files of a library's directory, from one listing of it, made
// at most once per run and only for an output with other names
// (member_file_reached): the entries whose names are a member's, each with
// whether it is a symbolic link (by the type the listing gives, looked at
// only where the file system gives none).
struct MemberListing {
    std::vector<std::string> links;   // the members that are symbolic links
    std::vector<std::string> others;  // the other members
    std::string problem;              // why the directory could not be listed; empty when it was
};

class MemberListings {
  public:
    const MemberListing& of(const std::string& dir) {
        auto [at, made] = listings_.try_emplace(dir);
        if (made) list(dir, &at->second);
        return at->second;
    }

  private:
    static void list(const std::string& dir, MemberListing* out) {
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) {
            out->problem = std::strerror(errno);
            return;
        }
        errno = 0;
        while (const dirent* e = readdir(d)) {
            if (!is_member_name(e->d_name)) continue;
            std::string path = dir + (dir.ends_with('/') ? "" : "/") + e->d_name;
            bool link = e->d_type == DT_LNK;
            struct stat st;
            if (e->d_type == DT_UNKNOWN && lstat(path.c_str(), &st) == 0)
                link = S_ISLNK(st.st_mode);
            (link ? out->links : out->others).push_back(std::move(path));
            errno = 0;
        }
        if (errno != 0) out->problem = std::strerror(errno);
        closedir(d);
    }
    std::map<std::string, MemberListing> listings_;
};

// The file of a library in `dir` that writing `path` would reach: where the
// library keeps a member, by the member's own name or at the end of the
// output's links (also a last target that does not exist yet: opening it
// would create a member's file).  Whether a member leads through its own
// links to the output's file, or is that file by another name, is found
// where a step touches the data set (own_outputs.h), by the files'
// identities, before anything is read or written there: a folder is not
// looked through for it.  Only an output written where it stands (`in_place`:
// a standard stream, the log, a descriptor's name) into a file with other
// names (a hard link, or the one name behind a descriptor) could change a
// member's data before any step touched it, the lines of an earlier step
// appended to the data of a later one: for it alone the directory is
// listed, and its members that are the file by another name, or links that
// lead to it, are found.  Without `via_descriptors`, a member whose links
// end at a descriptor's name (est.csv -> /dev/stdout) is left to the data
// set's own check, which refuses it as what it is.
MemberFile member_file_reached(const std::string& path, const std::string& dir,
                               MemberListings& listings, bool in_place,
                               bool via_descriptors = true) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The directory entry the path names, its last name not followed.
    const fs::path entry_named = fs::absolute(path, ec);
    const fs::path place = written_place(path);
    if (is_member_place(entry_named, dir) || is_member_place(place, dir))
        return {MemberReach::kNamed, {}};
    if (!in_place) return {};
    struct stat out;
    if (stat(path.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return {};
    if (out.st_nlink < 2 && !is_descriptor_name(path)) return {};
    const MemberListing& listing = listings.of(dir);
    if (!listing.problem.empty()) return {MemberReach::kUnchecked, listing.problem};
    for (const std::string& m : listing.links) {
        if (!via_descriptors && is_descriptor_name(m)) continue;
        struct stat st;
        if (stat(m.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
            return {MemberReach::kLinkedTo, m};
    }
    for (const std::string& m : listing.others) {
        struct stat st;
        if (lstat(m.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
            return {MemberReach::kOtherName, m};
    }
    return {};
}

struct OutputFileOption {
    const char* option;
    std::string path;
};

bool is_log(const OutputFileOption& o) { return std::string_view(o.option) == "--log"; }

constexpr const char* kStreamNames[] = {"standard input", "standard output", "standard error"};

// An output of the run that it could not put in place: onto a directory,
// into a directory that does not exist or (for a report) cannot take its
// temporary file or its spool, a name too long, a socket, a descriptor not
// open for writing.  Said before the run, not after the steps; the checks
// are the writer's own, so that what passes here the write can do.
std::string check_output_place(const OutputFileOption& o) {
    if (is_dir(o.path))
        return std::string(o.option) + " " + o.path + " is a directory; give a file";
    // A standard stream the run was started without is held on /dev/null,
    // read only: said as what the user did, not as what pelox put there.
    data::WriteTarget t;
    std::string problem;
    if (data::find_write_target(o.path, &t, &problem) && t.own_descriptor() &&
        standard_stream_was_closed(t.number))
        return std::string(o.option) + " " + o.path + ": " + kStreamNames[t.number] +
               " was closed when pelox was started (as `>&-` closes it); give a file";
    if (is_log(o)) {
        problem = data::check_streamed_file(o.path);
    } else {
        problem = data::check_replacement(o.path);
        if (problem.empty()) problem = check_spool_place(o.path);
    }
    if (problem.empty()) return {};
    return std::string(o.option) + " " + o.path + ": " + problem;
}

// The file an open descriptor of this process is, by the name the system
// gives it (empty when it gives none).
std::string descriptor_file(int fd) {
    std::error_code ec;
    const std::filesystem::path p =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return ec ? std::string() : p.string();
}

// Whether descriptors a and b of this process share one open file, and with
// it one offset: copies of one another (`3>&1`, `exec 4>>f; ... >&4`).
bool same_open_file(int a, int b) {
    if (a == b) return true;
    const pid_t self = getpid();
    const long compared = syscall(SYS_kcmp, self, self, KCMP_FILE, a, b);
    if (compared >= 0) return compared == 0;
    // Where the system does not compare them (a sandbox may forbid it): one
    // file, and the offset of one moves with the other's.
    struct stat sa;
    struct stat sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0 || !S_ISREG(sa.st_mode) ||
        sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino || fcntl(a, F_GETFL) != fcntl(b, F_GETFL))
        return false;
    const off_t at = lseek(a, 0, SEEK_CUR);
    if (at < 0 || lseek(b, 0, SEEK_CUR) != at || lseek(a, at + 1, SEEK_SET) != at + 1) return false;
    const bool shared = lseek(b, 0, SEEK_CUR) == at + 1;
    lseek(a, at, SEEK_SET);
    return shared;
}

// Whether the log is written into standard output or standard error itself
// (/dev/stdout, /dev/stderr, /dev/fd/2, or a descriptor that is a copy of
// one, /dev/fd/3 with `3>&1`): through a copy of the stream's descriptor,
// at the stream's own offset, as `2>&1` has it.
bool log_into_standard_stream(const OutputFileOption& o) {
    data::WriteTarget t;
    std::string problem;
    return is_log(o) && data::find_write_target(o.path, &t, &problem) && t.own_descriptor() &&
           (same_open_file(t.number, STDOUT_FILENO) || same_open_file(t.number, STDERR_FILENO));
}

// An output over the regular file that standard output (the listing) or
// standard error (the log, or where --log moves it, what pelox says of the
// run's files at its end) is written to: a report renamed over it, or the
// log opened anew there at offset 0, would write over the stream's text, by
// any name of that file (/dev/stdout, /dev/fd/1, the file's own).  The log
// written into a standard stream itself shares its offset and follows what
// is there.  Empty when the output goes elsewhere.
std::string check_output_over_streams(const OutputFileOption& o, const std::string& named,
                                      bool log_on_standard_error) {
    if (log_into_standard_stream(o)) return {};
    struct stat report;
    if (stat(o.path.c_str(), &report) != 0 || !S_ISREG(report.st_mode)) return {};
    const struct {
        int fd;
        const char* what;
    } streams[] = {{1, "standard output (the listing)"},
                   {2, log_on_standard_error ? "standard error (the log)" : "standard error"}};
    for (const auto& s : streams) {
        struct stat st;
        if (fstat(s.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != report.st_dev ||
            st.st_ino != report.st_ino)
            continue;
        const std::string file = descriptor_file(s.fd);
        return named + " is the file " + (file.empty() ? o.path : file) + " that " + s.what +
               " is written to; give the " + (is_log(o) ? "log" : "report") + " a file of its own";
    }
    return {};
}

using Libraries = std::vector<std::pair<std::string, std::string>>;

// Why a write into `path` would reach a file the run reads: a program, or a
// file where a library keeps a data set (one a step reads or writes).
// `named` opens the message, `advice` ends it.  Empty when it reaches none.
std::string run_file_reached(const std::string& path, const std::string& named,
                             const std::string& advice, const CommandLine& cl,
                             const Libraries& libraries, MemberListings& listings, bool in_place,
                             bool via_descriptors = true, bool* unchecked = nullptr) {
    for (const std::string& program : cl.programs) {
        if (same_written_file(path, program))
            return named + " names the program " + program + "; " + advice;
    }
    for (const auto& [library, dir] : libraries) {
        const MemberFile m = member_file_reached(path, dir, listings, in_place, via_descriptors);
        if (m.reach == MemberReach::kNamed)
            return named + " names a data-set file of library " + library + "; " + advice;
        if (m.reach == MemberReach::kLinkedTo)
            return named + " is the file that " + m.file + ", a data-set file of library " +
                   library + ", leads to; " + advice;
        if (m.reach == MemberReach::kOtherName)
            return named + " is the data-set file " + m.file + " of library " + library +
                   " by another name; " + advice;
        // Never run unchecked: a member there could be a link to the file.
        if (m.reach == MemberReach::kUnchecked) {
            if (unchecked != nullptr) *unchecked = true;
            return named + " cannot be told apart from the data-set files of library " + library +
                   ": its directory " + dir + " cannot be listed (" + m.file +
                   "), so that the members there, and where their links lead, are not known; " +
                   "make the directory readable (chmod u+r " + dir + ")";
        }
    }
    return {};
}

// Standard output (the listing) and standard error (the log, or what is
// said of the run's files) are files of the run as --log is: where one goes
// into a regular file that is a program or a data-set file of a library
// (`> est.csv` where a step writes est, `2>> hs.csv` where one reads hs, a
// hard link of a member), an output data set renamed over it would take
// the listing's or the log's place, and the lines written there would
// change a data set that a step reads.  A member that is a link to the
// stream's file is found where a step touches it (own_outputs.h).  Empty when
// neither does; else the problem, and the stream that is such a file is
// marked quiet in *cl: the problem itself must not go there either.
std::string check_standard_streams(CommandLine* cl, const Libraries& libraries,
                                   MemberListings& listings) {
    std::string found;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // By the name the system gives the open file where that name still
        // leads to it; else through the descriptor's own name, which reaches
        // the file whatever its names.
        std::string path = descriptor_file(fd);
        struct stat named;
        if (path.empty() || stat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
            named.st_ino != st.st_ino)
            path = "/proc/self/fd/" + std::to_string(fd);
        const bool listing = fd == STDOUT_FILENO;
        bool unchecked = false;
        const std::string what = listing                ? "standard output (the listing)"
                                 : cl->log_file.empty() ? "standard error (the log)"
                                                        : "standard error";
        std::string e =
            run_file_reached(path, what + " is written to " + path + ", which",
                             std::string("send ") + (listing ? "the listing" : "standard error") +
                                 " to a file of its own",
                             *cl, libraries, listings, /*in_place=*/true,
                             /*via_descriptors=*/false, &unchecked);
        if (e.empty()) continue;
        // A file that may be a data set's takes no line; one that could not
        // be checked is no data set's that pelox knows, and is told why.
        if (!unchecked) (listing ? cl->quiet_standard_output : cl->quiet_standard_error) = true;
        if (found.empty()) found = e;
    }
    return found;
}

// The log and the reports are written over whatever their paths name: none
// may name a program, a file where a library keeps a data set (one a step
// reads or writes), or another of them.  The libraries are fixed here, so
// every such file is known before the first step; nothing is written when
// one is named.  A character device (/dev/null) is written in place and
// destroys nothing.
std::string check_output_files(CommandLine* out) {
    const CommandLine& cl = *out;
    std::vector<OutputFileOption> outputs;
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string*>{"--log", &cl.log_file},
          {"--json", &cl.json_file},
          {"--html", &cl.html_file}}) {
        if (path->empty()) continue;
        if (std::string e = check_output_place({option, *path}); !e.empty()) return e;
        if (!is_character_device(*path)) outputs.push_back({option, *path});
    }
    Libraries libraries = {{"WORK", cl.work_dir}};
    libraries.insert(libraries.end(), cl.libs.begin(), cl.libs.end());
    MemberListings listings;
    if (std::string e = check_standard_streams(out, libraries, listings); !e.empty()) return e;
    for (size_t k = 0; k < outputs.size(); ++k) {
        const OutputFileOption& o = outputs[k];
        std::string named = std::string(o.option) + " " + o.path;
        // Said when a link leads elsewhere: the name alone does not show
        // why.  A descriptor's name (/dev/stdout) needs no such word.
        struct stat st;
        if (lstat(o.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !is_descriptor_name(o.path))
            named += " (a link to " + written_place(o.path).string() + ")";
        if (std::string e = check_output_over_streams(o, named, cl.log_file.empty()); !e.empty())
            return e;
        // A report named by a descriptor is written into its file where it
        // stands, as the log is; any other report replaces its file whole.
        const bool in_place = is_log(o) || is_descriptor_name(o.path);
        if (std::string e = run_file_reached(o.path, named, "give the output its own file", cl,
                                             libraries, listings, in_place);
            !e.empty())
            return e;
        for (size_t j = k + 1; j < outputs.size(); ++j) {
            if (same_written_file(o.path, outputs[j].path))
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

std::string report_on_standard_output(const CommandLine& cl) {
    struct stat out;
    if (fstat(STDOUT_FILENO, &out) != 0 ||
        !(S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode) || isatty(STDOUT_FILENO)))
        return {};
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string*>{"--json", &cl.json_file},
          {"--html", &cl.html_file}}) {
        struct stat st;
        if (!path->empty() && stat(path->c_str(), &st) == 0 && st.st_dev == out.st_dev &&
            st.st_ino == out.st_ino)
            return std::string(option) + " " + *path;
    }
    return {};
}

std::string parse_command_line(int argc, char** argv, CommandLine* out) {
    // A command line not of the form the usage text shows: the usage follows.
    auto wrong_form = [out](std::string what) {
        out->wrong_form = true;
        return what;
    };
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
        // A value that is a name or a word: the next option in its place is
        // a value left out, not a value of the wrong form.
        auto need_word = [&](std::string* v) -> bool {
            if (!has_inline && i + 1 < argc && std::string_view(argv[i + 1]).starts_with("--"))
                return false;
            return need(v);
        };
        if (a == "-h" || a == "--help") {
            out->show_help = true;
        } else if (a == "--version") {
            out->show_version = true;
        } else if (a == "--work") {
            if (!need(&out->work_dir)) return wrong_form("--work needs a directory");
            if (std::string e = library_directory_problem(out->work_dir); !e.empty())
                return "the WORK directory \"" + out->work_dir + "\" " + e;
        } else if (a == "--lib") {
            std::string v;
            std::pair<std::string, std::string> p;
            if (!need_word(&v)) return wrong_form("--lib needs NAME=DIR");
            if (!split_pair(v, &p)) return "--lib " + v + ": give NAME=DIR";
            if (!data::valid_member_name(p.first))
                return "\"" + p.first + "\" is not a valid library name";
            if (std::string e = library_directory_problem(p.second); !e.empty())
                return "the directory \"" + p.second + "\" of library " + p.first + " " + e;
            out->libs.push_back(p);
        } else if (a == "--html") {
            if (!need(&out->html_file)) return wrong_form("--html needs a file name");
            if (out->html_file.empty()) return "--html needs a file name";
        } else if (a == "--json") {
            if (!need(&out->json_file)) return wrong_form("--json needs a file name");
            if (out->json_file.empty()) return "--json needs a file name";
        } else if (a == "--log") {
            if (!need(&out->log_file)) return wrong_form("--log needs a file name");
            if (out->log_file.empty()) return "--log needs a file name";
        } else if (a == "--option") {
            std::string v;
            std::pair<std::string, std::string> p;
            if (!need_word(&v)) return wrong_form("--option needs NAME=VALUE");
            if (!split_pair(v, &p)) return "--option " + v + ": give NAME=VALUE";
            if (std::string e = check_host_option(p.first, p.second); !e.empty()) return e;
            out->options.push_back(p);
        } else if (a == "--set") {
            std::string v;
            std::pair<std::string, std::string> p;
            if (!need_word(&v)) return wrong_form("--set needs NAME=VALUE");
            if (!split_pair(v, &p)) return "--set " + v + ": give NAME=VALUE";
            if (!data::valid_member_name(p.first))
                return "--set " + v + ": \"" + p.first +
                       "\" is not a macro variable name; use 1 to 32 letters, digits and "
                       "underscores, not starting with a digit";
            out->macros.push_back(p);
        } else if (a == "--fp-traps") {
            std::string v;
            if (!need_word(&v)) return wrong_form("--fp-traps needs on or off");
            const std::string traps = upper(v);
            if (traps != "ON" && traps != "OFF") return "--fp-traps " + v + ": give on or off";
            out->fp_traps = traps == "ON";
        } else if (a.size() > 1 && a[0] == '-') {
            return wrong_form("unknown option " + a);
        } else {
            out->programs.push_back(a);
        }
    }
    if (!out->show_help && !out->show_version && out->programs.empty())
        return wrong_form("no program given");
    // --version runs nothing: a program beside it is a slip, not a program
    // to read.
    if (out->show_version && !out->show_help && !out->programs.empty())
        return "--version runs no program: give it alone (pelox --version), without " +
               out->programs.front();
    return check_output_files(out);
}

}  // namespace pelox::host
