#include "korvel/crypto/Base64.h"

#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <cstdint>

namespace korvel {
namespace crypto {
namespace base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = 0xFF;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

// Each character's value already moved to its place in a 24-bit group (0 = first character),
// so that a group is four loads and three ORs; a character outside the alphabet sets kBad.
constexpr std::uint32_t kBad = 0x80000000u;
struct PlacedTables {
  std::uint32_t place[4][256];
};
constexpr PlacedTables makePlacedTables() {
  PlacedTables t{};
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 256; ++c) {
      t.place[k][c] = kDecode[c] > 63 ? kBad : std::uint32_t{kDecode[c]} << (18 - 6 * k);
    }
  }
  return t;
}
constexpr PlacedTables kPlaced = makePlacedTables();

inline std::uint32_t group(const unsigned char* in) {
  return kPlaced.place[0][in[0]] | kPlaced.place[1][in[1]] | kPlaced.place[2][in[2]] |
         kPlaced.place[3][in[3]];
}

// What the processor and the system offer, asked once on first use. Not through
// __builtin_cpu_supports: that links the compiler runtime's processor probe, which runs at the
// start of every program holding this library (a few dozen CPUID instructions, each a trap to
// the hypervisor in a virtual machine), whether it encodes anything or not.
struct CpuFeatures {
  bool ssse3 = false;
  bool avx2 = false;
  bool avx512vbmi = false;  // with AVX-512 F and BW
};

CpuFeatures probeCpu() {
  CpuFeatures f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  f.ssse3 = (c & bit_SSSE3) != 0;
  // The wide registers count only when the system saves them (XCR0): YMM state for AVX2,
  // opmask and ZMM state besides for AVX-512.
  std::uint64_t xcr0 = 0;
  if ((c & bit_OSXSAVE) != 0) {
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    xcr0 = (std::uint64_t{high} << 32) | low;
  }
  const bool ymm = (c & bit_AVX) != 0 && (xcr0 & 0x6) == 0x6;
  const bool zmm = ymm && (xcr0 & 0xe0) == 0xe0;
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, a, b, c, d);
  f.avx2 = ymm && (b & bit_AVX2) != 0;
  f.avx512vbmi =
      zmm && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 && (c & bit_AVX512VBMI) != 0;
  return f;
}

const CpuFeatures& cpu() {
  static const CpuFeatures features = probeCpu();
  return features;
}

bool hasSsse3() { return cpu().ssse3; }

bool hasAvx2() { return cpu().avx2; }

// 12 bytes -> 16 characters per step; reads 16 bytes, so it stops 4 bytes early. Returns the
// number of bytes consumed.
__attribute__((target("ssse3"))) std::size_t encodeSsse3(const std::uint8_t* in, std::size_t size,
                                                         char* out) {
  const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  const __m128i lut = _mm_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  std::size_t i = 0;
  for (; i + 16 <= size; i += 12, out += 16) {
    __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), spread);
    const __m128i t0 = _mm_and_si128(v, _mm_set1_epi32(0x0FC0FC00));
    const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
    const __m128i t2 = _mm_and_si128(v, _mm_set1_epi32(0x003F03F0));
    const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
    const __m128i sixBits = _mm_or_si128(t1, t3);
    // Offsets by range: A-Z, a-z, 0-9, "+", "/".
    __m128i index = _mm_subs_epu8(sixBits, _mm_set1_epi8(51));
    index = _mm_sub_epi8(index, _mm_cmpgt_epi8(sixBits, _mm_set1_epi8(25)));
    v = _mm_add_epi8(sixBits, _mm_shuffle_epi8(lut, index));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  }
  return i;
}

// 32 characters -> 24 bytes per step, writing exactly 24. Stops at the first group holding a
// character outside the alphabet and leaves it to the scalar loop. Returns the number of
// characters consumed.
__attribute__((target("avx2"))) std::size_t decodeAvx2(const char* text, std::size_t length,
                                                       std::uint8_t* out) {
  const __m256i lutLo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask2F = _mm256_set1_epi8(0x2F);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                        1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32, out += 24) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), mask2F);
    const __m256i loNibbles = _mm256_and_si256(v, mask2F);
    const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
    const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i eq2F = _mm256_cmpeq_epi8(v, mask2F);
    v = _mm256_add_epi8(v, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles)));
    v = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
    v = _mm256_madd_epi16(v, _mm256_set1_epi32(0x00011000));
    v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), lanes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(v, 1));
  }
  return i;
}

// The value of each 7-bit character, with the top bit set for those outside the alphabet.
struct alignas(64) VbmiTables {
  std::uint8_t values[128];
  std::uint8_t pack[64];
};
constexpr VbmiTables makeVbmiTables() {
  VbmiTables t{};
  for (int c = 0; c < 128; ++c) t.values[c] = kDecode[c] > 63 ? 0x80 : kDecode[c];
  // Each 32-bit lane holds one group's 24 bits; the bytes go out most significant first.
  for (int j = 0; j < 64; ++j)
    t.pack[j] = static_cast<std::uint8_t>(j < 48 ? j / 3 * 4 + 2 - j % 3 : 0);
  return t;
}
constexpr VbmiTables kVbmi = makeVbmiTables();

bool hasAvx512Vbmi() { return cpu().avx512vbmi; }

