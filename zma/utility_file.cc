// The utility file: the host scratch file that holds swapped-out matrices as
// their stored doubles, addressed by byte positions counted from 1.
#include <cstring>

#include "zma/zma_internal.h"

using namespace pelox::core;

namespace pelox::zma {

namespace {

constexpr int kParameterBlockBytes = 240;
constexpr int kParameterWordOffset = 80;
constexpr uint32_t kParameterWord = 0x84000008u;
// A positioning status with any of these bits set is a failure.
constexpr uint32_t kSeekFailureBits = 0x803FFFFFu;

// Reads the handle from the running step's state, whereas open and close act on the state passed
// to them; the handle is null before a successful open and after a close.
SCRATCHFILE* file() { return static_cast<SCRATCHFILE*>(zst().mem.utilfile); }

}  // namespace

int zma_file_open(ZMAPROC& z) {
    // The block starts as all zeros, so the one word copied in below is its only nonzero content.
    alignas(8) unsigned char block[kParameterBlockBytes] = {};
    std::memcpy(block + kParameterWordOffset, &kParameterWord, sizeof kParameterWord);
    SCRATCHFILE* handle = nullptr;
    const int status = host_open_scratch_file(&handle, block);
    // Only a negative status counts as a failed open; a positive one still stores the handle and
    // is returned as it came.
    z.mem.utilfile = status < 0 ? nullptr : handle;
    return status;
}

void zma_file_close(ZMAPROC& z) {
    host_close_scratch_file(static_cast<SCRATCHFILE*>(z.mem.utilfile), 1);
    z.mem.utilfile = nullptr;
}

int zma_file_seek(double position) { return host_seek_scratch_file_far(file(), position); }

int zma_file_read(void* buffer, int64_t bytes) {
    return host_read_scratch_file(file(), buffer, bytes);
}

int zma_file_write(const void* buffer, int64_t bytes) {
    return host_write_scratch_file(file(), buffer, bytes);
}

namespace {

// The unsigned cast lets the sign bit be tested, so a negative status fails, as does one with any
// of bits 0 to 21 set. Bits 22 to 30 are ignored: 0x00400000 passes, 0x00400001 fails.
bool seek_failed(int status) { return (static_cast<uint32_t>(status) & kSeekFailureBits) != 0; }

}  // namespace

int zma_disk_read(double position, double* buffer, int64_t count) {
    // An empty transfer succeeds without moving the file position.
    if (count <= 0) return 0;
    // The transfer starts wherever the seek left the file, so a failed seek skips it. The position
    // is in bytes but count is in doubles, hence the factor 8.
    if (seek_failed(zma_file_seek(position)) || zma_file_read(buffer, 8 * count) != 0) {
        zmaerr(kErrDisk);
        return 1;
    }
    return 0;
}

int zma_disk_write(double position, const double* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (seek_failed(zma_file_seek(position)) || zma_file_write(buffer, 8 * count) != 0) {
        zmaerr(kErrDisk);
        return 1;
    }
    return 0;
}

// Gives m a disk extent of at least size doubles and leaves the file positioned at its start. An
// extent already large enough is kept; otherwise one is swapped in from a free number or added at
// diskend.
int zmagetd(int m, int size) {
    ZMAPROC& z = zst();
    const bool verbose = z.comflow > 2 || z.memflow > 2 || z.map != 0;
    if (z.memflow > 2)
        host_log_printf("zmagetd: %d %s, size=%ld.", m, zma_name(m), static_cast<long>(size));
    // A suballocated matrix has no extent of its own; its memnext holds the parent, whose extent
    // is used instead.
    if (z.table[m].lock == kLockSuballocated) {
        m = z.table[m].memnext;
        if (verbose) host_log_printf("zmagetd: parent=%i lock=%c.", m, z.table[m].lock);
    }
    ZMAMAT& a = z.table[m];
    if (a.diskspace < size) {
        // Reuse a free number's extent: the best fit, else park ours with the
        // number holding the smallest one so that it stays available.
        int best = 0;
        int smallest = 0;
        for (int k = z.mem.matmax; k >= 1; --k) {
            const ZMAMAT& f = z.table[k];
            if (f.type != kTypeNone || k == m) continue;
            if (f.diskspace >= size && (best == 0 || f.diskspace < z.table[best].diskspace)) {
                best = k;
                // An exact fit cannot be beaten. Stopping early may leave smallest incomplete, but
                // it is consulted only when best is 0.
                if (f.diskspace == size) break;
            }
            if (smallest == 0 || f.diskspace < z.table[smallest].diskspace) smallest = k;
        }
        int partner = 0;
        if (best != 0) {
            partner = best;
            if (verbose) {
                host_log_printf("zmagetd: need = %ld, swap our %ld for %ld.",
                                static_cast<long>(size), static_cast<long>(a.diskspace),
                                static_cast<long>(z.table[best].diskspace));
            }
        } else if (a.diskspace > 0 && smallest != 0) {
            partner = smallest;
            if (verbose) {
                host_log_printf("zmagetd: need = %ld, stash our %ld in %ld.",
                                static_cast<long>(size), static_cast<long>(a.diskspace),
                                static_cast<long>(smallest));
            }
        }
        if (partner != 0) {
            ZMAMAT& p = z.table[partner];
            // Position and size move together, so each extent keeps exactly one owner.
            std::swap(a.diskindex, p.diskindex);
            std::swap(a.diskspace, p.diskspace);
        }
    }
    zma_note_disk_use();
    // Still true after a stash, because no free extent was large enough. Needing 200 with 50 of
    // our own and a free number holding 0, the swap leaves 0 here and nothing is abandoned.
    if (a.diskspace < size) {
        if (a.diskspace > 0) {
            if (verbose)
                host_log_printf("zmagetd: %ld disk elements were abandoned.",
                                static_cast<long>(a.diskspace));
            if (z.memuse != 0) z.abandoned += a.diskspace;
        }
        if (verbose) host_log_printf("zmagetd: need = %ld, extend.", static_cast<long>(size));
        a.diskspace = size;
        // Take the old end before advancing it: with diskend 1 and size 10, the extent starts at
        // byte 1 and diskend becomes 81.
        a.diskindex = z.mem.diskend;
        z.mem.diskend += 8.0 * size;
        if (zma_file_seek(z.mem.diskend) != 0) zmaerr(kErrDisk);
    }
    // Children carry the root's extent, so they are refreshed once it is final.
    zma_update_children(m);
    if (a.diskindex == 0.0) return 0;  // an empty matrix that never had an extent
    if (seek_failed(zma_file_seek(a.diskindex))) {
        zmaerr(kErrDisk);
        return 1;
    }
    return 0;
}

}  // namespace pelox::zma
