// A temporary file as a killed run leaves it: made as the program makes
// one, by a process of its own (which enters the folder's record of runs as
// it makes it), part written, and the process killed (SIGKILL) before it
// leaves the folder, its descriptor and with it its locks closed as a kill
// closes them.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/data/temp_files.h"
#include "host/data/temp_folder_record.h"

namespace pelox::test {

// A temporary file to make: in `dir`, for the destination stem + suffix.
struct TempFileToLeave {
    std::filesystem::path dir;
    std::string stem;
    const char* suffix = "";
};

// Makes the files in one process, then kills it; returns their paths in
// order.  (Each run that makes a file in a folder first removes what killed
// runs left there: files of two killed runs would not both stay.)
inline std::vector<std::filesystem::path> temp_files_left_by_killed_run(
    const std::vector<TempFileToLeave>& files) {
    int name_pipe[2];
    EXPECT_EQ(::pipe(name_pipe), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(name_pipe[0]);
        for (const TempFileToLeave& f : files) {
            std::string path;
            int fd = -1;
            host::data::TempFileMark mark;
            if (!host::data::make_temp(f.dir, f.stem, f.suffix, &path, &fd, &mark).empty() ||
                ::write(fd, "half", 4) != 4)
                path.clear();
            path += '\n';
            (void)!::write(name_pipe[1], path.data(), path.size());
            // The descriptor stays open, as in a run killed at work.
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    ::close(name_pipe[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(name_pipe[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(name_pipe[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::filesystem::path> out;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        out.emplace_back(text.substr(at, end - at));
        EXPECT_FALSE(out.back().empty()) << "the killed run could not make its file";
    }
    EXPECT_EQ(out.size(), files.size());
    out.resize(files.size());
    return out;
}

inline std::filesystem::path temp_file_left_by_killed_run(const std::filesystem::path& dir,
                                                          const std::string& stem,
                                                          const char* suffix) {
    return temp_files_left_by_killed_run({{dir, stem, suffix}}).front();
}

// A run at work in a process of its own: it makes a temporary file in
// `dir` for `stem` and holds it (its lock, and its byte in the folder's
// record) until finish(), which removes it and ends the process as a run
// ends, leaving the folder.
class LiveRunTempFile {
  public:
    LiveRunTempFile(const std::filesystem::path& dir, const std::string& stem) {
        int go[2];
        int ready[2];
        EXPECT_EQ(::pipe(go), 0);
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            std::string path;
            int fd = -1;
            host::data::TempFileMark mark;
            if (!host::data::make_temp(dir, stem, "", &path, &fd, &mark).empty()) path.clear();
            (void)!::write(ready[1], path.data(), path.size() + 1);
            char c;
            (void)!::read(go[0], &c, 1);
            ::unlink(path.c_str());
            mark.forget();
            ::close(fd);
            host::data::leave_temp_folders();
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(ready[1]);
        go_ = go[1];
        std::string text;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\0') text += c;
        ::close(ready[0]);
        path_ = text;
        EXPECT_FALSE(text.empty()) << "the live run could not make its file in " << dir;
    }
    ~LiveRunTempFile() { finish(); }
    LiveRunTempFile(const LiveRunTempFile&) = delete;
    LiveRunTempFile& operator=(const LiveRunTempFile&) = delete;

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
