// The standard descriptors held open on /dev/null when a process starts
// without them.
#include "host/step/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelox::host {

namespace {

bool g_closed[3] = {};

}  // namespace

std::string hold_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        g_closed[fd] = true;
        // The lowest free number is this one, the ones below it being open.
        const int held = open("/dev/null", O_RDONLY);
        if (held < 0) return std::strerror(errno);
        if (held != fd) {
            const int moved = dup2(held, fd);
            const int error = errno;
            close(held);
            if (moved < 0) return std::strerror(error);
        }
    }
    return {};
}

bool standard_stream_was_closed(int fd) { return fd >= 0 && fd <= 2 && g_closed[fd]; }

}  // namespace pelox::host
