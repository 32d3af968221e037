// Runs the pelox program as users run it and reads back its log and JSON.
// The helpers are compiled once (pelox_run.cc): the JSON parser they
// instantiate would otherwise cost every end-to-end test file seconds.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/json_text.h"
#include "tests/test_util.h"

namespace pelox::test {

struct PeloxRun {
    int exit_code;
    std::string log;
    nlohmann::json json;
};

// A private scratch directory for this test process.
std::filesystem::path scratch_dir();

// One row of a data set the program wrote: its text cells by column, and the
// cell as a number ('.' and blank cells read as NaN).
struct WrittenRow {
    std::map<std::string, std::string> text;
    double num(const std::string& column) const {
        const std::string& v = text.at(column);
        return v.empty() || v == "." ? NAN : std::stod(v);
    }
    const std::string& at(const std::string& column) const { return text.at(column); }
};

// The comma-separated cells of one line (a trailing comma ends an empty cell).
std::vector<std::string> split_csv_line(const std::string& line);

// The rows of the scratch library's member, by its header line.
std::vector<WrittenRow> read_written_set(const std::string& member);

// Makes `dir` anew, with the Holzinger-Swineford data (x1-x9) as member hs
// of the library it is; returns it.
std::filesystem::path library_with_holzinger(const std::filesystem::path& dir);

// The hidden files of a directory: where a run leaves a file, one of them.
std::set<std::string> hidden_files(const std::filesystem::path& dir);
// How many files without a name (O_TMPFILE) in `dir` the process `pid`
// holds open: the temporary files of a run at work there.
int unnamed_files_held(pid_t pid, const std::filesystem::path& dir);

// The bytes of a file ("" when there is none).
std::string read_file(const std::filesystem::path& path);

// Where a started pelox writes: descriptors of this process that become its
// standard output and error (-1: /dev/null, kClosedStream: closed, as a
// shell's `>&-` starts it), and whether its standard input is closed.
inline constexpr int kClosedStream = -2;
struct PeloxStreams {
    int out = -1;
    int err = -1;
    bool close_in = false;
};

// Starts pelox with these arguments, its standard output and error where
// `streams` says, the given signals at their default action whatever this
// test inherited.  Returns the process id, or -1.
pid_t start_pelox(const std::vector<std::string>& args,
                  const std::vector<int>& default_signals = {}, PeloxStreams streams = {});

// Waits for a process started by start_pelox: its exit status, or -1 when it
// did not exit (a signal ended it).
int exit_status(pid_t pid);

PeloxRun run_pelox(const std::string& args);

// Runs a shell command line in `dir`, where $P stands for pelox followed by
// `options` (`--work DIR`, say): the exit status the line writes into
// rc.txt (`...; echo $? > rc.txt`), -1 when it wrote none.
int shell_line_in(const std::filesystem::path& dir, const std::string& line,
                  const std::string& options);

// Runs pelox with `args` and the resource limit `resource` (RLIMIT_FSIZE,
// RLIMIT_AS, ...) set to `limit` in the started process, as a shell's
// ulimit sets it, with SIGXFSZ at its default action; standard output
// into `out` (discarded when it is empty), standard error into `err`.  A
// run that has not ended after `seconds` (0: no limit) is killed.  The exit
// status; -1 when a signal ended it, -2 when it had to be killed.
int run_pelox_with_limit(const std::vector<std::string>& args, int resource, uint64_t limit,
                         const std::filesystem::path& err, int seconds = 0,
                         const std::filesystem::path& out = {});

// Waits for a process started by start_pelox, killing it once it has run
// `seconds` (0: no limit): its exit status; -1 when a signal ended it, -2
// when it had to be killed.
int wait_for_pelox(pid_t pid, int seconds);

// The program and the modules it loads beside it, copied into `dir` where
// any user may run them: the build tree may lie under a directory that only
// its owner may enter (a clone under /root).  Returns the program's path.
std::filesystem::path pelox_for_every_user(const std::filesystem::path& dir);

// What became of a run as another user: its exit status, or why it could
// not be made here.
struct RunAs {
    enum class Outcome { kRan, kNoSuchUser, kUnreachable, kFailed };
    Outcome outcome = Outcome::kFailed;
    int exit_status = -1;
};

// Runs `pelox` with `args` in `dir` as the user and group `id` with no
// other groups (which takes root), under umask 022, its standard output
// and error discarded, SIGINT and SIGTERM at their default action.
RunAs run_as(uid_t id, const std::filesystem::path& pelox, const std::filesystem::path& dir,
             const std::vector<std::string>& args);
// The same in two parts: started (the process id, or -1), then waited for
// (a run that a signal ended is Outcome::kFailed).
pid_t start_as(uid_t id, const std::filesystem::path& pelox, const std::filesystem::path& dir,
               const std::vector<std::string>& args);
RunAs ran_as(pid_t pid);

// Why a run as user `id` in `dir` could not be made here (no such user, or
// one who cannot reach the directory or the program), for GTEST_SKIP;
// empty otherwise: the run was made, whether or not it ended well.
std::string run_not_made(const RunAs& run, uid_t id, const std::filesystem::path& dir);

// Copies a CSV file of the source tree (`source`, relative to it) into
// member `name` of the scratch library with value v of column k (from 0)
// written as change(k, v); empty (missing) cells stay empty.  With `rows`,
// only the first that many rows.
void write_changed_csv(const std::string& source, const std::string& name,
                       const std::function<double(int, double)>& change,
                       size_t rows = static_cast<size_t>(-1));

// Copies the Holzinger-Swineford data (x1-x9) with the values of column k
// (0 for x1) multiplied by factor(k), and shift(k) added when given, into
// member `name` of the scratch library: the same data in other units.
void write_rescaled_holzinger(const std::string& name, const std::function<double(int)>& factor,
                              const std::function<double(int)>& shift = nullptr);

// How many of a grid table's n rows a test of fits in other units takes:
// all of them, or the first alone where PELOX_UNIT_GRID=small (the
// sanitizer run, which needs each code path once; the Release suite checks
// the numbers in every unit).
size_t unit_grid_rows(size_t n);

// Writes a program file into the scratch directory and returns its path.
std::string write_program(const std::string& name, const std::string& text);

// The first table of a step (the first by default) with this name, or null.
const nlohmann::json* table(const PeloxRun& r, const std::string& name, size_t step = 0);

// The index of a table's column by name, or -1.
int column(const nlohmann::json& t, const std::string& name);

// Fit statistics of the Fit table of a step by IndexCode.
std::map<int, double> fit_values(const PeloxRun& r, size_t step = 0);

// One fit statistic of a step by IndexCode (201 the fit function, 203
// chi-square), or NaN.
double fit_value(const PeloxRun& r, int code, size_t step = 0);

// A numeric column of the given estimate tables of a step (the first by
// default) by parameter name.
std::map<std::string, double> by_parameter(const PeloxRun& r,
                                           std::initializer_list<const char*> tables,
                                           const std::string& value_column, size_t step = 0);

// The same, from the first step's tables of one BY group (its BY line, ""
// without BY variables) in one folder (the method's: "ULS", "WLS", ...): a
// two-stage method reports each stage in the folder of its own method.
std::map<std::string, double> by_parameter_in(const PeloxRun& r, const std::string& by_line,
                                              const std::string& folder,
                                              std::initializer_list<const char*> tables,
                                              const std::string& value_column);

// The messages of a catalogue with this number in step `step` (from 0).
std::vector<nlohmann::json> catalogue_messages(const PeloxRun& r, int catalogue, int number,
                                               size_t step = 0);

// The messages of catalogue 352 with this number in step `step` (from 0).
std::vector<nlohmann::json> step_messages(const PeloxRun& r, size_t step, int number);

// The first step's messages of catalogue 352 with this number.
std::vector<nlohmann::json> messages(const PeloxRun& r, int number);

// The messages of step `step` that name a start value given far beyond its
// size: refused where the objective cannot be evaluated there (9067), or
// the start of a fit that failed (9175); warnings both.
std::vector<nlohmann::json> far_start_messages(const PeloxRun& r, size_t step);

// The first matrix output of the first step with this name, or null.
const nlohmann::json* matrix_output(const PeloxRun& r, const std::string& name);

// A layer of a matrix output by its id ("" for the values), or null.
const nlohmann::json* matrix_layer(const nlohmann::json& m, const std::string& id);

}  // namespace pelox::test
