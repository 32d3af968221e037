// A data-set file read in pieces, not mapped: a file truncated or rewritten
// while it is read (another program writing it in place) is then found and
// said, where a mapping would end the process with SIGBUS at the first page
// that is gone; and no file is held whole in memory.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/data/text_source.h"

namespace pelox::host::data {

// What opening or reading a file came to.
enum class FileOutcome {
    kRead,        // open (for open), or read unchanged from its opening (for finish)
    kMissing,     // nothing there
    kNotRegular,  // no regular file (a directory, a named pipe, a device): never opened,
                  // as a pipe would wait for a writer
    kUnreadable,  // it could not be opened or read
    kChanged,     // its size or time of change differ after the reads from before them
};

// A regular file as a text source: read in order, in the pieces the reader
// asks for, and read again where the reader looks back.
class FileReader final : public TextSource {
  public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens the regular file at path (a link is followed): kRead when it is
    // open for reading.
    FileOutcome open(const std::string& path);
    // The next bytes.  The file's size at its opening bounds the reads: one
    // byte more ends them, and marks a file that grew meanwhile.
    size_t read(char* buf, size_t size) override;
    size_t read_at(uint64_t offset, char* buf, size_t size) override;
    uint64_t expected_size() const override { return size_; }
    // After the reads: whether they all succeeded, and the file kept the
    // size and times it had when opened (a write changes them) and, where
    // read went to its end, held exactly that many bytes.  A file renamed
    // over this one after its opening does not change what is read from it.
    FileOutcome finish();
    // Why open or finish failed, for messages: what the path is instead of a
    // regular file ("a directory", …) after kNotRegular, the system's reason
    // ("Permission denied") after kUnreadable; empty otherwise.
    const std::string& problem() const { return problem_; }
    // The file as opened (after kRead): what is read, whatever is renamed
    // over its name afterwards.
    const struct stat& opened() const { return before_; }

  private:
    FileOutcome unreadable(int error);

    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t done_ = 0;               // bytes given by read
    bool at_end_ = false;             // read has met the end (or the byte past the size)
    std::atomic<int> read_error_{0};  // the first failed read's errno (read_at may be
                                      // called from several threads)
    struct stat before_ {};
    std::string problem_;
};

// A small file (a sidecar) read whole through FileReader, and held open
// after its read until close() (or the end of the object): while it is
// held, what opened() says is that file, which cannot be removed and its
// number given to another file meanwhile.
class FileText {
  public:
    FileOutcome open(const std::string& path);
    std::string_view text() const { return text_; }
    const std::string& problem() const { return problem_; }
    // The file as opened (after kRead).
    const struct stat& opened() const { return opened_; }
    // Lets go of the file; the text stays.
    void close() { file_.reset(); }

  private:
    std::unique_ptr<FileReader> file_;
    std::string text_;
    std::string problem_;
    struct stat opened_ {};
};

}  // namespace pelox::host::data
