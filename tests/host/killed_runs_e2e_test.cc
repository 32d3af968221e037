// Runs ended at any moment leave no file of pelox's in their folders: their
// temporary files have no name until they are put in place.  Killed by
// SIGKILL at moments spread over a run, ended by Ctrl-C or `timeout`, one
// run or a job of eight, on the disk's file system and on a tmpfs, in a
// folder two users share, on a full disk and under a file-size limit or a
// umask that leaves only reading: no hidden file stays but the user's own,
// and one more run then writes whole outputs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

// Three steps that write six data sets, over some 0.1 to 0.2 s.
constexpr const char* kProgram =
    "proc pelox data=hs method=ml outest=est outstat=mom outmodel=mdl;\n"
    " path f1 ===> x1 = 1.0, f1 ===> x2 x3, f2 ===> x4 = 1.0, f2 ===> x5 x6,"
    " f3 ===> x7 = 1.0, f3 ===> x8 x9;\nrun;\n"
    "proc pelox data=hs method=wls outest=est2 outwgt=wgt;\n"
    " path f1 ===> x1 = 1.0, f1 ===> x2 x3, f2 ===> x4 = 1.0, f2 ===> x5 x6,"
    " f3 ===> x7 = 1.0, f3 ===> x8 x9;\nrun;\n"
    "proc pelox data=hs method=ml inest=est outmodel=mdl2;\n"
    " path f1 ===> x1 = 1.0, f1 ===> x2 x3, f2 ===> x4 = 1.0, f2 ===> x5 x6,"
    " f3 ===> x7 = 1.0, f3 ===> x8 x9;\nrun;\n";

// The data sets kProgram writes.
const std::vector<std::string> kDataSets = {"est", "mom", "mdl", "est2", "wgt", "mdl2"};

// A folder for runs, on the file system of the scratch folder (the disk's)
// or on a tmpfs mounted for it (which takes root; `why_not` says why it
// could not be made, and the row is left out).
class RunFolder {
  public:
    RunFolder(const std::string& kind, const std::string& name, const char* tmpfs_size = "64m")
        : kind_(kind), dir_(scratch_dir() / name) {
        // A tmpfs a test that was stopped left mounted here goes first.
        if (kind == "tmpfs") ::umount2(dir_.c_str(), MNT_DETACH);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (kind == "tmpfs") {
            const std::string options = std::string("size=") + tmpfs_size + ",mode=0755";
            if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
                0) {
                why_not_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
                           "): run the test as root to include it";
                return;
            }
            mounted_ = true;
        }
        fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir_ / "hs.csv");
        std::ofstream(dir_ / "p.pelox") << kProgram;
    }
    ~RunFolder() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const fs::path& dir() const { return dir_; }
    const std::string& kind() const { return kind_; }
    const std::string& why_not() const { return why_not_; }

  private:
    std::string kind_;
    fs::path dir_;
    std::string why_not_;
    bool mounted_ = false;
};

