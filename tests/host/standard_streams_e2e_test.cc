// pelox started without some of its standard streams (`>&-`, as job runners,
// daemons and cron wrappers start programs): the files it opens itself (the
// reports, the log file) must not take descriptors 0-2, through which the
// listing and the log would be written into them.  What cannot reach a
// closed stream is lost, said where it can be, and counted as a problem.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

struct ClosedRun {
    int exit_code;
    std::string json, html, log_file, err;
};

ClosedRun run_closed(const fs::path& dir, const std::vector<int>& closed, bool log_file) {
    const fs::path json = dir / "r.json", html = dir / "r.html", log = dir / "l.log",
                   err = dir / "err.txt";
    for (const fs::path& f : {json, html, log, err}) fs::remove(f);
    std::vector<std::string> args = {"--work",      dir.string(), "--json",
                                     json.string(), "--html",     html.string()};
    if (log_file) args.insert(args.end(), {"--log", log.string()});
    args.push_back((dir / "p.pelox").string());
    const auto is_closed = [&](int fd) {
        return std::find(closed.begin(), closed.end(), fd) != closed.end();
    };
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(err_fd, 0);
    const pid_t pid = start_pelox(
        args, {},
        {is_closed(1) ? kClosedStream : -1, is_closed(2) ? kClosedStream : err_fd, is_closed(0)});
    close(err_fd);
    EXPECT_GT(pid, 0);
    const int code = pid > 0 ? wait_for_pelox(pid, 120) : -3;
    return ClosedRun{code, read_file(json), read_file(html), read_file(log), read_file(err)};
}

// The reports of a run with a closed standard stream are those of a run with
// every stream open: valid, whole, and without the listing or the log in
// them.  The listing or the log that could not be written is said where
// something can still be said (standard error, the log file), and the run
// ends with exit status 1, as a full disk ends it.
TEST(StandardStreams, ClosedStreamsAreNotWrittenIntoTheRunsFiles) {
    const fs::path dir = library_with_holzinger(scratch_dir() / "closed_streams");
    std::ofstream(dir / "p.pelox") << "proc pelox data=hs method=ml;\n"
                                      " path x1 ===> x4, x4 ===> x2;\nrun;\n";
    const ClosedRun reference = run_closed(dir, {}, false);
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    ASSERT_FALSE(reference.json.empty());
    ASSERT_FALSE(reference.html.empty());
    const std::string listing_lost =
        "pelox: cannot write the listing to standard output: Bad file descriptor";
    const struct {
        const char* what;
        std::vector<int> closed;
        bool log_file;
        const char* said;  // on standard error, when it is open
    } cases[] = {
        {"standard output", {1}, false, listing_lost.c_str()},
        {"standard error", {2}, false, nullptr},
        {"all three", {0, 1, 2}, false, nullptr},
        {"standard output, with a log file", {1}, true, listing_lost.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ClosedRun r = run_closed(dir, c.closed, c.log_file);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        if (c.said != nullptr) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        }
        if (!c.log_file) {
            // Nothing of the listing or the log is in them: the same bytes.
            EXPECT_EQ(r.json, reference.json);
            EXPECT_EQ(r.html, reference.html);
            continue;
        }
        // The log file holds the log and says that the listing was lost,
        // and no line of the listing.
        EXPECT_NE(r.log_file.find("ended: PELOX_RC=NO_PROBLEM"), std::string::npos) << r.log_file;
        EXPECT_NE(r.log_file.find("ERROR: " + listing_lost.substr(7)), std::string::npos)
            << r.log_file;
        EXPECT_EQ(r.log_file.find("=== "), std::string::npos) << r.log_file;
        EXPECT_NO_THROW(parse_json(r.json));
        EXPECT_EQ(r.json.find("=== "), std::string::npos);
    }
}

}  // namespace
}  // namespace pelox::test
