// The pass-record file of the latent-variable start methods: one record per
// level (indicator numbers, factor numbers, loadings) on a host scratch file
// that lives for one call.
#include <cstring>

#include "core/host/host_bindings.h"
#include "pelox_codes.h"
#include "procstate.h"
#include "start/latent_levels.h"

using namespace pelox::core;

namespace pelox::start {

namespace latent {

namespace {

// A failed scratch service: the host names the status, and the step ends.
void check(int status) {
    if (status == 0) return;
    host_report_status(0, status);
    if (PROCSTATE* ps = current_procstate()) ps->rc = RC_DISK;
    host_stop_step(RC_DISK, 0);
}

}  // namespace

int64_t pass_record_offset(int32_t n, const int32_t* indicator_counts, const int32_t* factor_counts,
                           int32_t level) {
    int64_t offset = 0;
    for (int32_t v = 0; v < level; ++v)
        offset += 8 * static_cast<int64_t>(n) + 8 * static_cast<int64_t>(indicator_counts[v]) *
                                                    static_cast<int64_t>(factor_counts[v]);
    return offset;
}

PassFile::PassFile() {
    alignas(8) unsigned char block[kScratchBlockBytes] = {};
    const uint32_t flags = kScratchFlagWord;
    std::memcpy(block + kScratchFlagOffset, &flags, sizeof flags);
    check(host_open_scratch_file(&file_, block));
    try {
        seek(0);
    } catch (...) {
        host_close_scratch_file(file_, 1);
        file_ = nullptr;
        throw;
    }
}

PassFile::~PassFile() {
    // Reached with the file open only when a stop unwinds the call; the
    // step is ending already, so a failure here is not reported again.
    if (file_ != nullptr) host_close_scratch_file(file_, 1);
}

void PassFile::seek(int64_t offset) { check(host_seek_scratch_file(file_, offset)); }
void PassFile::write(const void* buffer, int64_t bytes) {
    check(host_write_scratch_file(file_, buffer, bytes));
}
void PassFile::read(void* buffer, int64_t bytes) {
    check(host_read_scratch_file(file_, buffer, bytes));
}

void PassFile::close() {
    SCRATCHFILE* f = file_;
    file_ = nullptr;
    if (f != nullptr) check(host_close_scratch_file(f, 1));
}

}  // namespace latent

}  // namespace pelox::start
