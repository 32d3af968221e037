// Loaded into pelox by a test (LD_PRELOAD): cuts the file that
// PELOX_TEST_SHRINK names to 1000 bytes, as another program rewriting it in
// place does, at one moment of its reading.  By default that is right after
// pelox first reads or maps it.  Where PELOX_TEST_SHRINK_REREAD gives a
// byte's offset, it is once pread has given that byte a second time (the
// threads that read a large file count the lines of their regions, then read
// them again for the cells), or read has given it once (the one pass, on a
// machine of one processor).  PELOX_TEST_SHRINK_NOTE, if set, names a file
// that gets the call after which the file was cut: "read", "pread" or "mmap".
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<bool> g_done{false};
std::atomic<int> g_preads_of_byte{0};

// Whether fd is open on the file to be cut.
bool is_target(int fd) {
    const char* target = getenv("PELOX_TEST_SHRINK");
    if (target == nullptr || fd < 0) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char opened[PATH_MAX];
    const ssize_t n = readlink(link, opened, sizeof opened - 1);
    if (n <= 0) return false;
    opened[n] = '\0';
    char wanted[PATH_MAX];
    return realpath(target, wanted) != nullptr && std::strcmp(opened, wanted) == 0;
}

// The byte whose second look cuts the file; -1 when the first read does.
long long reread_byte() {
    const char* at = getenv("PELOX_TEST_SHRINK_REREAD");
    return at != nullptr ? std::atoll(at) : -1;
}

bool holds(off_t offset, ssize_t got, long long byte) {
    return offset <= byte && byte < offset + got;
}

void cut(const char* how) {
    if (g_done.exchange(true)) return;
    truncate(getenv("PELOX_TEST_SHRINK"), 1000);
    if (const char* note = getenv("PELOX_TEST_SHRINK_NOTE")) {
        if (FILE* f = std::fopen(note, "w")) {
            std::fputs(how, f);
            std::fclose(f);
        }
    }
}

void after_pread(int fd, ssize_t got, off_t offset) {
    const long long byte = reread_byte();
    if (got <= 0 || g_done || byte < 0 || !holds(offset, got, byte) || !is_target(fd)) return;
    if (g_preads_of_byte.fetch_add(1) + 1 == 2) cut("pread");
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    const ssize_t got = real(fd, buf, count);
    if (got <= 0 || g_done || !is_target(fd)) return got;
    const long long byte = reread_byte();
    if (byte < 0 || holds(lseek(fd, 0, SEEK_CUR) - got, got, byte)) cut("read");
    return got;
}

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    using Pread = ssize_t (*)(int, void*, size_t, off_t);
    static const Pread real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    const ssize_t got = real(fd, buf, count, offset);
    after_pread(fd, got, offset);
    return got;
}

// The same call under its large-file name (one function on a 64-bit system).
extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset)
    __attribute__((alias("pread")));

extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    using Map = void* (*)(void*, size_t, int, int, int, off_t);
    static const Map real = reinterpret_cast<Map>(dlsym(RTLD_NEXT, "mmap"));
    void* p = real(addr, length, prot, flags, fd, offset);
    if (p != MAP_FAILED && !g_done && reread_byte() < 0 && is_target(fd)) cut("mmap");
    return p;
}
