#include "xib/Util/SymmetricEncryption.h"

#include "korvel/crypto/Aes128Cbc.h"
#include "korvel/crypto/Base64.h"
#include "korvel/crypto/Error.h"
#include "korvel/crypto/ProtectedValue.h"
#include "korvel/crypto/Random.h"
#include "platform/Mutex.h"
#include "utils/LoadSteps.h"
#include "utils/SymmetricEncryptionInit.h"
#include "xib/Util/Log.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace Velmora {
namespace SymmetricEncryption {

namespace {

namespace aes = korvel::crypto::aes128cbc;
namespace base64 = korvel::crypto::base64;

const char kAes128Cbc[] = "AES-128-CBC";
const char kPrefix[] = "$AES-128-CBC$";
const std::size_t kPrefixLength = sizeof(kPrefix) - 1;
const std::size_t kBlock = aes::kBlockSize;
const std::size_t kKeySize = aes::kKeySize;

bool isAes128Cbc(const std::string& schema) {
  return schema.size() == sizeof(kAes128Cbc) - 1 &&
         std::memcmp(schema.data(), kAes128Cbc, sizeof(kAes128Cbc) - 1) == 0;
}

std::atomic<const EncryptionKey*> g_currentKey{nullptr};
std::atomic<const EncryptionKey*> g_defaultKey{nullptr};
std::atomic<bool> g_clearWarningGiven{false};

// Replaced keys are kept: a thread may still hold a reference from currentKey().
korvel::Mutex& retiredMutex() {
  static auto* mutex = new korvel::Mutex;
  return *mutex;
}
std::vector<const EncryptionKey*>& retiredKeys() KORVEL_REQUIRES(retiredMutex()) {
  static auto* keys = new std::vector<const EncryptionKey*>;
  return *keys;
}

Bytes decodeOrThrow(const char* text, std::size_t length) {
  Bytes bytes;
  if (!base64::decode(text, length, bytes)) throw BadFormat();
  return bytes;
}

// Decrypts `size` bytes into `out`, which has room for size + kBlock bytes and may be `in`
// itself; returns the length of the plaintext. On failure nothing decrypted is left behind.
std::size_t decryptInto(const EncryptionKey& key, const std::uint8_t* iv, const std::uint8_t* in,
                        std::size_t size, unsigned char* out) {
  try {
    return aes::decrypt(key.key().data(), iv, in, size, out);
  } catch (const korvel::crypto::Error& e) {
    throw DecryptionFailed(e.what());
  }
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
    korvel::crypto::cleanse(key_.data(), key_.size());
    schema_ = other.schema_;
    key_ = other.key_;
  }
  return *this;
}

EncryptionKey::~EncryptionKey() { korvel::crypto::cleanse(key_.data(), key_.size()); }

const EncryptionKey& currentKey() {
  if (const EncryptionKey* key = g_currentKey.load(std::memory_order_acquire)) return *key;
  if (const EncryptionKey* key = g_defaultKey.load(std::memory_order_acquire)) return *key;
  // Only reached by code that runs before the library's initializer.
  return *defaultKey();
}

void setCurrentKey(const std::string& schema, const std::uint8_t* bytes, std::size_t count) {
  auto key = std::make_unique<EncryptionKey>(schema, bytes, count);
  korvel::MutexLock lock(retiredMutex());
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
  if (plaintext.size() > aes::kMaxInput) {
    throw EncryptionFailed("data too long");
  }

  std::uint8_t iv[kBlock];
  Bytes out(aes::encryptedSize(plaintext.size()));
  try {
    korvel::crypto::randomBytes(iv, sizeof iv);
    out.resize(aes::encrypt(key.key().data(), iv,
                            reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                            plaintext.size(), out.data()));
  } catch (const korvel::crypto::Error& e) {
    throw EncryptionFailed(e.what());
  }
  message.iv.assign(iv, iv + kBlock);
  message.data = std::move(out);
  return message;
}

std::string decrypt(const EncryptedMessage& message, const EncryptionKey& key) {
  if (message.data.empty()) {
    if (!message.schema.empty() && !message.iv.empty()) throw BadFormat();
    return std::string();
  }
  if (message.schema.empty()) return std::string(message.data.begin(), message.data.end());
  if (!isAes128Cbc(key.schema())) throw NoCurrentKey();
  // The cipher reads exactly one block of IV; anything else cannot be this format.
  if (message.iv.size() != kBlock) throw BadFormat();
  if (message.data.size() > aes::kMaxInput) {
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
  if (hasIv && !base64::decodeBlock16(ivText, ivLength, iv)) throw BadFormat();
  std::size_t dataSize = 0;
  if (!base64::decodedSize(dataText, dataLength, dataSize)) throw BadFormat();
  // An empty value is written without IV; an IV without data is a value that lost its
  // ciphertext.
  if (dataSize == 0) {
    if (hasIv) throw BadFormat();
    return std::string();
  }
  if (!hasIv) throw BadFormat();

  // The ciphertext is decoded straight into the result and decrypted in place; the extra block
  // is the room Update may need.
  std::string out(dataSize + kBlock, '\0');
  auto* buffer = reinterpret_cast<unsigned char*>(&out[0]);
  if (!base64::decode(dataText, dataLength, buffer)) throw BadFormat();
  if (!isAes128Cbc(key.schema())) throw NoCurrentKey();
  if (dataSize > aes::kMaxInput) {
    throw DecryptionFailed("data too long");
  }
  out.resize(decryptInto(key, iv, buffer, dataSize, buffer));
  return out;
}

std::string toString(const EncryptedMessage& message) {
  if (message.schema.empty()) return std::string(message.data.begin(), message.data.end());
  if (!isAes128Cbc(message.schema)) {
    std::string text = "$" + message.schema + "$";
    base64::append(text, message.iv.data(), message.iv.size());
    text += '$';
    base64::append(text, message.data.data(), message.data.size());
    return text;
  }
  // The text form other components read; this library pads its Base64.
  return korvel::crypto::protectedvalue::format(message.iv.data(), message.iv.size(),
                                                message.data.data(), message.data.size(), true);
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
    if (!base64::decodeBlock16(text.data() + kPrefixLength, separator - kPrefixLength,
                               message.iv.data())) {
      throw BadFormat();
    }
  }
  message.data = decodeOrThrow(text.data() + separator + 1, text.size() - separator - 1);
  // Either both parts or neither: an empty value has no IV, and an IV without data is a value
  // that lost its ciphertext.
  if (message.iv.empty() != message.data.empty()) throw BadFormat();
  return message;
}

std::string base64Encode(const Bytes& bytes) {
  std::string text;
  base64::append(text, bytes.data(), bytes.size());
  return text;
}

Bytes base64Decode(const std::string& text) { return decodeOrThrow(text.data(), text.size()); }

namespace detail {

void TEST_resetClearValueWarning() { g_clearWarningGiven.store(false); }

}  // namespace detail

}  // namespace SymmetricEncryption
}  // namespace Velmora

// The default key (empty schema, no bytes); never destroyed.
void Xib::LoadSteps::createDefaultKey() {
  Velmora::SymmetricEncryption::g_defaultKey.store(Velmora::SymmetricEncryption::defaultKey(),
                                                   std::memory_order_release);
}
