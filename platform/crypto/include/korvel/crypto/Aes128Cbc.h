// AES-128-CBC with PKCS#7 padding over OpenSSL's EVP interface.
//
// Each thread keeps one cipher context per direction and re-keys it only when the key changes,
// so that a run of operations with one key costs one key schedule. Thread-safe: nothing is
// shared between threads. Failures throw Error with OpenSSL's description; OpenSSL's error
// queue of the calling thread is left empty.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvel {
namespace crypto {
namespace aes128cbc {

constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kKeySize = 16;
// The longest input either direction takes (the EVP interface counts in int).
constexpr std::size_t kMaxInput = 0x7FFFFFFF - kBlockSize;

// The size of the ciphertext of `size` bytes: always one to sixteen bytes of padding.
constexpr std::size_t encryptedSize(std::size_t size) {
  return size - size % kBlockSize + kBlockSize;
}

// Encrypts `size` bytes (at most kMaxInput) into `out`, which has room for
// encryptedSize(size) bytes; returns the number of bytes written.
std::size_t encrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in,
                    std::size_t size, std::uint8_t* out);

// Decrypts `size` bytes (at most kMaxInput) into `out`, which has room for size + kBlockSize
// bytes and may be `in` itself; returns the length of the plaintext. A wrong key or damaged
// data throws, and then nothing decrypted is left in `out`.
std::size_t decrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in,
                    std::size_t size, std::uint8_t* out);

}  // namespace aes128cbc
}  // namespace crypto
}  // namespace korvel
