#include "xib/Util/SymmetricEncryption.h"

#include "utils/Base64.h"
#include "utils/SymmetricEncryptionInit.h"
#include "xib/Util/Log.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace Velmora {
namespace SymmetricEncryption {

namespace {

const char kAes128Cbc[] = "AES-128-CBC";
const char kPrefix[] = "$AES-128-CBC$";
const std::size_t kPrefixLength = sizeof(kPrefix) - 1;
const std::size_t kBlock = 16;
const std::size_t kKeySize = 16;

bool isAes128Cbc(const std::string& schema) {
  return schema.size() == sizeof(kAes128Cbc) - 1 &&
         std::memcmp(schema.data(), kAes128Cbc, sizeof(kAes128Cbc) - 1) == 0;
}

// Constant-time, inline: a library call here costs more than the comparison.
bool sameKey(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

std::atomic<const EncryptionKey*> g_currentKey{nullptr};
std::atomic<const EncryptionKey*> g_defaultKey{nullptr};
std::atomic<bool> g_clearWarningGiven{false};

// Replaced keys are kept: a thread may still hold a reference from currentKey().
std::mutex& retiredMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<const EncryptionKey*>& retiredKeys() {
  static auto* keys = new std::vector<const EncryptionKey*>;
  return *keys;
}

const EVP_CIPHER* aesCipher() {
  // Fetched once: an implicit fetch on every initialisation costs more than the cipher itself.
  static const EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, kAes128Cbc, nullptr);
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
    OPENSSL_cleanse(key_, sizeof key_);
  }

