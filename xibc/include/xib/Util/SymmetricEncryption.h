// Protected values: the cipher and the text form in which secrets are stored.
//
// A protected value is stored as "$AES-128-CBC$" + Base64(IV) + "$" + Base64(ciphertext)
// (AES-128-CBC, PKCS#7 padding, a fresh random IV per value), or as the value itself while no
// key is installed. Other components of the panel read and write the same text, so the format
// is fixed byte for byte.
//
// Thread safety: every function may be called from any thread. `setCurrentKey` may run while
// other threads use keys obtained from `currentKey`: a replaced key is retired, never
// destroyed, so such references stay valid until the process ends.
//
// Failures are reported with the exception family below (not with Xib::Util::Exception).
#pragma once

#include "xib/xib_export.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Velmora {
namespace SymmetricEncryption {

using Bytes = std::vector<std::uint8_t>;

class XIB_EXPORT Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message);
  ~Exception() override;
};

class XIB_EXPORT BadFormat : public Exception {
 public:
  BadFormat();
  ~BadFormat() override;
};

// The text after the prefix is OpenSSL's description of the failed step.
class XIB_EXPORT DecryptionFailed : public Exception {
 public:
  explicit DecryptionFailed(const std::string& libraryText);
  ~DecryptionFailed() override;
};

class XIB_EXPORT EncryptionFailed : public Exception {
 public:
  explicit EncryptionFailed(const std::string& libraryText);
  ~EncryptionFailed() override;
};

class XIB_EXPORT NoCurrentKey : public Exception {
 public:
  NoCurrentKey();
  ~NoCurrentKey() override;
};

class XIB_EXPORT UnsupportedSchema : public Exception {
 public:
  explicit UnsupportedSchema(const std::string& schema);
  ~UnsupportedSchema() override;
};

// A key: schema "AES-128-CBC" with 16 bytes, or the empty schema (no encryption).
class XIB_EXPORT EncryptionKey {
 public:
  // "AES-128-CBC" requires count == 16 (else Exception "Wrong encryption key size"); the empty
  // schema reads no byte and keeps `count` zero bytes; any other schema throws
  // UnsupportedSchema.
  EncryptionKey(const std::string& schema, const std::uint8_t* bytes, std::size_t count);
  EncryptionKey(const EncryptionKey&);
  EncryptionKey& operator=(const EncryptionKey&);
  // Wipes the key bytes.
  ~EncryptionKey();

  const std::string& schema() const { return schema_; }
  const Bytes& key() const { return key_; }

 private:
  std::string schema_;
  Bytes key_;
};

// An encrypted value, or a clear one when `schema` is empty (then `data` is the value).
struct EncryptedMessage {
  std::string schema;
  Bytes iv;
  Bytes data;
};

// The key installed with setCurrentKey, or the default key (empty schema) while none is.
XIB_EXPORT const EncryptionKey& currentKey();

// Builds a key as the EncryptionKey constructor does and makes it current. When building
// throws, the current key stays in force.
XIB_EXPORT void setCurrentKey(const std::string& schema, const std::uint8_t* bytes,
                              std::size_t count);

// With an empty-schema key the message holds the clear value (and the first non-empty value
// protected that way logs one warning per process). Throws EncryptionFailed.
XIB_EXPORT EncryptedMessage encrypt(const std::string& plaintext, const EncryptionKey& key);

// Throws NoCurrentKey for an encrypted message and an empty-schema key, BadFormat for an IV
// that is not 16 bytes, DecryptionFailed for a wrong key or damaged data.
XIB_EXPORT std::string decrypt(const EncryptedMessage& message, const EncryptionKey& key);

// decrypt(fromString(text), key) with the same results and exceptions, without the
// intermediate message: the stored text is decoded straight into the result.
XIB_EXPORT std::string decrypt(const std::string& text, const EncryptionKey& key);

XIB_EXPORT std::string toString(const EncryptedMessage& message);

// A text without the "$AES-128-CBC$" prefix is a clear value. Throws BadFormat.
XIB_EXPORT EncryptedMessage fromString(const std::string& text);

// Standard Base64 alphabet. Encoding pads with "="; decoding accepts the padded and the
// unpadded form and throws BadFormat for anything else.
XIB_EXPORT std::string base64Encode(const Bytes& bytes);
XIB_EXPORT Bytes base64Decode(const std::string& text);

}  // namespace SymmetricEncryption
}  // namespace Velmora
