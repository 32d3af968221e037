// Temporary files as runs leave them where the file system makes no unnamed
// files (a network file system, some FUSE file systems), the host's fault
// injection standing in for such a file system: made as the program makes
// them, named after their targets, by a process of its own that is then
// killed at work (SIGKILL), or that holds them as a live run does.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/data/temp_files.h"
#include "host/step/host.h"

namespace pelox::test {

// While alive, this process (and what it forks) makes no unnamed files:
// the host's service "unnamed_temp" fails as such a file system refuses
// them.  A host is made where the process has none.
class WithoutUnnamedFiles {
  public:
    WithoutUnnamedFiles() {
        if (host::Host::current_if_any() == nullptr) own_ = std::make_unique<host::Host>();
        host::Host::current_if_any()->fail_service("unnamed_temp", 1, INT64_MAX);
    }
    ~WithoutUnnamedFiles() {
        if (own_ == nullptr) host::Host::current_if_any()->fail_service("unnamed_temp", 0);
    }
    WithoutUnnamedFiles(const WithoutUnnamedFiles&) = delete;
    WithoutUnnamedFiles& operator=(const WithoutUnnamedFiles&) = delete;

  private:
    std::unique_ptr<host::Host> own_;
};

// In a child: becomes the user and group `uid` with no other groups (which
// takes root), where `uid` is not -1.
inline bool become(uid_t uid) {
    if (uid == static_cast<uid_t>(-1)) return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// The path of what a descriptor of this process is open on.
inline std::string path_of_descriptor(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The lines a child wrote into a pipe until it ended or was killed.
inline std::vector<std::string> lines_from(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(text.substr(at, end - at));
    return out;
}

// Makes the temporary files of `targets` in one process (as the user `uid`
// where given), writes a little into each, and kills the process; returns
// the paths of the files it left, in order ("" where one could not be
// made).
inline std::vector<std::filesystem::path> temp_files_left_by_killed_run(
    const std::vector<std::filesystem::path>& targets, uid_t uid = static_cast<uid_t>(-1)) {
    int name_pipe[2];
    EXPECT_EQ(::pipe(name_pipe), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(name_pipe[0]);
        const bool became = become(uid);
        // Held until the kill, as in a run killed at work.
        std::vector<std::unique_ptr<host::data::TempFile>> files;
        for (const std::filesystem::path& target : targets) {
            files.push_back(std::make_unique<host::data::TempFile>());
            host::data::TempFile& f = *files.back();
            std::string line;
            if (became && f.open(target).empty() && ::write(f.fd(), "half", 4) == 4)
                line = path_of_descriptor(f.fd());
            line += '\n';
            (void)!::write(name_pipe[1], line.data(), line.size());
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    ::close(name_pipe[1]);
    const std::vector<std::string> lines = lines_from(name_pipe[0]);
    ::close(name_pipe[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::filesystem::path> out(lines.begin(), lines.end());
    EXPECT_EQ(out.size(), targets.size());
    out.resize(targets.size());
    for (const std::filesystem::path& p : out)
        EXPECT_FALSE(p.empty()) << "the killed run could not make its file";
    return out;
}

inline std::filesystem::path temp_file_left_by_killed_run(const std::filesystem::path& target,
                                                          uid_t uid = static_cast<uid_t>(-1)) {
    return temp_files_left_by_killed_run({target}, uid).front();
}

// A run at work in a process of its own: it makes the temporary file of
// `target` and holds it until finish(), which puts it in place and ends the
// process as a run ends.
class LiveRunTempFile {
  public:
    explicit LiveRunTempFile(const std::filesystem::path& target) {
        int go[2];
        int ready[2];
        EXPECT_EQ(::pipe(go), 0);
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            ::close(ready[0]);
            host::data::TempFile f;
            std::string line;
            if (f.open(target).empty() && ::write(f.fd(), "live\n", 5) == 5)
                line = path_of_descriptor(f.fd());
            line += '\n';
            (void)!::write(ready[1], line.data(), line.size());
            char c;
            (void)!::read(go[0], &c, 1);
            ::_exit(f.put_in_place().empty() ? 0 : 1);
        }
        ::close(go[0]);
        ::close(ready[1]);
        go_ = go[1];
        std::string line;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(ready[0]);
        path_ = line;
        EXPECT_FALSE(line.empty()) << "the live run could not make its file for " << target;
    }
    ~LiveRunTempFile() { finish(); }
    LiveRunTempFile(const LiveRunTempFile&) = delete;
    LiveRunTempFile& operator=(const LiveRunTempFile&) = delete;

    // Its file while it works (a path, or "/dir/#inode (deleted)").
    const std::filesystem::path& path() const { return path_; }

    void finish() {
        if (pid_ <= 0) return;
        EXPECT_EQ(::write(go_, "x", 1), 1);
        ::close(go_);
        int status = 0;
        EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int go_ = -1;
    std::filesystem::path path_;
};

}  // namespace pelox::test
