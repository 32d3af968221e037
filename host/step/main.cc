// pelox: the program users run.  Loads the procedure module, runs each
// submission of each program as one step, and reports the status variables.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "host/data/open_file_limit.h"
#include "host/data/output_file.h"
#include "host/data/own_outputs.h"
#include "host/data/run_files.h"
#include "host/data/temp_files.h"
#include "host/data/written_streams.h"
#include "host/lex/one_line.h"
#include "host/output/histogram_svg.h"
#include "host/output/output_system.h"
#include "host/output/path_diagram_svg.h"
#include "host/output/render.h"
#include "host/output/scatter_svg.h"
#include "host/report/report.h"
#include "host/step/cli.h"
#include "host/step/heap_policy.h"
#include "host/step/host.h"
#include "host/step/module_loader.h"
#include "host/step/standard_streams.h"
#include "host/step/step_runner.h"
#include "host/step/submissions.h"

using namespace pelox::host;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;
constexpr int kExitUsage = 2;

// One line of pelox's own on standard error.  A file name or an argument in
// it may hold controls (a name reached by a glob): escaped as the log's
// lines are, so that none acts on the terminal.
void say(const std::string& what, FILE* stream = stderr) {
    std::fprintf(stream, "pelox: %s\n", one_line_text(what).c_str());
}

int usage_error(const std::string& what) {
    say(what);
    return kExitUsage;
}

// A problem of the run's own files (log, listing, reports): said on
// standard error, and in a log file of its own, where a run whose standard
// error went elsewhere is read afterwards; the run then ends with a problem.
void file_problem(const std::string& what, Log* own_log, int* exit_code) {
    if (own_log != nullptr) own_log->line(Severity::Error, what);
    say(what);
    *exit_code = kExitProblem;
}

// Whether two descriptors write into one file (or pipe, or terminal).
bool same_open_file(int a, int b) {
    struct stat sa;
    struct stat sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A step had a problem when its return code is not 0, its optimization or
// standard errors failed, or it logged an error.  The status variables keep
// their own rules; a failed fit is still no success for the caller.
bool step_had_problem(const StepRecord& rec, bool logged_error) {
    if (rec.result.rc != 0 || logged_error) return true;
    for (const auto& [name, value] : rec.status) {
        if (value == "OPT_FAIL" || value == "SE_FAIL") return true;
    }
    return false;
}

using Programs = std::vector<std::pair<std::string, std::vector<Submission>>>;

// Reads and splits every program first: a program that cannot be read runs
// nothing.  Returns an empty string or the usage error.
std::string read_programs(const std::vector<std::string>& files, Programs* out) {
    for (const std::string& file : files) {
        std::error_code ec;
        if (std::filesystem::is_directory(file, ec))
            return "the program " + file + " is a directory; give a program file";
        errno = 0;
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return "cannot read the program " + file +
                   (errno != 0 ? ": " + std::string(std::strerror(errno)) +
                                     pelox::host::data::open_file_limit_advice(errno)
                               : std::string());
        std::stringstream ss;
        ss << in.rdbuf();
        std::vector<Submission> subs;
        if (std::string e = split_program(ss.str(), &subs); !e.empty()) return file + ": " + e;
        if (subs.empty())
            return "the program " + file +
                   " holds no \"proc pelox\" submission; give a program "
                   "with at least one";
        out->emplace_back(file, std::move(subs));
    }
    return {};
}

// The run's outputs, against which every data-set file a step touches is
// held: a data set is neither read from nor written over the listing's,
// the log's or a report's file.
void note_own_outputs(const CommandLine& cl, FILE* log_stream) {
    using pelox::host::data::note_output_file;
    using pelox::host::data::note_output_stream;
    note_output_stream(STDOUT_FILENO, "standard output (the listing)",
                       "send the listing to a file of its own", false);
    note_output_stream(STDERR_FILENO,
                       cl.log_file.empty() ? "standard error (the log)" : "standard error",
                       "send standard error to a file of its own", cl.log_file.empty());
    if (!cl.log_file.empty())
        note_output_stream(fileno(log_stream), "the log", "give the log a file of its own", true);
    if (!cl.json_file.empty())
        note_output_file(cl.json_file, "the JSON report", "give the report a file of its own");
    if (!cl.html_file.empty())
        note_output_file(cl.html_file, "the HTML report", "give the report a file of its own");
}

// Marks the files that standard output (the listing) and standard error
// go into as this run's, and says why another run at work stands in the
// way: it writes one of them too, and not both appending (the shell has
// already emptied the file, or will see its lines written over).  A stream
// whose file is the other run's takes no line, this one neither.  Empty,
// or the problem.
std::string hold_standard_streams(CommandLine* cl) {
    using pelox::host::data::StreamRole;
    std::string found;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        const bool listing = fd == STDOUT_FILENO;
        const std::string e = pelox::host::data::hold_stream_file(
            fd, listing                ? StreamRole::kListing
                : cl->log_file.empty() ? StreamRole::kLog
                                       : StreamRole::kStandardError);
        if (e.empty()) continue;
        (listing ? cl->quiet_standard_output : cl->quiet_standard_error) = true;
        if (found.empty())
            found = (listing                ? "standard output (the listing): "
                     : cl->log_file.empty() ? "standard error (the log): "
                                            : "standard error: ") +
                    e;
    }
    return found;
}