  // Returns null and leaves the cause in OpenSSL's error queue on failure.
  EVP_CIPHER_CTX* start(const Bytes& key, const std::uint8_t* iv) {
    if (!ctx_) {
      ctx_ = EVP_CIPHER_CTX_new();
      if (!ctx_) return nullptr;
    }
    const bool keyUnchanged = keyed_ && sameKey(key_, key.data());
    int ok;
    if (keyUnchanged) {
      ok = EVP_CipherInit_ex2(ctx_, nullptr, nullptr, iv, encrypting_ ? 1 : 0, nullptr);
    } else {
      keyed_ = false;
      const EVP_CIPHER* cipher = aesCipher();
      if (!cipher) return nullptr;
      ok = EVP_CipherInit_ex2(ctx_, cipher, key.data(), iv, encrypting_ ? 1 : 0, nullptr);
      if (ok == 1) {
        std::memcpy(key_, key.data(), kKeySize);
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
  thread_local CipherContext context(true);
  return context;
}

CipherContext& decryptionContext() {
  thread_local CipherContext context(false);
  return context;
}

// The text of the first queued error; a failure without one still gets a text. The queue is
// emptied so that the next caller on this thread does not see stale errors.
std::string libraryErrorText(const char* step) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(step) + " failed";
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

Bytes decodeOrThrow(const char* text, std::size_t length) {
  Bytes bytes;
  if (!detail::decodeBase64(text, length, bytes)) throw BadFormat();
  return bytes;
}

// Decrypts `size` bytes (at most INT32_MAX - kBlock) into `out`, which has room for
// size + kBlock bytes and may be `in` itself; returns the length of the plaintext. On failure
// nothing decrypted is left behind.
std::size_t decryptInto(const EncryptionKey& key, const std::uint8_t* iv, const std::uint8_t* in,
                        std::size_t size, unsigned char* out) {
  CipherContext& context = decryptionContext();
  EVP_CIPHER_CTX* ctx = context.start(key.key(), iv);
  if (!ctx) throw DecryptionFailed(libraryErrorText("initialisation"));
  int written = 0;
  if (EVP_DecryptUpdate(ctx, out, &written, in, static_cast<int>(size)) != 1) {
    context.forget();
    OPENSSL_cleanse(out, size + kBlock);
    throw DecryptionFailed(libraryErrorText("update"));
  }
  int last = 0;
  if (EVP_DecryptFinal_ex(ctx, out + written, &last) != 1) {
    context.forget();
    OPENSSL_cleanse(out, size + kBlock);
    throw DecryptionFailed(libraryErrorText("final"));
  }
  return static_cast<std::size_t>(written) + static_cast<std::size_t>(last);
}

// Built in static storage and never destroyed: users may hold a reference to it until the
// process ends, and an unloaded library leaves no allocation behind.
const EncryptionKey* defaultKey() {
  alignas(EncryptionKey) static unsigned char storage[sizeof(EncryptionKey)];
  static const EncryptionKey* const key = new (storage) EncryptionKey(std::string(), nullptr, 0);
  return key;
}

void warnClearValueOnce() {
  if (g_clearWarningGiven.exchange(true, std::memory_order_relaxed)) return;
  Xib::Util::logger().warning()
      << "No encryption key is installed: protected values are stored in clear text";
}

}  // namespace

Exception::Exception(const std::string& message) : std::runtime_error(message) {}
Exception::~Exception() = default;

BadFormat::BadFormat() : Exception("Malformed encrypted message format") {}
BadFormat::~BadFormat() = default;

DecryptionFailed::DecryptionFailed(const std::string& libraryText)
    : Exception("Decryption failed: " + libraryText) {}
DecryptionFailed::~DecryptionFailed() = default;

EncryptionFailed::EncryptionFailed(const std::string& libraryText)
    : Exception("Encryption failed: " + libraryText) {}
EncryptionFailed::~EncryptionFailed() = default;

NoCurrentKey::NoCurrentKey() : Exception("No current key specified") {}
NoCurrentKey::~NoCurrentKey() = default;

UnsupportedSchema::UnsupportedSchema(const std::string& schema)
    : Exception("Unsupported encryption schema: " + schema) {}
UnsupportedSchema::~UnsupportedSchema() = default;

EncryptionKey::EncryptionKey(const std::string& schema, const std::uint8_t* bytes,
                             std::size_t count)
    : schema_(schema) {
  if (schema == kAes128Cbc) {
    if (count != kKeySize || !bytes) throw Exception("Wrong encryption key size");
    key_.assign(bytes, bytes + count);
  } else if (schema.empty()) {
    key_.assign(count, 0);
  } else {
    throw UnsupportedSchema(schema);
  }
}

EncryptionKey::EncryptionKey(const EncryptionKey&) = default;

EncryptionKey& EncryptionKey::operator=(const EncryptionKey& other) {
  if (this != &other) {
    OPENSSL_cleanse(key_.data(), key_.size());
    schema_ = other.schema_;
    key_ = other.key_;
  }
  return *this;
}

EncryptionKey::~EncryptionKey() { OPENSSL_cleanse(key_.data(), key_.size()); }

const EncryptionKey& currentKey() {
  if (const EncryptionKey* key = g_currentKey.load(std::memory_order_acquire)) return *key;
  if (const EncryptionKey* key = g_defaultKey.load(std::memory_order_acquire)) return *key;
  // Only reached by code that runs before the library's initializer.
  return *defaultKey();
}

void setCurrentKey(const std::string& schema, const std::uint8_t* bytes, std::size_t count) {
  auto key = std::make_unique<EncryptionKey>(schema, bytes, count);
  std::lock_guard<std::mutex> lock(retiredMutex());
  std::vector<const EncryptionKey*>& retired = retiredKeys();
  retired.reserve(retired.size() + 1);
  const EncryptionKey* previous = g_currentKey.exchange(key.release(), std::memory_order_acq_rel);
  if (previous) retired.push_back(previous);
}

EncryptedMessage encrypt(const std::string& plaintext, const EncryptionKey& key) {
  EncryptedMessage message;
  message.schema = key.schema();
  if (!isAes128Cbc(key.schema())) {
    if (!plaintext.empty()) warnClearValueOnce();
    message.data.assign(plaintext.begin(), plaintext.end());
    return message;
  }
  if (plaintext.empty()) return message;
  if (plaintext.size() > static_cast<std::size_t>(INT32_MAX) - kBlock) {
    throw EncryptionFailed("data too long");
  }

  std::uint8_t iv[kBlock];
  if (RAND_bytes(iv, sizeof iv) != 1) throw EncryptionFailed(libraryErrorText("random IV"));

  CipherContext& context = encryptionContext();
  EVP_CIPHER_CTX* ctx = context.start(key.key(), iv);
  if (!ctx) throw EncryptionFailed(libraryErrorText("initialisation"));

  const std::size_t n = plaintext.size();
  Bytes out(n - n % kBlock + kBlock);
  int written = 0;
  if (EVP_EncryptUpdate(ctx, out.data(), &written,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(n)) != 1) {
    context.forget();
    throw EncryptionFailed(libraryErrorText("update"));
  }
  int last = 0;
  if (EVP_EncryptFinal_ex(ctx, out.data() + written, &last) != 1) {
    context.forget();
    throw EncryptionFailed(libraryErrorText("final"));
  }
  out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
  message.iv.assign(iv, iv + kBlock);
  message.data = std::move(out);
  return message;
}

std::string decrypt(const EncryptedMessage& message, const EncryptionKey& key) {
  if (message.data.empty()) return std::string();
  if (message.schema.empty()) return std::string(message.data.begin(), message.data.end());
  if (!isAes128Cbc(key.schema())) throw NoCurrentKey();
  // The cipher reads exactly one block of IV; anything else cannot be this format.
  if (message.iv.size() != kBlock) throw BadFormat();
  if (message.data.size() > static_cast<std::size_t>(INT32_MAX) - kBlock) {
    throw DecryptionFailed("data too long");
  }

  // Update may write up to one block more than its input when the data is not block-aligned.
  std::string out(message.data.size() + kBlock, '\0');
  out.resize(decryptInto(key, message.iv.data(), message.data.data(), message.data.size(),
                         reinterpret_cast<unsigned char*>(&out[0])));
  return out;
}

std::string decrypt(const std::string& text, const EncryptionKey& key) {
  if (text.size() < kPrefixLength || std::memcmp(text.data(), kPrefix, kPrefixLength) != 0) {
    return text;
  }
  // The usual IV part is 24 characters long; with a "$" inside it, it fails as Base64, just as
  // the shorter part before that "$" would.
  std::size_t separator = kPrefixLength + 24;
  if (text.size() <= separator || text[separator] != '$') {
    separator = text.find('$', kPrefixLength);
    if (separator == std::string::npos) throw BadFormat();
  }
  const char* ivText = text.data() + kPrefixLength;
  const std::size_t ivLength = separator - kPrefixLength;
  // A further "$" in the data part fails as Base64, so it needs no search of its own.
  const char* dataText = text.data() + separator + 1;
  const std::size_t dataLength = text.size() - separator - 1;

  std::uint8_t iv[kBlock];
  const bool hasIv = ivLength != 0;
  if (hasIv && !detail::decodeBase64Block(ivText, ivLength, iv)) throw BadFormat();
  std::size_t dataSize = 0;
  if (!detail::base64DecodedSize(dataText, dataLength, dataSize)) throw BadFormat();
  if (dataSize == 0) return std::string();
  if (!hasIv) throw BadFormat();

  // The ciphertext is decoded straight into the result and decrypted in place; the extra block
  // is the room Update may need.
  std::string out(dataSize + kBlock, '\0');
  auto* buffer = reinterpret_cast<unsigned char*>(&out[0]);
  if (!detail::decodeBase64(dataText, dataLength, buffer)) throw BadFormat();
  if (!isAes128Cbc(key.schema())) throw NoCurrentKey();
  if (dataSize > static_cast<std::size_t>(INT32_MAX) - kBlock) {
    throw DecryptionFailed("data too long");
  }
  out.resize(decryptInto(key, iv, buffer, dataSize, buffer));
  return out;
}

std::string toString(const EncryptedMessage& message) {
  if (message.schema.empty()) return std::string(message.data.begin(), message.data.end());
  std::string text;
  text.reserve(3 + message.schema.size() + (message.iv.size() + 2) / 3 * 4 +
               (message.data.size() + 2) / 3 * 4);
  text += '$';
  text += message.schema;
  text += '$';
  detail::appendBase64(text, message.iv.data(), message.iv.size());
  text += '$';
  detail::appendBase64(text, message.data.data(), message.data.size());
  return text;
}

EncryptedMessage fromString(const std::string& text) {
  EncryptedMessage message;
  if (text.compare(0, kPrefixLength, kPrefix) != 0) {
    message.data.assign(text.begin(), text.end());
    return message;
  }
  // After the prefix exactly one more "$" must follow; a further one fails as Base64.
  const std::size_t separator = text.find('$', kPrefixLength);
  if (separator == std::string::npos) throw BadFormat();
  message.schema = kAes128Cbc;
  if (separator != kPrefixLength) {
    message.iv.resize(kBlock);
    if (!detail::decodeBase64Block(text.data() + kPrefixLength, separator - kPrefixLength,
                                   message.iv.data())) {
      throw BadFormat();
    }
  }
  message.data = decodeOrThrow(text.data() + separator + 1, text.size() - separator - 1);
  if (message.iv.empty() && !message.data.empty()) throw BadFormat();
  return message;
}

std::string base64Encode(const Bytes& bytes) {
  std::string text;
  detail::appendBase64(text, bytes.data(), bytes.size());
  return text;
}

Bytes base64Decode(const std::string& text) { return decodeOrThrow(text.data(), text.size()); }

namespace detail {

void createDefaultKey() { g_defaultKey.store(defaultKey(), std::memory_order_release); }

void TEST_resetClearValueWarning() { g_clearWarningGiven.store(false); }

}  // namespace detail

}  // namespace SymmetricEncryption
}  // namespace Velmora
