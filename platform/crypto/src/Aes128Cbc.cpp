/*
 * Runs AES-128 in CBC mode through OpenSSL's EVP interface, reusing one context per thread and
 * direction. encrypt() and decrypt() fetch their thread's context, let start() set key and IV,
 * then run update and final straight into the caller's buffer. The expanded key stays in the
 * context between calls, so a call with the same key renews only the IV. A failed update or final
 * makes the context forget its key before the Error is thrown.
 */
#include "korvel/crypto/Aes128Cbc.h"

#include "korvel/crypto/Error.h"
#include "src/LibraryError.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace korvel {
namespace crypto {
namespace aes128cbc {

namespace {

// Constant-time, inline: a library call here costs more than the comparison.
bool sameKey(const std::uint8_t* a, const std::uint8_t* b) {
  // memcpy loads the halves because the pointers need not be aligned. ORing the differences leaves
  // no branch that depends on where the keys differ.
  std::uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

const EVP_CIPHER* aesCipher() {
  // Fetched once: an implicit fetch on every initialisation costs more than the cipher itself.
  static const EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  return cipher;
}

// One context per thread and direction, keyed at most once per key change.
class CipherContext {
 public:
  explicit CipherContext(bool encrypting) : encrypting_(encrypting) {}
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  ~CipherContext() {
    EVP_CIPHER_CTX_free(ctx_);
    // A plain memset just before the object dies could be optimised away.
    OPENSSL_cleanse(key_, sizeof key_);
  }

  // Returns null and leaves the cause in OpenSSL's error queue on failure.
  EVP_CIPHER_CTX* start(const std::uint8_t* key, const std::uint8_t* iv) {
    if (!ctx_) {
      ctx_ = EVP_CIPHER_CTX_new();
      if (!ctx_) return nullptr;
    }
    const bool keyUnchanged = keyed_ && sameKey(key_, key);
    int ok;
    if (keyUnchanged) {
      // Null cipher and key keep those already in the context. The IV must still be set, as the
      // previous message moved the chaining state on.
      ok = EVP_CipherInit_ex2(ctx_, nullptr, nullptr, iv, encrypting_ ? 1 : 0, nullptr);
    } else {
      // Cleared before the key is replaced, so that a failure on the way cannot leave key_
      // matching a key the context does not hold.
      keyed_ = false;
      const EVP_CIPHER* cipher = aesCipher();
      if (!cipher) return nullptr;
      ok = EVP_CipherInit_ex2(ctx_, cipher, key, iv, encrypting_ ? 1 : 0, nullptr);
      if (ok == 1) {
        std::memcpy(key_, key, kKeySize);
        keyed_ = true;
      }
    }
    if (ok != 1) {
      forget();
      return nullptr;
    }
    return ctx_;
  }

  // After a failed step the context's state is unknown: start over with the next call.
  void forget() {
    if (ctx_) EVP_CIPHER_CTX_reset(ctx_);
    keyed_ = false;
  }

 private:
  bool encrypting_;
  EVP_CIPHER_CTX* ctx_ = nullptr;
  std::uint8_t key_[kKeySize] = {};
  bool keyed_ = false;
};

CipherContext& encryptionContext() {
  // Built on the thread's first call and destroyed when the thread ends; needs no lock.
  thread_local CipherContext context(true);
  return context;
}

CipherContext& decryptionContext() {
  thread_local CipherContext context(false);
  return context;
}

}  // namespace

std::size_t encrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in,
                    std::size_t size, std::uint8_t* out) {
  // Must precede the cast of size to int below.
  if (size > kMaxInput) throw Error("data too long");
  CipherContext& context = encryptionContext();
  EVP_CIPHER_CTX* ctx = context.start(key, iv);
  if (!ctx) throw Error(detail::libraryErrorText("initialisation"));
  int written = 0;
  if (EVP_EncryptUpdate(ctx, out, &written, in, static_cast<int>(size)) != 1) {
    context.forget();
    throw Error(detail::libraryErrorText("update"));
  }
  int last = 0;
  // Writes the padded last block: for 16 bytes of input, update gives 16 and this step 16 more.
  if (EVP_EncryptFinal_ex(ctx, out + written, &last) != 1) {
    context.forget();
    throw Error(detail::libraryErrorText("final"));
  }
  return static_cast<std::size_t>(written) + static_cast<std::size_t>(last);
}

std::size_t decrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in,
                    std::size_t size, std::uint8_t* out) {
  if (size > kMaxInput) throw Error("data too long");
  CipherContext& context = decryptionContext();
  EVP_CIPHER_CTX* ctx = context.start(key, iv);
  if (!ctx) throw Error(detail::libraryErrorText("initialisation"));
  int written = 0;
  if (EVP_DecryptUpdate(ctx, out, &written, in, static_cast<int>(size)) != 1) {
    context.forget();
    // Plaintext may already have been written, so the output is wiped before the throw. This
    // relies on out having room for size + kBlockSize bytes.
    OPENSSL_cleanse(out, size + kBlockSize);
    throw Error(detail::libraryErrorText("update"));
  }
  int last = 0;
  // Checks and removes the padding; a size that is not a multiple of the block size also fails
  // here.
  if (EVP_DecryptFinal_ex(ctx, out + written, &last) != 1) {
    context.forget();
    OPENSSL_cleanse(out, size + kBlockSize);
    throw Error(detail::libraryErrorText("final"));
  }
  return static_cast<std::size_t>(written) + static_cast<std::size_t>(last);
}

}  // namespace aes128cbc
}  // namespace crypto
}  // namespace korvel