// The host's options, macro variables and libraries as the command line sets them.
void configure_host(Host& host, const CommandLine& cl) {
    for (const auto& [k, v] : cl.options) host.set_option(k, v);
    for (const auto& [k, v] : cl.macros) host.set_macro(k, v);
    host.set_option("WORK", cl.work_dir);
    for (const auto& [name, dir] : cl.libs) host.set_library(name, dir);
    host.set_programs(cl.programs);
}

// Runs one submission as a step and logs how it ended: its status variables.
StepRecord run_step(Host& host, StepRunner& runner, void (*entry)(), bool fp_traps,
                    const std::string& file, const Submission& sub) {
    host.step().submission = sub.text;
    host.step().first_line = sub.first_line;
    StepRecord rec;
    rec.result = runner.run(entry, fp_traps);
    rec.number = host.step().number;
    std::string line = "Step " + std::to_string(rec.number) + " (" + file + ", line " +
                       std::to_string(sub.first_line) + ") ended:";
    for (const char* name : kStatusMacros) {
        const std::string* v = host.macro(name);
        rec.status.emplace_back(name, v ? *v : "");
        line += std::string(" ") + name + "=" + (v ? *v : "");
    }
    host.log().line(Severity::Note, line);
    return rec;
}

// The listing sent on to its file before each line of the log, so that one
// file that takes both (`> all.txt 2>&1`, as job runners and CI logs do)
// reads in order with every row whole; undone before either ends.
class ListingBeforeLog {
  public:
    ListingBeforeLog(Log& log, ReportWriter& reports) : log_(log) {
        log_.set_before_line([&reports] { reports.flush_listing(); });
    }
    ~ListingBeforeLog() { log_.set_before_line(nullptr); }
    ListingBeforeLog(const ListingBeforeLog&) = delete;
    ListingBeforeLog& operator=(const ListingBeforeLog&) = delete;

  private:
    Log& log_;
};

// The reports put together, and the log flushed and closed.
void finish_run(Host& host, ReportWriter& reports, const std::vector<StepRecord>& steps,
                FILE* log_stream, Log* own_log, const std::string& log_name, int* exit_code) {
    host.output().set_sink(nullptr);
    for (const std::string& e : reports.write_reports(steps, host.log()))
        file_problem(e, own_log, exit_code);
    if (std::string e = host.log().flush(); !e.empty())
        file_problem("cannot write the log to " + log_name + ": " + e, nullptr, exit_code);
    // A file of the run's that another process emptied or wrote into under
    // it is no success, whatever the steps came to.
    for (const std::string& e : pelox::host::data::changed_written_streams())
        file_problem(e, own_log, exit_code);
    // A signal from here on says nothing: the descriptor is closed and its
    // number may be another file's.
    if (log_stream != stderr) {
        pelox::host::data::set_signal_log(-1);
        pelox::host::data::stop_watching_stream(fileno(log_stream));
        pelox::host::data::let_go_of_log_file(fileno(log_stream));
    }
    if (log_stream != stderr && std::fclose(log_stream) != 0)
        file_problem("cannot write the log to " + log_name + ": " + std::strerror(errno), nullptr,
                     exit_code);
    host.log().set_stream(nullptr);
}

