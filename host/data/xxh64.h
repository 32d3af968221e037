// XXH64, a fast non-cryptographic 64-bit hash (Y. Collet, xxHash), as the
// system's libxxhash computes it, fed in pieces: the digest of a text
// written in many appends equals that of the whole text at once.  It tells
// two versions of a file apart; it is no defence against a file made on
// purpose to collide.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

struct XXH64_state_s;

namespace pelox::host::data {

class Xxh64 {
  public:
    explicit Xxh64(uint64_t seed = 0);
    void update(std::string_view bytes);
    // The digest of everything given so far (the state stays usable).
    uint64_t digest() const;

  private:
    struct Free {
        void operator()(XXH64_state_s* state) const;
    };
    std::unique_ptr<XXH64_state_s, Free> state_;
};

// The digest of a whole text.
uint64_t xxh64(std::string_view bytes, uint64_t seed = 0);

}  // namespace pelox::host::data
