// XXH64 through the system's libxxhash: the streaming state held by RAII.
#include "host/data/xxh64.h"

#include <xxhash.h>

#include <new>

namespace pelox::host::data {

void Xxh64::Free::operator()(XXH64_state_s* state) const { XXH64_freeState(state); }

Xxh64::Xxh64(uint64_t seed) : state_(XXH64_createState()) {
    if (state_ == nullptr) throw std::bad_alloc();
    XXH64_reset(state_.get(), seed);
}

void Xxh64::update(std::string_view bytes) {
    XXH64_update(state_.get(), bytes.data(), bytes.size());
}

uint64_t Xxh64::digest() const { return XXH64_digest(state_.get()); }

uint64_t xxh64(std::string_view bytes, uint64_t seed) {
    return XXH64(bytes.data(), bytes.size(), seed);
}

}  // namespace pelox::host::data
