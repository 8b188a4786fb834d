/*
 * Checks the Base64 encoder and decoders with fixed texts, with random bytes compared to a simple
 * reference encoder, and with damaged input. The tests call only the public functions, so the
 * processor and the length decide which vector paths run. Fixed seeds repeat the same bytes in
 * each run.
 */
#include "korvel/crypto/Base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

namespace base64 = korvel::crypto::base64;
using Bytes = std::vector<std::uint8_t>;

// A plain reference encoder: the vector paths must agree with it byte for byte.
std::string referenceEncode(const Bytes& in, bool pad) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
    // For "foo", v is 0x666F6F, and the shifts 18, 12, 6 and 0 pick out "Z", "m", "9" and "v".
    for (int k = 3; k >= 0; --k) out += kAlphabet[(v >> (6 * k)) & 63];
  }
  const std::size_t rest = in.size() - i;
  if (rest) {
    const std::uint32_t v = in[i] << 16 | (rest == 2 ? in[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
    // One byte left over takes "==", two take "=".
    if (pad) out.append(3 - rest, '=');
  }
  return out;
}

// The generator comes by reference, so that successive calls continue its sequence and give
// different bytes.
Bytes randomBytes(std::size_t size, std::mt19937& rng) {
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

Bytes decodeOrFail(const std::string& text) {
  Bytes out;
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
  EXPECT_TRUE(base64::decode(text.data(), text.size(), out)) << text;
  return out;
}

TEST(Base64Test, KnownTexts) {
  const struct {
    const char* bytes;
    const char* padded;
    const char* unpadded;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
  };
  for (const auto& c : cases) {
    const std::string in = c.bytes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(in.data());
    EXPECT_EQ(c.padded, base64::encode(data, in.size()));
    EXPECT_EQ(c.unpadded, base64::encode(data, in.size(), false));
    EXPECT_EQ(Bytes(in.begin(), in.end()), decodeOrFail(c.padded));
    EXPECT_EQ(Bytes(in.begin(), in.end()), decodeOrFail(c.unpadded));
  }
}

// Every length up to a few vector widths, so that each vector path and its scalar tail run.
TEST(Base64Test, RoundTripMatchesReferenceAtEveryLength) {
  std::mt19937 rng(7);
  // The encoder's vector path starts at 16 bytes, the decoder's at 32 and 64 characters; shorter
  // inputs use scalar code alone.
  for (std::size_t size = 0; size < 400; ++size) {
    const Bytes in = randomBytes(size, rng);
    for (bool pad : {true, false}) {
      const std::string text = base64::encode(in.data(), in.size(), pad);
      ASSERT_EQ(referenceEncode(in, pad), text) << size;
      std::size_t decoded = 0;
      ASSERT_TRUE(base64::decodedSize(text.data(), text.size(), decoded));
      ASSERT_EQ(size, decoded);
      ASSERT_EQ(in, decodeOrFail(text)) << size;
    }
  }
}

// A bad character anywhere, also deep inside a run the vector paths take, fails the decode.
TEST(Base64Test, BadCharacterAtAnyPositionFails) {
  std::mt19937 rng(11);
  // 150 bytes make 200 characters without padding. The vector decoders can take the first 192 and
  // leave 8 to the scalar loop, so the positions below reach both.
  const std::string good = base64::encode(randomBytes(150, rng).data(), 150);
  for (char bad : {'\0', '-', '_', ' ', '\n', '=', '\x80', '\xff', '*'}) {
    for (std::size_t pos = 0; pos < good.size(); ++pos) {
      // "=" at the end is padding, and makes a valid text of another length.
      if (bad == '=' && pos >= good.size() - 2) continue;
      std::string text = good;
      text[pos] = bad;
      Bytes out;
      EXPECT_FALSE(base64::decode(text.data(), text.size(), out)) << pos << " " << int(bad);
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(Base64Test, MalformedLengthsAndPadding) {
  // "A" and "AAAAA" leave one character over, too few for a byte. "Zg=" is not a multiple of four
  // long, so its "=" is not taken as padding and counts as a bad character.
  for (const char* text :
       {"A", "AAAAA", "A===", "AA=A", "=AAA", "AAA==", "AB==CD==", "Zg=", "Zm8=="}) {
    Bytes out;
    EXPECT_FALSE(base64::decode(text, std::char_traits<char>::length(text), out)) << text;
  }
}

TEST(Base64Test, Block16) {
  std::mt19937 rng(3);
  const Bytes block = randomBytes(16, rng);
  const std::string padded = base64::encode(block.data(), 16);
  // Sixteen bytes need 22 characters: five groups of four for 15 bytes, and two characters for the
  // last.
  for (const std::string& text : {padded, padded.substr(0, 22)}) {
    std::uint8_t out[16];
    ASSERT_TRUE(base64::decodeBlock16(text.data(), text.size(), out));
    EXPECT_EQ(block, Bytes(out, out + 16));
  }
  std::uint8_t out[16];
  // 17 bytes give 23 characters once the padding is stripped, so the length check refuses them.
  const std::string longer = base64::encode(randomBytes(17, rng).data(), 17);
  EXPECT_FALSE(base64::decodeBlock16(longer.data(), longer.size(), out));
  std::string bad = padded;
  // Position 21 is the last data character, which is looked up apart from the five groups.
  bad[21] = '!';
  EXPECT_FALSE(base64::decodeBlock16(bad.data(), bad.size(), out));
}

}  // namespace
