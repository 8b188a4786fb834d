// keyedHash: SipHash-2-4 of a byte string under a 128-bit key (Aumasson and Bernstein's
// published function; the test compares it with their reference vectors).
//
// The store hashes the names and client keys that local users choose: with a hash anybody can
// compute, a user can build names that all land in one stripe or one run of a table's slots
// and slow every lock of a chosen name (or hold its stripe meanwhile). Each store draws its own
// key when it is made (ShmSegment keeps it in the segment's header), so that nobody who cannot
// read the segment can aim names. OpenSSL's SipHash goes through a MAC context allocated per
// call, too slow for a lock's path; no other installed library has a keyed hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace latchd {

struct HashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

namespace detail {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
};

}  // namespace detail

// SipHash-2-4 of `data` under `key` (little-endian words, as the reference).
inline uint64_t keyedHash(const HashKey& key, std::string_view data) {
  detail::SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
                     key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t size = data.size();
  const std::size_t whole = size & ~std::size_t{7};
  for (std::size_t at = 0; at < whole; at += 8) {
    uint64_t m;
    std::memcpy(&m, in + at, 8);
    s.absorb(m);
  }
  uint64_t last = static_cast<uint64_t>(size) << 56;
  for (std::size_t at = whole; at < size; ++at)
    last |= static_cast<uint64_t>(in[at]) << (8 * (at - whole));
  s.absorb(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace latchd
