// Loaded into pelox by a test (LD_PRELOAD): right after pelox first reads
// or maps the file that PELOX_TEST_SHRINK names, the file is cut to 1000
// bytes, as another program rewriting it in place does at that moment.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool g_done = false;

void shrink_if_named(int fd) {
    if (g_done || fd < 0) return;
    const char* target = getenv("PELOX_TEST_SHRINK");
    if (target == nullptr) return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char opened[PATH_MAX];
    const ssize_t n = readlink(link, opened, sizeof opened - 1);
    if (n <= 0) return;
    opened[n] = '\0';
    char wanted[PATH_MAX];
    if (realpath(target, wanted) == nullptr || std::strcmp(opened, wanted) != 0) return;
    g_done = true;
    truncate(wanted, 1000);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    const ssize_t got = real(fd, buf, count);
    if (got > 0) shrink_if_named(fd);
    return got;
}

extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    using Map = void* (*)(void*, size_t, int, int, int, off_t);
    static const Map real = reinterpret_cast<Map>(dlsym(RTLD_NEXT, "mmap"));
    void* p = real(addr, length, prot, flags, fd, offset);
    if (p != MAP_FAILED) shrink_if_named(fd);
    return p;
}
