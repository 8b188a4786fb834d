#include "utils/Crc32.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define XIB_CRC32_FOLDING 1
#endif

namespace Xib {
namespace Util {

namespace {

// zlib's checksum over any length: crc32_z takes a size_t, the pieces stay under its limits.
std::uint32_t crc32Zlib(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

#ifdef XIB_CRC32_FOLDING

// Folding by carry-less multiplication: the running 512 bits are multiplied forward over the
// next 64 bytes and added to them, then folded down to 128 bits, to 64 and to 32, where a
// Barrett reduction gives the remainder. In the reflected bit order of this CRC the constants
// are x^n mod P bit-reversed and shifted left by one (33 bits at most):
//   kFold4 = x^(4*128+32), x^(4*128-32): one step over 64 bytes;
//   kFold1 = x^(128+32), x^(128-32): one step over 16 bytes, and 128 to 64 bits;
//   kFold32 = x^64: 64 to 32 bits;
//   kBarrett = P (0x1DB710641 reversed) and mu = x^64 div P (reversed, 0x1F7011641).
const std::uint64_t kFold4Low = 0x154442bd4;
const std::uint64_t kFold4High = 0x1c6e41596;
const std::uint64_t kFold1Low = 0x1751997d0;
const std::uint64_t kFold1High = 0xccaa009e;
const std::uint64_t kFold32 = 0x163cd6124;
const std::uint64_t kPolynomial = 0x1db710641;
const std::uint64_t kMu = 0x1f7011641;

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i value, __m128i constants,
                                                           __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(value, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(value, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `size` is at least 64; returns the checksum of the multiple of 16 bytes it folded and sets
// `done` to their count.
__attribute__((target("pclmul,sse2"))) std::uint32_t crc32Folded(std::uint32_t crc,
                                                                 const unsigned char* data,
                                                                 std::size_t size,
                                                                 std::size_t& done) {
  const unsigned char* at = data;
  __m128i x0 = _mm_xor_si128(load(at), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i x1 = load(at + 16);
  __m128i x2 = load(at + 32);
  __m128i x3 = load(at + 48);
  at += 64;
  std::size_t left = size - 64;
  const __m128i fold4 =
      _mm_set_epi64x(static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
  while (left >= 64) {
    x0 = fold(x0, fold4, load(at));
    x1 = fold(x1, fold4, load(at + 16));
    x2 = fold(x2, fold4, load(at + 32));
    x3 = fold(x3, fold4, load(at + 48));
    at += 64;
    left -= 64;
  }
  const __m128i fold1 =
      _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
  __m128i x = fold(x0, fold1, x1);
  x = fold(x, fold1, x2);
  x = fold(x, fold1, x3);
  while (left >= 16) {
    x = fold(x, fold1, load(at));
    at += 16;
    left -= 16;
  }
  // 128 to 64 bits: the low half moved past the high one, with 32 bits of zeros appended.
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, fold1, 0x10));
  // 64 to 32 bits.
  const __m128i low32 = _mm_setr_epi32(-1, 0, 0, 0);
  const __m128i fold32 = _mm_set_epi64x(0, static_cast<long long>(kFold32));
  x = _mm_xor_si128(_mm_srli_si128(x, 4),
                    _mm_clmulepi64_si128(_mm_and_si128(x, low32), fold32, 0x00));
  // Barrett reduction: the quotient from mu, then its multiple of P taken off.
  const __m128i barrett =
      _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPolynomial));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  x = _mm_xor_si128(x, t);
  done = static_cast<std::size_t>(at - data);
  return ~static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

bool canFold() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return supported;
}

#endif

}  // namespace

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(data);
#ifdef XIB_CRC32_FOLDING
  if (size >= 64 && canFold()) {
    std::size_t done = 0;
    crc = crc32Folded(crc, at, size, done);
    at += done;
    size -= done;
  }
#endif
  return size == 0 ? crc : crc32Zlib(crc, at, size);
}

}  // namespace Util
}  // namespace Xib
