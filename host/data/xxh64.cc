// XXH64: 32-byte stripes into four accumulators, then the tail and the
// final avalanche.
#include "host/data/xxh64.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pelox::host::data {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

static_assert(std::endian::native == std::endian::little, "words are read little-endian");

uint64_t read64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t round(uint64_t acc, uint64_t input) {
    acc += input * kPrime2;
    acc = std::rotl(acc, 31);
    return acc * kPrime1;
}

uint64_t merge_round(uint64_t acc, uint64_t value) {
    acc ^= round(0, value);
    return acc * kPrime1 + kPrime4;
}

void consume_stripe(std::array<uint64_t, 4>& acc, const unsigned char* p) {
    for (size_t k = 0; k < acc.size(); ++k) acc[k] = round(acc[k], read64(p + 8 * k));
}

}  // namespace

Xxh64::Xxh64(uint64_t seed)
    : acc_{seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1}, seed_(seed) {}

void Xxh64::update(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    total_ += n;
    if (buffered_ > 0) {
        const size_t take = std::min(n, kStripe - buffered_);
        std::memcpy(buffer_.data() + buffered_, p, take);
        buffered_ += take;
        p += take;
        n -= take;
        if (buffered_ < kStripe) return;
        consume_stripe(acc_, buffer_.data());
        buffered_ = 0;
    }
    for (; n >= kStripe; p += kStripe, n -= kStripe) consume_stripe(acc_, p);
    std::memcpy(buffer_.data(), p, n);
    buffered_ = n;
}

uint64_t Xxh64::digest() const {
    uint64_t h = 0;
    if (total_ >= kStripe) {
        h = std::rotl(acc_[0], 1) + std::rotl(acc_[1], 7) + std::rotl(acc_[2], 12) +
            std::rotl(acc_[3], 18);
        for (uint64_t a : acc_) h = merge_round(h, a);
    } else {
        h = seed_ + kPrime5;
    }
    h += total_;
    const unsigned char* p = buffer_.data();
    size_t n = buffered_;
    for (; n >= 8; p += 8, n -= 8) {
        h ^= round(0, read64(p));
        h = std::rotl(h, 27) * kPrime1 + kPrime4;
    }
    if (n >= 4) {
        h ^= static_cast<uint64_t>(read32(p)) * kPrime1;
        h = std::rotl(h, 23) * kPrime2 + kPrime3;
        p += 4;
        n -= 4;
    }
    for (; n > 0; ++p, --n) {
        h ^= *p * kPrime5;
        h = std::rotl(h, 11) * kPrime1;
    }
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

uint64_t xxh64(std::string_view bytes, uint64_t seed) {
    Xxh64 h(seed);
    h.update(bytes);
    return h.digest();
}

}  // namespace pelox::host::data
