// A text in memory handed out in pieces, a second pass over a source, and
// the lines of a text.
#include "host/data/text_source.h"

#include <algorithm>
#include <cstring>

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

LineCount count_lines(std::string_view bytes) {
    LineCount c;
    // One look-up per line, which runs over the bytes between line ends
    // many at a time.
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
        ++c.ends;
        p = static_cast<const char*>(nl) + 1;
    }
    c.end = bytes.size();
    c.open = !bytes.empty() && bytes.back() != '\n';
    return c;
}

LineCount count_lines(TextSource& source, uint64_t from, uint64_t to, std::span<char> piece) {
    LineCount c;
    c.end = from;
    while (c.end < to) {
        const size_t got =
            source.read_at(c.end, piece.data(), std::min<uint64_t>(piece.size(), to - c.end));
        if (got == 0) break;
        const LineCount in_piece = count_lines(std::string_view(piece.data(), got));
        c.ends += in_piece.ends;
        c.open = in_piece.open;
        c.end += got;
    }
    return c;
}

uint64_t count_line_ends(TextSource& source, uint64_t from, uint64_t to, size_t piece_bytes) {
    std::vector<char> piece(
        std::max<size_t>(std::min<uint64_t>(piece_bytes, to - std::min(from, to)), 1));
    return count_lines(source, from, to, piece).ends;
}

std::vector<char> read_line_at(TextSource& source, uint64_t at, size_t piece_bytes) {
    piece_bytes = std::max<size_t>(piece_bytes, 1);
    std::vector<char> line;
    for (;;) {
        const size_t held = line.size();
        line.resize(held + piece_bytes);
        const size_t got = source.read_at(at + held, line.data() + held, piece_bytes);
        line.resize(held + got);
        // Only the bytes just read: the ones before hold no line end.
        if (const void* nl = std::memchr(line.data() + held, '\n', got)) {
            line.resize(static_cast<size_t>(static_cast<const char*>(nl) - line.data()) + 1);
            return line;
        }
        if (got == 0) return line;
    }
}

}  // namespace pelox::host::data
