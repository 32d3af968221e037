// The pelox_run.h helpers, compiled once.
#include "tests/host/pelox_run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "host/message_numbers.h"

// Starts the pelox binary by posix_spawn, fork and exec or a shell, waits for it, and turns its
// exit status, log, JSON and CSV files into values a test can check. run_pelox fills a PeloxRun;
// the table and matrix finders then search its JSON and return pointers into it, so the PeloxRun
// must outlive them, while the message helpers return copies. Starters hand back a process id that
// one wait call has to collect. Most files go through one scratch directory per process under
// fixed names, so a later run replaces the output of an earlier one.
extern char** environ;

namespace pelox::test {

// The process id keeps test programs running side by side apart: process 4242 gets pelox_e2e_4242.
// Repeated calls are harmless, since create_directories accepts a directory that exists.
std::filesystem::path scratch_dir() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("pelox_e2e_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<std::string> split_csv_line(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) out.push_back(cell);
    // getline reports no cell after a final comma: "a,b," yields a and b in the loop, and the
    // third, empty cell is added here. An empty line gives no cells.
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

std::vector<WrittenRow> read_written_set(const std::string& member) {
    std::ifstream in(scratch_dir() / (member + ".csv"));
    std::string line;
    std::vector<WrittenRow> rows;
    // A missing file and an empty one both end here with no rows, as does a file holding just its
    // header.
    if (!std::getline(in, line)) return rows;
    const auto header = split_csv_line(line);
    while (std::getline(in, line)) {
        const auto cells = split_csv_line(line);
        WrittenRow r;
        // The header decides the columns: a short row is filled up with empty cells, and cells
        // beyond the header are dropped.
        for (size_t k = 0; k < header.size(); ++k)
            r.text[header[k]] = k < cells.size() ? cells[k] : "";
        rows.push_back(r);
    }
    return rows;
}

std::filesystem::path library_with_holzinger(const std::filesystem::path& dir) {
    // Members left by an earlier run must not show up in the new library, and copy_file would
    // throw on an existing hs.csv. Whatever `dir` held is lost.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"),
                               dir / "hs.csv");
    return dir;
}

std::set<std::string> hidden_files(const std::filesystem::path& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.') out.insert(name);
    }
    return out;
}

