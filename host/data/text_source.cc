// A text in memory handed out in pieces, and a second pass over a source.
#include "host/data/text_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pelox::host::data {

size_t MemoryText::read(char* buf, size_t size) {
    const size_t n = read_at(next_, buf, std::min(size, piece_bytes_));
    next_ += n;
    return n;
}

size_t MemoryText::read_at(uint64_t offset, char* buf, size_t size) {
    if (offset >= text_.size()) return 0;
    const size_t n = std::min<size_t>(size, text_.size() - static_cast<size_t>(offset));
    std::memcpy(buf, text_.data() + offset, n);
    return n;
}

size_t SecondLook::read(char* buf, size_t size) {
    const size_t n = source_.read_at(next_, buf, size);
    next_ += n;
    return n;
}

uint64_t line_ends_in(std::string_view bytes) {
    // One look-up per line, which runs over the bytes between line ends
    // many at a time.
    uint64_t ends = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
        ++ends;
        p = static_cast<const char*>(nl) + 1;
    }
    return ends;
}

uint64_t count_line_ends(TextSource& source, uint64_t from, uint64_t to, size_t piece_bytes) {
    std::vector<char> piece(
        std::max<size_t>(std::min<uint64_t>(piece_bytes, to - std::min(from, to)), 1));
    uint64_t ends = 0;
    while (from < to) {
        const size_t got =
            source.read_at(from, piece.data(), std::min<uint64_t>(piece.size(), to - from));
        if (got == 0) break;
        ends += line_ends_in(std::string_view(piece.data(), got));
        from += got;
    }
    return ends;
}

}  // namespace pelox::host::data
