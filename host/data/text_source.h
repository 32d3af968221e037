// Where a reader of a data-set file gets its bytes: in order, a piece at a
// time, into the reader's own buffer, so that no file need be held whole;
// and again from any place already read, for a second look at earlier text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace pelox::host::data {

// A place in a text: its offset and the number of the line there.
struct TextPlace {
    uint64_t offset = 0;
    int line = 1;
};

class TextSource {
  public:
    virtual ~TextSource() = default;
    // Up to `size` of the next bytes into buf; 0 at the end of the text (or
    // when it cannot be read further, which the source's owner reports).
    virtual size_t read(char* buf, size_t size) = 0;
    // Up to `size` bytes from `offset` into buf, without moving where read
    // goes on: for a second look at the text, or for threads that read parts
    // of it at once (it may be called from several threads).  0 past the end.
    virtual size_t read_at(uint64_t offset, char* buf, size_t size) = 0;
    // The size the whole text is expected to have (for sizing what is read
    // into; the text may turn out shorter or longer).
    virtual uint64_t expected_size() const = 0;
    // Whether every byte must pass through read, in order (a digest of the
    // whole is being formed), even where the reader has all it needs by
    // read_at.
    virtual bool needs_every_byte() const { return false; }
};

// A text in memory handed out in pieces of at most `piece_bytes` (at least
// 1): the form of a file for the tests, which read it in pieces small
// enough to cut every record.
class MemoryText final : public TextSource {
  public:
    explicit MemoryText(std::string_view text, size_t piece_bytes = SIZE_MAX)
        : text_(text), piece_bytes_(piece_bytes == 0 ? 1 : piece_bytes) {}
    size_t read(char* buf, size_t size) override;
    size_t read_at(uint64_t offset, char* buf, size_t size) override;
    uint64_t expected_size() const override { return text_.size(); }

  private:
    std::string_view text_;
    size_t piece_bytes_;
    size_t next_ = 0;
};

// A second pass over a source from its byte `from` on, by read_at, leaving
// the source's own place alone.
class SecondLook final : public TextSource {
  public:
    explicit SecondLook(TextSource& source, uint64_t from = 0) : source_(source), next_(from) {}
    size_t read(char* buf, size_t size) override;
    size_t read_at(uint64_t offset, char* buf, size_t size) override {
        return source_.read_at(offset, buf, size);
    }
    uint64_t expected_size() const override { return source_.expected_size(); }

  private:
    TextSource& source_;
    uint64_t next_;
};

// The lines of a stretch of text.
struct LineCount {
    uint64_t ends = 0;  // its line ends ('\n')
    uint64_t end = 0;   // where it ends: for a source, `to` or the text's end before it
    bool open = false;  // it is not empty and its last byte is no line end
    // The records it may hold: one per line end, and one for a last line
    // without one.
    uint64_t lines() const { return ends + (open ? 1 : 0); }
};
LineCount count_lines(std::string_view bytes);
// The lines in the bytes from `from` to `to` of a source, read by read_at
// through `piece`.
LineCount count_lines(TextSource& source, uint64_t from, uint64_t to, std::span<char> piece);
// Their line ends alone, read in pieces of `piece_bytes`.
uint64_t count_line_ends(TextSource& source, uint64_t from, uint64_t to, size_t piece_bytes);

// The text from `at` through its next line end (or to its end where none
// follows), read by read_at in pieces of `piece_bytes`.
std::vector<char> read_line_at(TextSource& source, uint64_t at, size_t piece_bytes);

}  // namespace pelox::host::data
