// Whether a shared library could not be loaded for want of address space:
// the program and the procedure module both load libraries at run time,
// and a memory limit (as `ulimit -v` sets it) refuses the loader's mappings
// with no more than "failed to map segment from shared object".
#pragma once

#include <elf.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace pelox {

// The bytes of address space the loader maps for the library file `path`:
// from the lowest to the highest address of its loadable segments, in
// whole pages.  The file's size when its program headers cannot be read as
// those of a 64-bit library; 0 when not even that can be had.
inline size_t library_mapped_span(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || st.st_size <= 0) return 0;
    const auto file_size = static_cast<size_t>(st.st_size);
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return file_size;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!in.seekg(static_cast<std::streamoff>(header.e_phoff)) ||
        !in.read(reinterpret_cast<char*>(segments.data()),
                 static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr))))
        return file_size;
    const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t low = UINT64_MAX, high = 0;
    for (const Elf64_Phdr& s : segments) {
        if (s.p_type != PT_LOAD) continue;
        low = std::min(low, s.p_vaddr / page * page);
        high = std::max(high, (s.p_vaddr + s.p_memsz + page - 1) / page * page);
    }
    return high > low ? static_cast<size_t>(high - low) : file_size;
}

// Whether a load of the library file `path` that failed for the loader's
// `reason` failed for want of memory: the reason is ENOMEM's text, or a
// reservation of the address space the file's segments span is refused
// for want of memory.  The reservation is never touched: it counts against
// the limit as the loader's mappings do, and costs no memory.
inline bool library_lacked_address_space(const std::string& path, const std::string& reason) {
    if (reason.find(std::strerror(ENOMEM)) != std::string::npos) return true;
    const size_t span = library_mapped_span(path);
    if (span == 0) return false;
    void* room = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return errno == ENOMEM;
    munmap(room, span);
    return false;
}

}  // namespace pelox
