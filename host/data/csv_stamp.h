// The stamp that ties a sidecar to its CSV file: the file's size and digest,
// recorded in the sidecar when the pair is written and compared when it is
// read.  A CSV file and a sidecar from two different writes (a run killed
// between the two renames of the pair) then show as such instead of being
// read as one data set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/data/text_source.h"
#include "host/data/xxh64.h"

namespace pelox::host::data {

struct CsvStamp {
    uint64_t bytes = 0;
    uint64_t digest = 0;  // XXH64, seed 0
    bool operator==(const CsvStamp&) const = default;
};

// The stamp of a whole CSV text.
CsvStamp csv_stamp(std::string_view csv);

// The stamp of a CSV text written in pieces.
class CsvStampBuilder {
  public:
    void add(std::string_view piece) {
        hash_.update(piece);
        bytes_ += piece.size();
    }
    CsvStamp stamp() const { return {bytes_, hash_.digest()}; }

  private:
    Xxh64 hash_;
    uint64_t bytes_ = 0;
};

// A text source that stamps the bytes it passes on in order: the stamp of
// a file read through it to its end.
class StampedText final : public TextSource {
  public:
    explicit StampedText(TextSource& source) : source_(source) {}
    size_t read(char* buf, size_t size) override {
        const size_t got = source_.read(buf, size);
        stamp_.add(std::string_view(buf, got));
        return got;
    }
    size_t read_at(uint64_t offset, char* buf, size_t size) override {
        return source_.read_at(offset, buf, size);
    }
    uint64_t expected_size() const override { return source_.expected_size(); }
    bool needs_every_byte() const override { return true; }
    CsvStamp stamp() const { return stamp_.stamp(); }

  private:
    TextSource& source_;
    CsvStampBuilder stamp_;
};

// The digest as the sidecar holds it: 16 lower-case hexadecimal digits.
std::string digest_text(uint64_t digest);
// Reads that form back; false for anything else.
bool parse_digest_text(std::string_view text, uint64_t* digest);

}  // namespace pelox::host::data
