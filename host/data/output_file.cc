// Output data sets written beside their destination and renamed into place.
#include "host/data/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/data/library.h"

namespace pelox::host::data {

namespace {

std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// A private temporary file next to `final_path`: same directory, so that the
// rename is atomic; an unpredictable name made by mkstemp; mode 0600 until
// it is complete.
std::string make_temp(const std::string& dir, const std::string& stem, const char* suffix,
                      std::string* path, int* fd) {
    std::string pattern = dir + "/." + stem + suffix + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int f = mkstemp(buf.data());
    if (f < 0) return os_error("cannot create a temporary file in " + dir);
    *path = buf.data();
    *fd = f;
    return {};
}

// The permissions a new file gets under the process's umask.
void set_ordinary_mode(int fd) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

// Writes `content` to a new private temporary file beside dir/stem and
// syncs it; on success *path names it, else nothing is left behind.
std::string write_temp(const std::string& dir, const std::string& stem, const char* suffix,
                       const std::string& content, std::string* path) {
    int fd = -1;
    std::string problem = make_temp(dir, stem, suffix, path, &fd);
    if (!problem.empty()) return problem;
    size_t done = 0;
    while (done < content.size() && problem.empty()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno != EINTR) problem = os_error("write failed");
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (problem.empty() && fsync(fd) != 0) problem = os_error("write failed");
    if (problem.empty()) set_ordinary_mode(fd);
    ::close(fd);
    if (!problem.empty()) {
        unlink(path->c_str());
        path->clear();
    }
    return problem;
}

}  // namespace

std::string replace_file(const std::string& path, const std::string& content) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return "cannot write " + path + ": not a file name";
    std::string tmp;
    if (std::string e = write_temp(dir, name, "", content, &tmp); !e.empty()) return e;
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string e = os_error("cannot replace " + path);
        unlink(tmp.c_str());
        return e;
    }
    return {};
}

std::string OutputFile::open(const std::string& dir, const std::string& stem) {
    discard();
    dir_ = dir;
    stem_ = stem;
    int fd = -1;
    if (std::string e = make_temp(dir, stem, ".csv", &tmp_csv_, &fd); !e.empty()) return e;
    csv_ = fdopen(fd, "w");
    if (csv_ == nullptr) {
        const std::string e = os_error("cannot open " + tmp_csv_);
        ::close(fd);
        unlink(tmp_csv_.c_str());
        tmp_csv_.clear();
        return e;
    }
    return {};
}

std::string OutputFile::write(const std::string& text) {
    if (csv_ == nullptr) return "the data set's file is not open";
    if (std::fwrite(text.data(), 1, text.size(), csv_) != text.size())
        return os_error("write failed");
    return {};
}

std::string OutputFile::commit(const std::string& sidecar) {
    if (csv_ == nullptr) return "the data set's file is not open";
    std::string problem;
    if (std::fflush(csv_) != 0 || fsync(fileno(csv_)) != 0) problem = os_error("write failed");
    if (problem.empty()) set_ordinary_mode(fileno(csv_));
    std::fclose(csv_);
    csv_ = nullptr;

    std::string tmp_meta;
    if (problem.empty()) problem = write_temp(dir_, stem_, ".meta.json", sidecar, &tmp_meta);
    // The sidecar goes first: a data file never stands beside a description
    // of some other data.
    if (problem.empty() && std::rename(tmp_meta.c_str(), sidecar_path(dir_, stem_).c_str()) != 0) {
        problem = os_error("cannot replace " + sidecar_path(dir_, stem_));
    }
    if (problem.empty() && std::rename(tmp_csv_.c_str(), csv_path(dir_, stem_).c_str()) != 0) {
        problem = os_error("cannot replace " + csv_path(dir_, stem_));
    }
    if (!problem.empty()) {
        if (!tmp_meta.empty()) unlink(tmp_meta.c_str());
        unlink(tmp_csv_.c_str());
    }
    tmp_csv_.clear();
    return problem;
}

void OutputFile::discard() {
    if (csv_ != nullptr) {
        std::fclose(csv_);
        csv_ = nullptr;
    }
    if (!tmp_csv_.empty()) {
        unlink(tmp_csv_.c_str());
        tmp_csv_.clear();
    }
}

}  // namespace pelox::host::data
