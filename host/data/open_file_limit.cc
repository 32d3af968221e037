// The advice for a limit of open files met.
#include "host/data/open_file_limit.h"

#include <cerrno>
#include <cstring>

namespace pelox::host::data {

std::string open_file_limit_advice(int err) {
    if (err == EMFILE)
        return "; the run has as many files open as its limit allows: raise the limit of open "
               "files (ulimit -n)";
    if (err == ENFILE)
        return "; the system has as many files open as it allows: end other programs, or raise "
               "the system's limit of open files";
    return {};
}

int open_file_limit_in(const std::string& reason) {
    for (const int err : {EMFILE, ENFILE})
        if (reason.find(std::strerror(err)) != std::string::npos) return err;
    return 0;
}

}  // namespace pelox::host::data
