// The run's outputs against its data-set files.
#include "host/data/own_outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "host/data/write_target.h"

namespace pelox::host::data {

namespace {

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> regular_id(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// The regular file at the end of `path`'s links (or behind the descriptor
// it names), where one stands, as it is now.
std::optional<FileId> file_id(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return regular_id(st);
}

// The file at the end of `path`'s links held open (a path-only descriptor,
// which reads nothing and waits for nothing) while it is compared: a file
// held cannot be removed and its number given to another file meanwhile,
// so that a match is one file, not a stranger that inherited the number of
// a file gone.  A file that cannot be held (no descriptor left) is asked
// by name, as it is now.
class HeldFile {
  public:
    explicit HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_PATH | O_CLOEXEC)) {
        struct stat st;
        if (fd_ >= 0 ? fstat(fd_, &st) == 0 : stat(path.c_str(), &st) == 0) id_ = regular_id(st);
    }
    ~HeldFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    const std::optional<FileId>& id() const { return id_; }

  private:
    int fd_;
    std::optional<FileId> id_;
};

struct Output {
    int fd = -1;       // the descriptor a stream or the log is written through; -1 for a path
    std::string path;  // a report's path, as given
    std::string what;
    std::string advice;
    bool log = false;  // whether the run's log is written there
    bool silenced = false;
};

// A data-set file a step touched, by its place alone: what file stands
// there is asked again whenever it is compared (another run may have
// renamed its own file over it since, and the old one's number may be a
// new file's).
struct DataSetFile {
    std::string file;  // as the step names it
    std::filesystem::path place;
    DataSetUse use;
};

std::mutex g_mutex;
std::vector<Output> g_outputs;
std::vector<DataSetFile> g_data_set_files;

// The file an open descriptor of this process is, by the name the system
// gives it; the descriptor's own name where it gives none.
std::string descriptor_file(int fd) {
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::read_symlink(own, ec);
    return ec ? own : p.string();
}

// The name of the output's file, where the data-set file with `place` and
// `id` is that file; empty where it is not.
std::string reached_output(const Output& o, const std::filesystem::path& place,
                           const std::optional<FileId>& id) {
    if (o.fd >= 0) {
        struct stat st;
        if (!id || fstat(o.fd, &st) != 0 || regular_id(st) != id) return {};
        return descriptor_file(o.fd);
    }
    const std::filesystem::path at = written_place(o.path);
    if (at == place || (id && file_id(o.path) == id)) return at.string();
    return {};
}

// Sends all that is still to be written through the descriptor of `o`
// (and of every other output on the same file) to /dev/null: its file is
// the data of a data set a step reads, and each line more would change
// that data.  What stdio holds for it goes there too.  Where the log was
// written there, `problem` is said on standard output, if that goes
// elsewhere: the log no longer shows it.
void silence(const std::optional<FileId>& id, const std::string& problem) {
    bool log = false;
    for (Output& o : g_outputs) {
        struct stat st;
        if (o.fd < 0 || o.silenced || fstat(o.fd, &st) != 0 || regular_id(st) != id) continue;
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) continue;
        const bool moved = dup2(null, o.fd) >= 0;
        ::close(null);
        if (!moved) continue;
        o.silenced = true;
        log = log || o.log;
    }
    if (!log) return;
    for (const Output& o : g_outputs) {
        if (o.fd == STDOUT_FILENO && o.silenced) return;
    }
    std::fprintf(stdout, "pelox: %s\n", problem.c_str());
    std::fflush(stdout);
}

}  // namespace

void note_output_stream(int fd, std::string what, std::string advice, bool log) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_outputs.push_back({fd, {}, std::move(what), std::move(advice), log});
}

void note_output_file(const std::string& path, std::string what, std::string advice) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_outputs.push_back({-1, path, std::move(what), std::move(advice)});
}

std::string data_set_file_meets_output(const std::string& file, const struct stat* opened,
                                       DataSetUse use) {
    const std::filesystem::path place = written_place(file);
    // A file read is compared as the reader holds it open; one to be
    // written, held here while it is compared.
    std::optional<HeldFile> held;
    if (opened == nullptr) held.emplace(file);
    const std::optional<FileId> id = opened != nullptr ? regular_id(*opened) : held->id();
    std::lock_guard<std::mutex> guard(g_mutex);
    // A file read is the data whatever comes of the step: no report goes
    // over it.  A file to be written is one only where the write may go on.
    auto remember = [&] {
        const bool known =
            std::any_of(g_data_set_files.begin(), g_data_set_files.end(),
                        [&](const DataSetFile& d) { return d.place == place && d.use == use; });
        if (!known) g_data_set_files.push_back({file, place, use});
    };
    if (use == DataSetUse::kRead) remember();
    for (const Output& o : g_outputs) {
        const std::string reached = reached_output(o, place, id);
        if (reached.empty()) continue;
        std::string target;
        std::string problem;
        const bool linked = linked_file(file, &target, &problem) && target != file;
        problem = file + (linked ? " (a link to " + target + ")" : "") + " is the file " + reached +
                  " that " + o.what + " is written to; " + o.advice;
        if (use == DataSetUse::kRead && o.fd >= 0) silence(id, problem);
        return problem;
    }
    if (use == DataSetUse::kWritten) remember();
    return {};
}

std::string report_over_data_set_file(const std::string& path) {
    const std::filesystem::path place = written_place(path);
    const HeldFile report(path);
    const std::optional<FileId>& id = report.id();
    std::lock_guard<std::mutex> guard(g_mutex);
    for (const DataSetFile& d : g_data_set_files) {
        // By another name: the file that stands at the data set's place now
        // is the report's, held.
        const bool same_place = d.place == place;
        if (!same_place && !(id && file_id(d.place.string()) == id)) continue;
        return "it is the data-set file " + d.file + (same_place ? "" : " by another name") +
               ", which this run " + (d.use == DataSetUse::kRead ? "reads" : "writes") +
               "; give the report a file of its own";
    }
    return {};
}

}  // namespace pelox::host::data