// Counts matching links in /proc/PID/fd. Those links show resolved paths, so `dir` is made
// canonical first; a `dir` reached through a symbolic link would otherwise match nothing. `dir`
// itself must exist, or canonical throws.
int unnamed_files_held(pid_t pid, const std::filesystem::path& dir) {
    // The system shows such a file as "DIR/#INODE (deleted)".
    const std::string prefix = std::filesystem::canonical(dir).string() + "/#";
    int count = 0;
    std::error_code ec;
    // The process may end meanwhile: every step is asked without throwing.
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
         !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, so that a descriptor closed between listing and reading skips one
        // entry instead of ending the count.
        std::error_code link_ec;
        const std::string to = std::filesystem::read_symlink(it->path(), link_ec).string();
        if (!link_ec && to.starts_with(prefix) && to.ends_with(" (deleted)")) ++count;
    }
    return count;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pid_t start_pelox(const std::vector<std::string>& args, const std::vector<int>& default_signals,
                  PeloxStreams streams) {
    const std::string pelox = binary_path("pelox");
    std::vector<std::string> all = {pelox};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, which must not change or go away before the spawn.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    if (streams.close_in) posix_spawn_file_actions_addclose(&quiet, 0);
    // The child carries out these actions in the order they are added, output before error.
    for (const auto& [fd, to] : {std::pair{streams.out, 1}, std::pair{streams.err, 2}}) {
        if (fd >= 0)
            posix_spawn_file_actions_adddup2(&quiet, fd, to);
        else if (fd == kClosedStream)
            posix_spawn_file_actions_addclose(&quiet, to);
        else
            posix_spawn_file_actions_addopen(&quiet, to, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : default_signals) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without this flag posix_spawn disregards the signal set. It matters because an ignored
    // signal stays ignored across exec.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, pelox.c_str(), &quiet, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&quiet);
    // posix_spawn returns its error number instead of setting errno, and `pid` means nothing after
    // a failure.
    return rc == 0 ? pid : -1;
}

// Blocks without a time limit and reaps the child, so it can be asked once per process. Pass a
// real process id: waitpid takes -1 to mean any child.
int exit_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_pelox_with_limit(const std::vector<std::string>& args, int resource, uint64_t limit,
                         const std::filesystem::path& err, int seconds,
                         const std::filesystem::path& out_path) {
    std::vector<std::string> all = {binary_path("pelox")};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // fork instead of posix_spawn, which has no attribute for resource limits. argv is built
    // beforehand, so the child need not allocate memory for it.
    const pid_t pid = fork();
    if (pid == 0) {
        // Soft and hard limit are both set, so an unprivileged program cannot raise its own limit
        // again.
        const rlimit value{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        const int out = out_path.empty()
                            ? ::open("/dev/null", O_WRONLY)
                            : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errfd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both files are opened before the limit applies. A failed setup leaves with 127, the same
        // code as a failed exec below.
        if (setrlimit(resource, &value) != 0 || out < 0 || errfd < 0) _exit(127);
        dup2(out, 1);
        dup2(errfd, 2);
        signal(SIGXFSZ, SIG_DFL);  // as a shell starts it
        execv(argv[0], argv.data());
        // Reached when execv fails. _exit skips the exit handlers and the buffered output the
        // child copied from the test.
        _exit(127);
    }
    // A failed fork gives -3, distinct from the -1 and -2 of wait_for_pelox, which must not be
    // handed a negative id.
    if (pid < 0) return -3;
    return wait_for_pelox(pid, seconds);
}

int wait_for_pelox(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // With a time limit, WNOHANG returns 0 while the child runs and the loop polls every 20 ms.
    // With `seconds` 0 the call blocks until the child ends, so the body and its already expired
    // deadline are not reached.
    while (waitpid(pid, &status, seconds > 0 ? WNOHANG : 0) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The killed child still has to be reaped, or it would stay a zombie.
            waitpid(pid, &status, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PeloxRun run_pelox(const std::string& args) {
    const auto dir = scratch_dir();
    const std::string json = (dir / "out.json").string();
    const std::string log = (dir / "log.txt").string();
    // A run that fails before writing its JSON must not be judged by the file of the run before.
    std::filesystem::remove(json);
    // `args` is pasted in as shell text: the shell splits it into words, and the caller does any
    // quoting.
    const std::string cmd = binary_path("pelox") + " --json " + json + " --log " + log + " " +
                            args + " > " + (dir / "listing.txt").string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    PeloxRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", nullptr};
    std::ifstream lin(log);
    std::stringstream ss;
    ss << lin.rdbuf();
    r.log = ss.str();
    std::ifstream jin(json);
    // Without a JSON file `json` stays null. The finders below index it unchecked, so a test
    // should know the run wrote one before calling them.
    if (jin) r.json = parse_json(jin);
    return r;
}

int shell_line_in(const std::filesystem::path& dir, const std::string& line,
                  const std::string& options) {
    // An old rc.txt would pass for the result of a line that wrote none.
    std::filesystem::remove(dir / "rc.txt");
    const std::string cmd =
        "cd " + dir.string() + " && P='" + binary_path("pelox") + " " + options + "' && " + line;
    // The shell's own status is not used; the result comes from rc.txt, where "3\n" reads as 3.
    std::system(cmd.c_str());
    const std::string rc = read_file(dir / "rc.txt");
    return rc.empty() ? -1 : std::stoi(rc);
}

std::filesystem::path pelox_for_every_user(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    // create_directories is subject to the umask, so the mode is set outright. Directories above
    // `dir` keep theirs and must let other users through.
    fs::permissions(dir, fs::perms(0755));
    for (const char* file : {"pelox", "qelpelox.so", "qelnlobr.so", "qelblas.so"})
        fs::copy_file(binary_path(file), dir / file, fs::copy_options::overwrite_existing);
    return dir / "pelox";
}

namespace {

// The child's exit codes for a run it could not make.
constexpr int kCannotBecomeUser = 125;
// ran_as reads these two codes back from the wait status, so a program that itself exited with 125
// or 126 would count as a run not made.
constexpr int kCannotReach = 126;

}  // namespace

pid_t start_as(uid_t id, const std::filesystem::path& pelox, const std::filesystem::path& dir,
               const std::vector<std::string>& args) {
    std::vector<char*> argv = {const_cast<char*>(pelox.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: once setuid has given up root, changing the groups would be refused.
        if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0)
            _exit(kCannotBecomeUser);
        // Checked after the switch, so the answer holds for user `id`. The exec below comes after
        // the chdir, so `pelox` should be an absolute path.
        if (::access(pelox.c_str(), X_OK) != 0 || ::chdir(dir.c_str()) != 0) _exit(kCannotReach);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0) _exit(127);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::umask(022);
        // As a shell starts it, whatever this test inherited.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::execv(pelox.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

RunAs ran_as(pid_t pid) {
    int status = 0;
    // The sign is tested first because waitpid would take -1 for any child. The empty result is
    // kFailed with status -1.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return {};
    switch (WEXITSTATUS(status)) {
        case kCannotBecomeUser:
            return {RunAs::Outcome::kNoSuchUser, -1};
        case kCannotReach:
            return {RunAs::Outcome::kUnreachable, -1};
        default:
            return {RunAs::Outcome::kRan, WEXITSTATUS(status)};
    }
}

RunAs run_as(uid_t id, const std::filesystem::path& pelox, const std::filesystem::path& dir,
             const std::vector<std::string>& args) {
    return ran_as(start_as(id, pelox, dir, args));
}

std::string run_not_made(const RunAs& run, uid_t id, const std::filesystem::path& dir) {
    if (run.outcome == RunAs::Outcome::kNoSuchUser)
        return "cannot run as user " + std::to_string(id) + " here";
    if (run.outcome == RunAs::Outcome::kUnreachable)
        return "user " + std::to_string(id) + " cannot reach " + dir.string() +
               " or the program: set TMPDIR to a directory every user may enter";
    return {};
}

void write_changed_csv(const std::string& source, const std::string& name,
                       const std::function<double(int, double)>& change, size_t rows) {
    std::ifstream in(source_path(source));
    std::ofstream out(scratch_dir() / (name + ".csv"));
    std::string line;
    // A file with CRLF lines is read as one with LF lines.
    auto read_line = [&in, &line] {
        if (!std::getline(in, line)) return false;
        // With the CR left on, an empty last cell would look filled and std::stod would throw on
        // it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    };
    read_line();
    out << line << "\n";
    // 17 significant digits bring a double back unchanged when it is read again.
    out.precision(17);
    for (size_t r = 0; r < rows && read_line(); ++r) {
        std::stringstream row(line);
        std::string cell;
        // k counts empty cells too, so it stays the column index: "1,,3," calls change(0, 1) and
        // change(2, 3), and the final comma is added after the loop. Filled cells must be numbers,
        // or std::stod throws.
        for (int k = 0; std::getline(row, cell, ','); ++k) {
            if (k > 0) out << ",";
            if (!cell.empty()) out << change(k, std::stod(cell));
        }
        // A last cell left empty ends the line with its comma.
        if (!line.empty() && line.back() == ',') out << ",";
        out << "\n";
    }
}

// In the small form 5 rows become 1, and 0 stays 0.
size_t unit_grid_rows(size_t n) { return small_form() ? std::min<size_t>(n, 1) : n; }

void write_rescaled_holzinger(const std::string& name, const std::function<double(int)>& factor,
                              const std::function<double(int)>& shift) {
    // An empty `shift` must not be called, as std::function would throw. The factor applies first:
    // value 2, factor 10 and shift 1 give 21.
    write_changed_csv("examples/data/holzinger_swineford_1939.csv", name,
                      [&](int k, double v) { return v * factor(k) + (shift ? shift(k) : 0.0); });
}

std::string write_program(const std::string& name, const std::string& text) {
    const auto path = scratch_dir() / name;
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the path is returned.
    std::ofstream(path) << text;
    return path.string();
}

const nlohmann::json* table(const PeloxRun& r, const std::string& name, size_t step) {
    // `step` must exist in the JSON. contains() comes before the name is read, because operator[]
    // on a const object requires the key to be there.
    for (const auto& o : r.json["steps"][step]["output"]["objects"])
        if (o["type"] == "table" && o.contains("name") && o["name"] == name) return &o;
    return nullptr;
}

int column(const nlohmann::json& t, const std::string& name) {
    for (size_t k = 0; k < t["columns"].size(); ++k)
        if (t["columns"][k]["name"] == name) return static_cast<int>(k);
    return -1;
}

std::map<int, double> fit_values(const PeloxRun& r, size_t step) {
    std::map<int, double> out;
    const nlohmann::json* t = table(r, "Fit", step);
    if (t == nullptr) return out;
    const int code = column(*t, "IndexCode"), value = column(*t, "FitValue");
    // Rows without a numeric value are left out, so such a statistic is absent from the map. Codes
    // are read as doubles and cast, 203.0 to 203; a repeated code keeps its last row.
    for (const auto& row : (*t)["rows"])
        if (row[value].is_number())
            out[static_cast<int>(row[code].get<double>())] = row[value].get<double>();
    return out;
}

double fit_value(const PeloxRun& r, int code, size_t step) {
    const auto values = fit_values(r, step);
    const auto it = values.find(code);
    return it == values.end() ? NAN : it->second;
}

namespace {

// The rows of table t into `out`: the value column by parameter name.
void add_parameter_values(const nlohmann::json& t, const std::string& value_column,
                          std::map<std::string, double>* out) {
    // A table lacking either column adds nothing. A name already in `out` is overwritten.
    const int p = column(t, "Parameter"), e = column(t, value_column);
    if (p < 0 || e < 0) return;
    for (const auto& row : t["rows"])
        if (row[p].is_string() && !row[p].get<std::string>().empty() && row[e].is_number())
            (*out)[row[p].get<std::string>()] = row[e].get<double>();
}

}  // namespace

std::map<std::string, double> by_parameter(const PeloxRun& r,
                                           std::initializer_list<const char*> tables,
                                           const std::string& value_column, size_t step) {
    std::map<std::string, double> out;
    // Tables are taken in the order given, so a parameter found in two of them keeps the value of
    // the later one; absent tables are skipped.
    for (const char* n : tables) {
        const nlohmann::json* t = table(r, n, step);
        if (t != nullptr) add_parameter_values(*t, value_column, &out);
    }
    return out;
}

std::map<std::string, double> by_parameter_in(const PeloxRun& r, const std::string& by_line,
                                              const std::string& folder,
                                              std::initializer_list<const char*> tables,
                                              const std::string& value_column) {
    std::map<std::string, double> out;
    // Here the order of the output objects, not of `tables`, decides which value of a repeated
    // parameter stays. Several tables of the same name can contribute.
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        // A missing by_line counts as "", and the folder is the first element of path, read after
        // the check that there is one.
        if (o["type"] != "table" || o.value("by_line", "") != by_line || !o.contains("path") ||
            o["path"].empty() || o["path"][0] != folder)
            continue;
        for (const char* n : tables)
            if (o.value("name", "") == n) add_parameter_values(o, value_column, &out);
    }
    return out;
}

std::vector<nlohmann::json> catalogue_messages(const PeloxRun& r, int catalogue, int number,
                                               size_t step) {
    std::vector<nlohmann::json> out;
    for (const auto& m : r.json["steps"][step]["messages"])
        if (m["catalogue"] == catalogue && m["number"] == number) out.push_back(m);
    return out;
}

// The step comes before the number here, but after it in catalogue_messages; both are integers, so
// a swap would still compile.
std::vector<nlohmann::json> step_messages(const PeloxRun& r, size_t step, int number) {
    return catalogue_messages(r, 352, number, step);
}

std::vector<nlohmann::json> messages(const PeloxRun& r, int number) {
    return step_messages(r, 0, number);
}

std::vector<nlohmann::json> far_start_messages(const PeloxRun& r, size_t step) {
    std::vector<nlohmann::json> out = step_messages(r, step, msg::kNotEvaluableFarStart);
    // Refused starts come first, then failed fits, whatever their order in the step.
    for (auto& m : step_messages(r, step, msg::kFarStartFitFailed)) out.push_back(std::move(m));
    return out;
}

const nlohmann::json* matrix_output(const PeloxRun& r, const std::string& name) {
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "matrix" && o.contains("name") && o["name"] == name) return &o;
    return nullptr;
}

const nlohmann::json* matrix_layer(const nlohmann::json& m, const std::string& id) {
    // The pointer leads into `m`, so it is valid as long as the run that holds the matrix.
    for (const auto& l : m["layers"])
        if (l["id"] == id) return &l["values"];
    return nullptr;
}

}  // namespace pelox::test
