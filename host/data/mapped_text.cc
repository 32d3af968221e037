// A file mapped read-only into memory.
#include "host/data/mapped_text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelox::host::data {

MappedText::~MappedText() {
    if (data_ != nullptr) munmap(data_, size_);
}

bool MappedText::open(const std::string& path, bool* exists) {
    struct stat st;
    *exists = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!*exists) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        return false;
    }
    size_ = static_cast<size_t>(opened.st_size);
    if (size_ > 0) {
        // Populated at once: one pass of the kernel over the file's cached
        // pages costs less than a fault for each of them.
        void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p == MAP_FAILED) {
            size_ = 0;
            close(fd);
            return false;
        }
        data_ = p;
    }
    close(fd);
    return true;
}

}  // namespace pelox::host::data