// 64 characters -> 48 bytes per step, writing exactly 48. Same contract as decodeAvx2.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t decodeAvx512Vbmi(
    const char* text, std::size_t length, std::uint8_t* out) {
  const __m512i valuesLo = _mm512_load_si512(kVbmi.values);
  const __m512i valuesHi = _mm512_load_si512(kVbmi.values + 64);
  const __m512i pack = _mm512_load_si512(kVbmi.pack);
  const __m512i mergePairs = _mm512_set1_epi32(0x01400140);
  const __m512i mergeQuads = _mm512_set1_epi32(0x00011000);
  const __mmask64 firstBytes = 0x0000FFFFFFFFFFFFull;
  std::size_t i = 0;
  for (; i + 64 <= length; i += 64, out += 48) {
    const __m512i v = _mm512_loadu_si512(text + i);
    const __m512i sixBits = _mm512_permutex2var_epi8(valuesLo, v, valuesHi);
    // Non-ASCII input or a character outside the alphabet shows in the top bit.
    if (_mm512_movepi8_mask(_mm512_or_si512(v, sixBits)) != 0) break;
    __m512i merged = _mm512_maddubs_epi16(sixBits, mergePairs);
    merged = _mm512_madd_epi16(merged, mergeQuads);
    _mm512_mask_storeu_epi8(out, firstBytes,
                            _mm512_maskz_permutexvar_epi8(firstBytes, pack, merged));
  }
  return i;
}

}  // namespace

void append(std::string& text, const std::uint8_t* in, std::size_t size, bool pad) {
  const std::size_t start = text.size();
  const std::size_t rest = size % 3;
  text.resize(start + (pad || rest == 0 ? (size + 2) / 3 * 4 : size / 3 * 4 + rest + 1), '=');
  char* out = &text[start];
  std::size_t i = 0;
  if (size >= 16 && hasSsse3()) {
    i = encodeSsse3(in, size, out);
    out += i / 3 * 4;
  }
  for (; i + 3 <= size; i += 3, out += 4) {
    const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
  }
  if (rest > 0) {
    const std::uint32_t v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) out[2] = kAlphabet[(v >> 6) & 63];
  }
}

namespace {

// The text without its "=" padding, or false for a length no Base64 text has.
bool stripPadding(const char* text, std::size_t& length) {
  if (length % 4 == 0 && length > 0 && text[length - 1] == '=') {
    --length;
    if (text[length - 1] == '=') --length;
  }
  return length % 4 != 1;
}

}  // namespace

bool decodedSize(const char* text, std::size_t length, std::size_t& size) {
  if (!stripPadding(text, length)) return false;
  const std::size_t tail = length % 4;
  size = length / 4 * 3 + (tail ? tail - 1 : 0);
  return true;
}

bool decode(const char* text, std::size_t length, std::uint8_t* out) {
  // Padding is optional: the panel's utility library writes none.
  if (!stripPadding(text, length)) return false;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  const std::size_t tail = length % 4;
  const std::size_t whole = length - tail;
  std::size_t i = 0;
  if (whole >= 64 && hasAvx512Vbmi()) {
    i = decodeAvx512Vbmi(text, whole, out);
    out += i / 4 * 3;
  }
  if (whole - i >= 32 && hasAvx2()) {
    const std::size_t done = decodeAvx2(text + i, whole - i, out);
    i += done;
    out += done / 4 * 3;
  }
  for (; i < whole; i += 4, out += 3) {
    const std::uint32_t v = group(in + i);
    if (v & kBad) return false;
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
  if (tail) {
    const std::uint32_t a = kDecode[in[whole]], b = kDecode[in[whole + 1]],
                        c = tail == 3 ? kDecode[in[whole + 2]] : 0;
    if ((a | b | c) > 63) return false;
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6);
    out[0] = static_cast<std::uint8_t>(v >> 16);
    if (tail == 3) out[1] = static_cast<std::uint8_t>(v >> 8);
  }
  return true;
}

bool decodeBlock16(const char* text, std::size_t length, std::uint8_t* out) {
  if (!stripPadding(text, length) || length != 22) return false;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  // Gathered in registers and written with one store: the cipher reads the block right away
  // as a whole, which bytewise stores would stall.
  const std::uint64_t g0 = group(in), g1 = group(in + 4), g2 = group(in + 8), g3 = group(in + 12),
                      g4 = group(in + 16);
  const std::uint32_t a = kDecode[in[20]], b = kDecode[in[21]];
  if (((g0 | g1 | g2 | g3 | g4) & kBad) != 0 || (a | b) > 63) return false;
  // Bytes 0-14 come from the five groups, byte 15 from the last two characters.
  const std::uint64_t hi = (g0 << 40) | (g1 << 16) | (g2 >> 8);
  const std::uint64_t lo = (g2 << 56) | (g3 << 32) | (g4 << 8) | ((a << 2) | (b >> 4));
  const __m128i block = _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(lo)),
                                       static_cast<long long>(__builtin_bswap64(hi)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
  return true;
}

bool decode(const char* text, std::size_t length, std::vector<std::uint8_t>& bytes) {
  std::size_t size = 0;
  if (!decodedSize(text, length, size)) {
    bytes.clear();
    return false;
  }
  bytes.resize(size);
  if (decode(text, length, bytes.data())) return true;
  bytes.clear();
  return false;
}

std::string encode(const std::uint8_t* bytes, std::size_t size, bool pad) {
  std::string text;
  append(text, bytes, size, pad);
  return text;
}

}  // namespace base64
}  // namespace crypto
}  // namespace korvel
