// The standard descriptors held open on /dev/null when a process starts
// without them.
#include "host/step/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelox::host {

std::string hold_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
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

}  // namespace pelox::host
