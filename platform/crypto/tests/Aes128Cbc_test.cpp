/*
 * Checks AES-128-CBC against a published vector, by round trips around the block boundaries, with
 * a wrong key and a shortened ciphertext, and from several threads. The local encrypt() and
 * decrypt() size the output before the call and trim it to the returned count. Calls on one thread
 * share the library's cached contexts, so the failure test decrypts again with the right key after
 * each case.
 */
#include "korvel/crypto/Aes128Cbc.h"

#include "korvel/crypto/Error.h"
#include "korvel/crypto/Random.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace aes = korvel::crypto::aes128cbc;
using Bytes = std::vector<std::uint8_t>;

Bytes hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

const Bytes kKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kIv = hex("000102030405060708090a0b0c0d0e0f");

Bytes encrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  Bytes out(aes::encryptedSize(plain.size()));
  out.resize(aes::encrypt(key.data(), iv.data(), plain.data(), plain.size(), out.data()));
  return out;
}

Bytes decrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher) {
  // The spare block is room decrypt() may write to or wipe, though the plaintext is shorter than
  // the ciphertext.
  Bytes out(cipher.size() + aes::kBlockSize);
  out.resize(aes::decrypt(key.data(), iv.data(), cipher.data(), cipher.size(), out.data()));
  return out;
}

// The standard's published CBC vector: the first block of the padded output is its ciphertext.
TEST(Aes128CbcTest, KnownAnswer) {
  const Bytes cipher = encrypt(kKey, kIv, hex("6bc1bee22e409f96e93d7e117393172a"));
  ASSERT_EQ(32u, cipher.size());
  EXPECT_EQ(hex("7649abac8119b246cee98e9b12e9197d"), Bytes(cipher.begin(), cipher.begin() + 16));
  EXPECT_EQ(hex("6bc1bee22e409f96e93d7e117393172a"), decrypt(kKey, kIv, cipher));
}

TEST(Aes128CbcTest, RoundTripAtBlockBoundariesAndInPlace) {
  for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u}) {
    Bytes plain(size);
    korvel::crypto::randomBytes(plain.data(), plain.size());
    Bytes buffer = encrypt(kKey, kIv, plain);
    // Padding is added even to whole blocks: 15 bytes give 16, while 16 and 17 give 32.
    EXPECT_EQ(aes::encryptedSize(size), buffer.size());
    const std::size_t n = buffer.size();
    // Input and output are the same buffer here, grown to have the spare block; n keeps the true
    // ciphertext length.
    buffer.resize(n + aes::kBlockSize);
    buffer.resize(aes::decrypt(kKey.data(), kIv.data(), buffer.data(), n, buffer.data()));
    EXPECT_EQ(plain, buffer) << size;
  }
}

// A wrong key fails (or, one time in 256, yields other bytes); a failure leaves no plaintext
// behind, empties the error queue, and the next call with the right key works again.
TEST(Aes128CbcTest, WrongKeyAndDamagedData) {
  const Bytes plain(40, 'p');
  const Bytes cipher = encrypt(kKey, kIv, plain);
  Bytes wrongKey = kKey;
  wrongKey[0] ^= 1;
  int failures = 0;
  // The 40 bytes encrypt to 48. The second case passes 47 of them, which cannot be whole blocks.
  for (const auto& c : {std::make_pair(wrongKey, cipher),
                        std::make_pair(kKey, Bytes(cipher.begin(), cipher.end() - 1))}) {
    Bytes out(c.second.size() + aes::kBlockSize, 'x');
    try {
      const std::size_t n =
          aes::decrypt(c.first.data(), kIv.data(), c.second.data(), c.second.size(), out.data());
      EXPECT_NE(plain, Bytes(out.begin(), out.begin() + n));
    } catch (const korvel::crypto::Error& e) {
      ++failures;
      // OpenSSL's own texts contain "error:", the fallback "<step> failed" does not, so this
      // proves the cause was taken from the queue.
      EXPECT_NE(std::string(e.what()).find("error:"), std::string::npos) << e.what();
      // The buffer began as 'x' and is wiped on failure, so a 'p' here would be left-over output.
      for (std::uint8_t b : out) ASSERT_NE('p', b);
      EXPECT_EQ(0u, ERR_peek_error());
    }
    EXPECT_EQ(plain, decrypt(kKey, kIv, cipher));
  }
  // Only the shortened ciphertext is sure to throw.
  EXPECT_GE(failures, 1);
}

// Each thread keeps its own contexts: threads with different keys never see each other's key.
TEST(Aes128CbcTest, ThreadsWithDifferentKeys) {
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mismatches] {
      Bytes key(16, static_cast<std::uint8_t>(t + 1));
      // Lengths run from 3 bytes in thread 0 to 24 in thread 3, so both one and two blocks occur.
      const Bytes plain(t * 7 + 3, static_cast<std::uint8_t>('a' + t));
      for (int i = 0; i < 300; ++i) {
        // Each thread writes only its own element, which needs no lock; the check waits for the
        // joins.
        if (decrypt(key, kIv, encrypt(key, kIv, plain)) != plain) ++mismatches[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::vector<int>(4, 0), mismatches);
}

}  // namespace