int run(int argc, char** argv) {
    // From here on the run makes temporary files (the checks of the command
    // line make one beside each report): an interrupt removes them.
    pelox::host::data::install_temp_file_cleanup();
    CommandLine cl;
    if (std::string e = parse_command_line(argc, argv, &cl); !e.empty()) {
        // Standard error that goes into a data set the run reads takes no
        // line, this one neither: said on standard output where that is no
        // such file, else only by the exit status.
        if (cl.quiet_standard_error) {
            if (!cl.quiet_standard_output) say(e, stdout);
            return kExitUsage;
        }
        say(e);
        if (cl.wrong_form) std::fputs(usage_text(), stderr);
        return kExitUsage;
    }
    if (cl.show_help) {
        std::fputs(usage_text(), stdout);
        return kExitOk;
    }
    if (std::string e = hold_standard_streams(&cl); !e.empty()) {
        if (!cl.quiet_standard_error) {
            say(e);
        } else if (!cl.quiet_standard_output) {
            say(e, stdout);
        }
        return kExitUsage;
    }
    Programs programs;
    if (std::string e = read_programs(cl.programs, &programs); !e.empty()) return usage_error(e);

    // A file-size limit (ulimit -f, a batch system's quota) would end the
    // process with SIGXFSZ at the write that crosses it, the log unwritten
    // and the temporary files left: ignored, the write fails with EFBIG and
    // is handled as a full disk is.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that stops early (`pelox prog | head`, a pager quit) would end
    // the process with SIGPIPE at the next write of the listing or the log,
    // the later steps and their data sets never run: ignored, the write fails
    // with EPIPE and is handled as a full disk is.
    std::signal(SIGPIPE, SIG_IGN);
    FILE* log_stream = stderr;
    if (!cl.log_file.empty()) {
        std::string problem;
        log_stream = pelox::host::data::open_streamed_file(cl.log_file, &problem);
        if (log_stream == nullptr)
            return usage_error("cannot write the log file " + cl.log_file + ": " + problem);
        // A signal that ends the run says so in the log, not on the terminal.
        pelox::host::data::set_signal_log(fileno(log_stream));
    }
    const std::string log_name = cl.log_file.empty() ? "standard error" : cl.log_file;
    // The names the reports are to take, marked as this run's until it ends
    // (its streams and its log are marked as they are opened): no output of
    // another run is put there meanwhile.
    for (const std::string* report : {&cl.json_file, &cl.html_file})
        if (!report->empty()) pelox::host::data::mark_report_file(*report);
    note_own_outputs(cl, log_stream);
    // What another process writes into the files this run writes as it goes
    // is found before each write there, and said at the end.  Standard
    // error beside a log of its own, which takes no more than what is said
    // at the end, is neither marked nor watched.
    pelox::host::data::watch_written_stream(STDOUT_FILENO, "the listing");
    pelox::host::data::watch_written_stream(fileno(log_stream), "the log");

    pelox::host::output::register_path_diagram_renderer();
    pelox::host::output::register_histogram_renderer();
    pelox::host::output::register_scatter_renderer();
    // The listing and the reports take each step's output as it comes; a
    // report written into standard output takes the listing's place there.
    // The writer is the host's sink: made before the host, it outlives it,
    // and a run that unwinds still finds it alive as the host's last output
    // reaches it.
    const std::string report_on_stdout = report_on_standard_output(cl);
    ReportWriter reports(report_on_stdout.empty() ? stdout : nullptr, cl.json_file, cl.html_file);
    Host host;
    host.log().set_stream(log_stream);
    // A log of its own is told of a file problem besides standard error;
    // a log into standard error itself (`--log /dev/stderr`) is told once.
    Log* own_log = log_stream != stderr && !same_open_file(fileno(log_stream), STDERR_FILENO)
                       ? &host.log()
                       : nullptr;
    configure_host(host, cl);

    // The module runs its BLAS on one thread (it says so at its first BLAS
    // call); said before loading, the library starts no thread pool of its
    // own to be torn down again at exit.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    LoadedModule module;
    if (ModuleProblem p = load_procedure_module(executable_dir(), "qelpelox", host.ctx(), &module);
        !p.text.empty()) {
        if (!p.out_of_memory) return usage_error(p.text);
        say(p.text);
        return kExitProblem;
    }
    if (cl.show_version) {
        void* words[26] = {};
        module.version(words);
        std::printf("pelox %s\n", static_cast<const char*>(words[0]));
        return kExitOk;
    }

    if (!report_on_stdout.empty())
        host.log().line(Severity::Note, "The listing is not written: standard output takes " +
                                            report_on_stdout + ".");
    host.output().set_sink(&reports);
    const ListingBeforeLog listing_before_log(host.log(), reports);
    std::vector<StepRecord> steps;
    StepRunner runner(host);
    int exit_code = kExitOk;
    for (const auto& [file, subs] : programs) {
        for (const Submission& sub : subs) {
            const int errors_before = host.log().errors();
            StepRecord rec = run_step(host, runner, module.entry, cl.fp_traps, file, sub);
            if (std::string e = host.log().flush(); !e.empty())
                file_problem("cannot write the log to " + log_name + ": " + e, nullptr, &exit_code);
            // A log of its own says a lost report too: it is where a run whose
            // listing went into a pipe is read afterwards.
            for (const std::string& e : reports.end_step(rec, host.log()))
                file_problem(e, own_log, &exit_code);
            if (step_had_problem(rec, host.log().errors() > errors_before))
                exit_code = kExitProblem;
            steps.push_back(std::move(rec));
        }
    }
    finish_run(host, reports, steps, log_stream, own_log, log_name, &exit_code);
    return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
    keep_freed_blocks_for_reuse();
    // Before anything is opened: a report or the log file must not take the
    // number of a standard stream the run was started without.
    if (std::string e = hold_closed_standard_streams(); !e.empty()) {
        std::fprintf(
            stderr,
            "pelox: a standard stream is closed and /dev/null cannot be opened in its place: %s\n",
            e.c_str());
        return kExitProblem;
    }
    // Running out of memory anywhere ends the run with a problem, not an
    // abort: the objects of the run (its temporary files among them) end on
    // the way out, and the log, written line by line, is whole.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "pelox: not enough memory\n");
        return kExitProblem;
    }
}
