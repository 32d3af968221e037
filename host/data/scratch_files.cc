// Scratch files: private unlinked temporary files, and the host services
// that open, position, read, write and close them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/data/data_state.h"
#include "host/data/scratch_state.h"
#include "host/data/temp_files.h"
#include "host/message_numbers.h"
#include "host/step/host.h"

namespace pelox::host::data {

namespace {

// Positions are byte offsets that a double holds exactly.
constexpr double kLargestFarPosition = 9007199254740992.0;  // 2^53

// Reads errno, so it must be called straight after the system call that failed; another call in
// between could replace the number the text is made from.
std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

ScratchFile* open_scratch(ScratchState& st, std::string* error) {
    // A file without a name: nothing else can open it, and it vanishes with
    // its descriptor.
    const int fd = open_unnamed_temp_in_tmpdir(error);
    if (fd < 0) return nullptr;
    auto f = std::make_unique<ScratchFile>();
    f->fd = fd;
    // Taken before the move empties f. The pointer stays good while st.files grows, because the
    // vector moves its unique_ptrs and not the ScratchFile each one owns.
    ScratchFile* raw = f.get();
    st.files.push_back(std::move(f));
    return raw;
}

// Compares addresses and never looks into f, so a pointer that is not in the list is refused
// without being dereferenced.
bool is_scratch(const ScratchState& st, const ScratchFile* f) {
    if (f == nullptr) return false;
    for (const auto& p : st.files) {
        if (p.get() == f) return true;
    }
    return false;
}

std::string seek_scratch(ScratchFile* f, int64_t position) {
    if (position < 0) return "a negative position";
    // With size 100, a seek to 250 extends the file to 250 bytes, while a seek to 40 moves the
    // position alone. Without this test ftruncate would cut the file short on a seek backwards.
    if (position > f->size) {
        if (ftruncate(f->fd, static_cast<off_t>(position)) != 0)
            return os_error("cannot extend the file");
        // Changed only once ftruncate has succeeded, so a failed seek leaves size and position as
        // they were.
        f->size = position;
    }
    f->position = position;
    return {};
}

std::string read_scratch(ScratchFile* f, void* buffer, int64_t bytes) {
    if (bytes < 0) return "a negative byte count";
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    // pread may deliver fewer bytes than asked for, so the loop goes on from what is done. The
    // offset is passed in each call; f->position is the cursor, and the descriptor's own offset
    // plays no part.
    while (done < bytes) {
        const ssize_t n = pread(f->fd, out + done, static_cast<size_t>(bytes - done),
                                static_cast<off_t>(f->position + done));
        if (n < 0) {
            // A signal that came before any byte was moved is no failure; the same piece is asked
            // for again.
            if (errno == EINTR) continue;
            return os_error("read failed");
        }
        if (n == 0) break;
        done += n;
    }
    // Past what was written the file reads as zeros.
    if (done < bytes) std::memset(out + done, 0, static_cast<size_t>(bytes - done));
    // Moves by the full count, zeros included: with 10 bytes stored, a read of 16 from position 0
    // gives 10 bytes and 6 zeros and leaves position 16. The size stays 10, since reading does not
    // extend the file.
    f->position += bytes;
    return {};
}

std::string write_scratch(ScratchFile* f, const void* buffer, int64_t bytes) {
    if (bytes < 0) return "a negative byte count";
    const auto* in = static_cast<const char*>(buffer);
    int64_t done = 0;
    // A read may have left the position past the end of the file. Nothing needs filling first: a
    // pwrite there leaves a gap that reads as zeros.
    while (done < bytes) {
        const ssize_t n = pwrite(f->fd, in + done, static_cast<size_t>(bytes - done),
                                 static_cast<off_t>(f->position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error("write failed");
        }
        done += n;
    }
    // Reached only when the whole count is written, so a caller that repeats a failed write covers
    // the same range again.
    f->position += bytes;
    // Overwriting keeps the size: 20 bytes written at position 0 of a file of 100 leave it at 100.
    if (f->position > f->size) f->size = f->position;
    return {};
}

// Frees the ScratchFile, so f must not be used afterwards. A pointer that is not in the list is
// passed over silently.
void close_scratch(ScratchState& st, ScratchFile* f) {
    for (auto it = st.files.begin(); it != st.files.end(); ++it) {
        if (it->get() == f) {
            ::close(f->fd);
            // The erase makes the iterator invalid, so the loop must end here.
            st.files.erase(it);
            return;
        }
    }
}

// ScratchFile has no destructor that closes fd. Clearing the vector alone would leave the
// descriptors open, and with them the files that have no other name.
void close_scratch_files(ScratchState& st) {
    for (auto& f : st.files) ::close(f->fd);
    st.files.clear();
}

namespace {

Host& H() { return Host::current(); }

// Every failure is named in the log and kept as the last error text; the
// caller reports the status and decides whether the step stops.
int fail(const char* operation, const std::string& why) {
    set_last_error(H(), std::string("scratch file ") + operation + ": " + why);
    data_message(H(), msg::data::kScratchFailed, {operation, why});
    return hostdata::kScratchFailed;
}

// Services go through this look-up before they touch a handle, so null or a pointer the list does
// not hold ends as a "not open" failure.
ScratchFile* file_of(SCRATCHFILE* handle) {
    auto* f = reinterpret_cast<ScratchFile*>(handle);
    return is_scratch(*state(H()).scratch, f) ? f : nullptr;
}

int open_scratch_file(SCRATCHFILE** handle, void*) {
    if (handle == nullptr) return fail("open", "no place for the handle");
    *handle = nullptr;
    std::string error;
    ScratchFile* f =
        H().should_fail("scratch_open") ? nullptr : open_scratch(*state(H()).scratch, &error);
    // The text is still empty when should_fail skipped the opening, which is how an injected
    // failure is told from a real one.
    if (f == nullptr) return fail("open", error.empty() ? "injected failure" : error);
    *handle = reinterpret_cast<SCRATCHFILE*>(f);
    return hostdata::kOk;
}

// Takes a 0-based offset as it is: 0 is the first byte here, but is refused by
// seek_scratch_file_far, which counts from 1.
int seek_scratch_file(SCRATCHFILE* handle, int64_t position) {
    ScratchFile* f = file_of(handle);
    if (f == nullptr) return fail("seek", "not an open scratch file");
    if (std::string e = seek_scratch(f, position); !e.empty()) return fail("seek", e);
    return hostdata::kOk;
}

int seek_scratch_file_far(SCRATCHFILE* handle, double position) {
    ScratchFile* f = file_of(handle);
    if (f == nullptr) return fail("seek", "not an open scratch file");
    // Positions count from 1 and must be whole numbers a double holds exactly.
    if (!std::isfinite(position) || position < 1.0 || position > kLargestFarPosition ||
        position != std::floor(position)) {
        return fail("seek", "the position is not a whole number from 1 to 2^53");
    }
    if (H().should_fail("scratch_seek")) return fail("seek", "injected failure");
    // Position 1 becomes offset 0. The tests above must come first, because casting a NaN or a
    // double beyond the range of int64_t is undefined.
    if (std::string e = seek_scratch(f, static_cast<int64_t>(position) - 1); !e.empty())
        return fail("seek", e);
    return hostdata::kOk;
}

int read_scratch_file(SCRATCHFILE* handle, void* buffer, int64_t bytes) {
    ScratchFile* f = file_of(handle);
    if (f == nullptr) return fail("read", "not an open scratch file");
    // A null buffer is accepted for a count of 0, when nothing is moved. A negative count passes
    // this test and is refused by read_scratch.
    if (buffer == nullptr && bytes > 0) return fail("read", "no buffer");
    if (H().should_fail("scratch_read")) return fail("read", "injected failure");
    if (std::string e = read_scratch(f, buffer, bytes); !e.empty()) return fail("read", e);
    return hostdata::kOk;
}

int write_scratch_file(SCRATCHFILE* handle, const void* buffer, int64_t bytes) {
    ScratchFile* f = file_of(handle);
    if (f == nullptr) return fail("write", "not an open scratch file");
    if (buffer == nullptr && bytes > 0) return fail("write", "no buffer");
    if (H().should_fail("scratch_write")) return fail("write", "injected failure");
    if (std::string e = write_scratch(f, buffer, bytes); !e.empty()) return fail("write", e);
    return hostdata::kOk;
}

// The file has no name, so closing it also deletes it whatever the flag says.
int close_scratch_file(SCRATCHFILE* handle, int) {
    ScratchFile* f = file_of(handle);
    if (f == nullptr) return fail("close", "not an open scratch file");
    close_scratch(*state(H()).scratch, f);
    return hostdata::kOk;
}

}  // namespace

}  // namespace pelox::host::data

namespace pelox::host {

// Only the function pointers go into h. The functions find their files through Host::current(), so
// h must be the current host when one of them is called.
void install_scratch_services(Host& h) {
    using namespace hostsvc;
    h.install<OpenScratchFile>(&data::open_scratch_file);
    h.install<SeekScratchFile>(&data::seek_scratch_file);
    h.install<SeekScratchFileFar>(&data::seek_scratch_file_far);
    h.install<ReadScratchFile>(&data::read_scratch_file);
    h.install<WriteScratchFile>(&data::write_scratch_file);
    h.install<CloseScratchFile>(&data::close_scratch_file);
}

}  // namespace pelox::host
