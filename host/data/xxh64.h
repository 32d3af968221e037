// XXH64, a fast non-cryptographic 64-bit hash (Y. Collet, xxHash, 2012-2019;
// the algorithm as its specification "xxhash_spec.md" gives it), fed in
// pieces: the digest of a text written in many appends equals that of the
// whole text at once.  It tells two versions of a file apart; it is no
// defence against a file made on purpose to collide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelox::host::data {

class Xxh64 {
  public:
    explicit Xxh64(uint64_t seed = 0);
    void update(std::string_view bytes);
    // The digest of everything given so far (the state stays usable).
    uint64_t digest() const;

  private:
    static constexpr size_t kStripe = 32;
    std::array<uint64_t, 4> acc_;
    std::array<unsigned char, kStripe> buffer_{};
    size_t buffered_ = 0;
    uint64_t total_ = 0;
    uint64_t seed_;
};

// The digest of a whole text.
uint64_t xxh64(std::string_view bytes, uint64_t seed = 0);

}  // namespace pelox::host::data
