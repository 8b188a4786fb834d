// The ZIP checksum against zlib's: every length around the folding's steps, from every
// alignment of the start, from a running checksum, and chained over pieces of those lengths.
#include "utils/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace {

const std::vector<std::size_t> kLengths = {0, 1, 15, 16, 63, 64, 65, 127, 4095, (1u << 20) + 3};

std::vector<unsigned char> randomBytes(std::size_t size) {
  std::mt19937 random(7);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

std::uint32_t zlibCrc(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

TEST(Crc32Test, EqualsZlibForEveryLengthAndAlignment) {
  const std::vector<unsigned char> bytes = randomBytes((1u << 20) + 3 + 64);
  for (const std::size_t length : kLengths) {
    for (std::size_t shift = 0; shift < 17; ++shift) {
      for (const std::uint32_t start : {0u, 0xdeadbeefu}) {
        const unsigned char* data = bytes.data() + shift;
        EXPECT_EQ(zlibCrc(start, data, length), Xib::Util::crc32(start, data, length))
            << "length " << length << ", shift " << shift << ", from " << start;
      }
    }
  }
}

TEST(Crc32Test, ChainedOverPiecesEqualsTheWhole) {
  const std::vector<unsigned char> bytes = randomBytes(3u << 20);
  std::size_t at = 1;  // a misaligned start
  std::uint32_t crc = 0;
  for (int round = 0; round < 2; ++round) {
    for (const std::size_t length : kLengths) {
      crc = Xib::Util::crc32(crc, bytes.data() + at, length);
      at += length;
    }
  }
  EXPECT_EQ(zlibCrc(0, bytes.data() + 1, at - 1), crc);
}

}  // namespace