// The folders of every kind that can be made here; a kind that cannot is
// said (the test goes on without it).
std::vector<std::unique_ptr<RunFolder>> run_folders(const std::string& name) {
    std::vector<std::unique_ptr<RunFolder>> out;
    for (const char* kind : {"disk", "tmpfs"}) {
        auto f = std::make_unique<RunFolder>(kind, name + "_" + kind);
        if (!f->why_not().empty()) {
            std::cout << "[ NOTE     ] " << kind << " left out: " << f->why_not() << "\n";
            continue;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// The arguments of a run in `dir` with every output in it: the log (unless
// `log` is false), both reports and the data sets of kProgram.
std::vector<std::string> run_args(const fs::path& dir, bool log = true) {
    std::vector<std::string> args = {"--work", dir.string(),
                                     "--json", (dir / "r.json").string(),
                                     "--html", (dir / "r.html").string()};
    if (log) args.insert(args.end(), {"--log", (dir / "run.log").string()});
    args.push_back((dir / "p.pelox").string());
    return args;
}

// One more run, as a user starts it after the one that ended: exit status
// 0, whole reports and data sets, and no hidden file.
void expect_next_run_whole(const fs::path& dir) {
    const pid_t pid = start_pelox(run_args(dir));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_status(pid), 0) << read_file(dir / "run.log");
    EXPECT_EQ(parse_json(read_file(dir / "r.json"))["steps"].size(), 3u);
    EXPECT_TRUE(read_file(dir / "r.html").ends_with("</html>\n"));
    for (const std::string& d : kDataSets) {
        EXPECT_FALSE(read_file(dir / (d + ".csv")).empty()) << d;
        EXPECT_NO_THROW(parse_json(read_file(dir / (d + ".meta.json")))) << d;
    }
    EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
}

// Whether `name` is the name pelox gives a temporary file of one of the
// run's outputs, for the moment it is renamed over it.
bool an_outputs_temporary_name(const std::string& name) {
    std::vector<std::string> outputs = {"r.json", "r.html"};
    for (const std::string& d : kDataSets) {
        outputs.push_back(d + ".csv");
        outputs.push_back(d + ".meta.json");
    }
    for (const std::string& o : outputs)
        if (name.starts_with(".pelox-tmp." + o + ".") && name.size() == 11 + o.size() + 9)
            return true;
    return false;
}

// Sleeps `ms` milliseconds.
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// SIGKILL at moments spread over a run (reading, fitting, writing the data
// sets and the reports), Ctrl-C and `timeout`'s SIGTERM: nothing stays of
// the run.  A SIGKILL could only leave a file in the moment between the
// name given to a file and its rename over its output (two system calls),
// under the output's own temporary name, which the next run removes; a
// handled signal waits until that moment has passed.
TEST(KilledRuns, NoFileOfPeloxStaysAfterAnyEnd) {
    const int kills = small_form() ? 2 : 10;
    for (const auto& folder : run_folders("any_end")) {
        SCOPED_TRACE(folder->kind());
        const fs::path& dir = folder->dir();
        // The moments are spread over most of a run's time here (the
        // disk's syncs make a run there slower than on a tmpfs): the
        // quicker of two runs, against the moments a busy machine adds.
        int run_ms = INT_MAX;
        for (int k = 0; k < 2; ++k) {
            const auto start = std::chrono::steady_clock::now();
            expect_next_run_whole(dir);
            run_ms = std::min(
                run_ms, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count()));
        }
        run_ms = run_ms * 4 / 5;
        int left_at_rename = 0;
        int ended_by_signal = 0;
        for (int k = 0; k < kills + 2; ++k) {
            const int sig = k < kills ? SIGKILL : k == kills ? SIGINT : SIGTERM;
            const int at_ms = k < kills ? k * run_ms / kills : run_ms / 3;
            SCOPED_TRACE(std::string(strsignal(sig)) + " at " + std::to_string(at_ms) + " ms");
            const pid_t pid = start_pelox(run_args(dir), {SIGINT, SIGTERM});
            ASSERT_GT(pid, 0);
            pause_ms(at_ms);
            ::kill(pid, sig);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (WIFSIGNALED(status) && WTERMSIG(status) == sig) ++ended_by_signal;
            for (const std::string& name : hidden_files(dir)) {
                EXPECT_TRUE(sig == SIGKILL && an_outputs_temporary_name(name)) << name;
                ++left_at_rename;
            }
            expect_next_run_whole(dir);
        }
        // The signals came while the runs were at work: many of them,
        // however busy the machine.
        EXPECT_GE(ended_by_signal, (kills + 2) / 3);
        // The moment of a rename is short: few kills meet it (a file named
        // from its start would be met by most).
        EXPECT_LE(left_at_rename, kills / 2);
        std::cout << "[ NOTE     ] " << folder->kind() << ": " << left_at_rename << " of " << kills
                  << " SIGKILLs met the moment of a rename\n";
    }
}

// Whether one of the job's runs has begun its log (l0.log ... l7.log).
bool a_log_begun(const fs::path& dir) {
    for (int k = 0; k < 8; ++k) {
        std::error_code ec;
        const auto size = fs::file_size(dir / ("l" + std::to_string(k) + ".log"), ec);
        if (!ec && size > 0) return true;
    }
    return false;
}

// Ctrl-C on a job of eight runs at once (`seq 8 | xargs -P8`), one report
// shared and one of each run's own: the shell's interrupt reaches the whole
// job, and no run leaves a file.
TEST(KilledRuns, CtrlCOnAJobOfEightRunsLeavesNothing) {
    // The first moment, as a run has begun, meets runs at work however
    // fast the machine (eight runs take about half a second here; where
    // they took a third of that, 120 ms could come after them all).
    const std::vector<int> moments_ms =
        small_form() ? std::vector<int>{0, 120} : std::vector<int>{0, 40, 120, 250, 400};
    for (const auto& folder : run_folders("ctrl_c_job")) {
        SCOPED_TRACE(folder->kind());
        const fs::path& dir = folder->dir();
        int interrupted = 0;
        for (const int at_ms : moments_ms) {
            SCOPED_TRACE(at_ms);
            const pid_t job = ::fork();
            if (job == 0) {
                ::setpgid(0, 0);  // a job of its own, as a shell starts it
                ::signal(SIGINT, SIG_DFL);
                if (::chdir(dir.c_str()) != 0) ::_exit(127);
                const std::string line = "seq 0 7 | xargs -P8 -I{} " + binary_path("pelox") +
                                         " --work . --log l{}.log --json r.json --html r{}.html"
                                         " p.pelox > /dev/null 2>&1";
                ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ASSERT_GT(job, 0);
            ::setpgid(job, job);
            // The moments count from the first run at work (its log begun),
            // not from the fork: under the sanitizers, on a busy machine,
            // the runs need longer than the earliest moment to start.
            for (int waited = 0; !a_log_begun(dir) && waited < 30000; waited += 5) pause_ms(5);
            pause_ms(at_ms);
            ::kill(-job, SIGINT);
            int status = 0;
            ASSERT_EQ(::waitpid(job, &status, 0), job);
            // The interrupt ended xargs too: the runs end on their own,
            // each putting in place what it was renaming as it came.
            for (int waited = 0; ::kill(-job, 0) == 0 && waited < 60000; waited += 10) pause_ms(10);
            EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
            for (int k = 0; k < 8; ++k) {
                const fs::path log = dir / ("l" + std::to_string(k) + ".log");
                if (read_file(log).ends_with("its temporary files were removed.\n")) ++interrupted;
                fs::remove(log);
            }
        }
        // The interrupt came while runs were at work.
        EXPECT_GT(interrupted, 0);
        expect_next_run_whole(dir);
    }
}

// A run that cannot write (a file-size limit of 0, as `ulimit -f 0` sets;
// a full tmpfs) fails as a full disk does and leaves nothing.
TEST(KilledRuns, AFullDiskOrAFileSizeLimitLeavesNothing) {
    RunFolder disk("disk", "size_limit");
    const fs::path err = scratch_dir() / "size_limit_err.txt";
    EXPECT_EQ(
        run_pelox_with_limit({"--work", disk.dir().string(), "--json",
                              (disk.dir() / "r.json").string(), (disk.dir() / "p.pelox").string()},
                             RLIMIT_FSIZE, 0, err),
        1)
        << read_file(err);
    EXPECT_TRUE(hidden_files(disk.dir()).empty()) << *hidden_files(disk.dir()).begin();

    RunFolder full("tmpfs", "full_disk", "64k");
    if (!full.why_not().empty()) GTEST_SKIP() << "the full disk: " << full.why_not();
    {
        std::ofstream filler(full.dir() / "filler", std::ios::binary);
        const std::string block(4096, '\0');
        for (int k = 0; k < 64 && filler; ++k) filler << block;
    }
    const pid_t pid =
        start_pelox({"--work", full.dir().string(), "--log", "/dev/null", "--json",
                     (full.dir() / "r.json").string(), (full.dir() / "p.pelox").string()});
    EXPECT_EQ(exit_status(pid), 1);
    EXPECT_TRUE(hidden_files(full.dir()).empty()) << *hidden_files(full.dir()).begin();
}

// Under a umask that leaves new files only readable by their owner (0377),
// runs write, rewrite and end killed as under any other: the files get the
// umask's mode and nothing stays.  (No log file: a run as any user but root
// could not open again the log it made read-only.)
TEST(KilledRuns, AUmaskThatLeavesOnlyReadingWritesAndLeavesNothing) {
    RunFolder folder("disk", "umask_0377");
    const fs::path& dir = folder.dir();
    const mode_t old = ::umask(0377);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const pid_t pid = start_pelox(run_args(dir, false), {SIGTERM});
        ASSERT_GT(pid, 0);
        if (round == 1) {
            pause_ms(80);
            ::kill(pid, SIGTERM);
            exit_status(pid);
        } else {
            EXPECT_EQ(exit_status(pid), 0);
            EXPECT_EQ(fs::status(dir / "est.csv").permissions() & fs::perms::all, fs::perms(0400));
            EXPECT_EQ(fs::status(dir / "r.json").permissions() & fs::perms::all, fs::perms(0400));
        }
        EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
    }
    ::umask(old);
}

// A file of the user's named `.pelox-tmp.runs` (the name of a folder's
// record of runs in an earlier version) is the user's, whatever it holds:
// runs that end, and runs that are killed, leave it as it is.
TEST(KilledRuns, AFileNamedLikeTheOldRecordOfRunsIsTheUsers) {
    RunFolder folder("disk", "old_record_name");
    const fs::path& dir = folder.dir();
    const fs::path mine = dir / ".pelox-tmp.runs";
    for (const std::string& text : {std::string(), std::string("0"), std::string("1"),
                                    std::string("\0\0\0", 3), std::string("my notes\n")}) {
        SCOPED_TRACE(text);
        std::ofstream(mine, std::ios::binary) << text;
        for (const int sig : {0, SIGKILL, SIGTERM}) {
            const pid_t pid = start_pelox(run_args(dir), {SIGTERM});
            ASSERT_GT(pid, 0);
            if (sig != 0) {
                pause_ms(50);
                ::kill(pid, sig);
            }
            exit_status(pid);
            EXPECT_EQ(read_file(mine), text);
            const std::set<std::string> hidden = hidden_files(dir);
            EXPECT_TRUE(hidden.size() == 1 || sig == SIGKILL) << *hidden.rbegin();
        }
    }
}

// A folder two users share (mode 1777, as /tmp): runs of both at once, some
// killed, then one more of each.  Each user's runs write data sets of that
// user's names (a sticky folder lets no user replace another's file), and
// runs of one user share them.  Nothing stays but their outputs.
TEST(KilledRuns, TwoUsersInASharedFolderLeaveNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "two users take root";
    constexpr uid_t kOther = 65534;  // nobody
    const fs::path programs = pelox_for_every_user(scratch_dir() / "shared_folder_pelox");
    fs::permissions(scratch_dir(), fs::perms::others_exec, fs::perm_options::add);
    const fs::path dir = scratch_dir() / "shared_folder";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms(01777));
    fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
    for (const char* user : {"root", "nobody"}) {
        const fs::path program = dir / (std::string(user) + ".pelox");
        std::ofstream(program) << "proc pelox data=hs method=ml outest=" << user
                               << "_est outmodel=" << user
                               << "_mdl;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
        fs::permissions(program, fs::perms(0644));
    }
    fs::permissions(dir / "hs.csv", fs::perms(0644));
    auto start = [&](uid_t id, const std::string& name) {
        return start_as(id, programs, dir,
                        {"--work", ".", "--log", name + ".log", "--json", name + ".json",
                         id == 0 ? "root.pelox" : "nobody.pelox"});
    };
    for (int round = 0; round < (small_form() ? 1 : 3); ++round) {
        SCOPED_TRACE(round);
        std::vector<pid_t> runs;
        for (int k = 0; k < 4; ++k) {
            runs.push_back(start(0, "root" + std::to_string(k)));
            runs.push_back(start(kOther, "nobody" + std::to_string(k)));
        }
        pause_ms(60 + 40 * round);
        for (size_t k = 0; k < runs.size(); k += 3) ::kill(runs[k], SIGKILL);
        ::kill(runs[1], SIGTERM);
        for (const pid_t pid : runs) ran_as(pid);
        for (const std::string& name : hidden_files(dir))
            EXPECT_TRUE(name.starts_with(".pelox-tmp.root_") ||
                        name.starts_with(".pelox-tmp.nobody_"))
                << name;
    }
    for (const uid_t id : {uid_t{0}, kOther}) {
        const RunAs run = ran_as(start(id, id == 0 ? "root0" : "nobody0"));
        if (const std::string e = run_not_made(run, id, dir); !e.empty()) GTEST_SKIP() << e;
        EXPECT_EQ(run.exit_status, 0) << id;
    }
    EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace pelox::test
