// AES-128-CBC with PKCS#7 padding for the panel's secrets, and their protected-value text.
//
// AesCryptProvider holds one key (the first 16 bytes of what it is given; fewer are refused)
// and takes the IV per call (its first 16 bytes; fewer are refused). Failures raise
// vexception (argument checks) or vosexception ("BCryptEncrypt()", "BCryptDecrypt()", code 13:
// a wrong key or damaged data). encrypt and decrypt of every provider of the library are
// serialised by one lock, so a setKey on another thread is seen whole.
//
// Korvel::Security::defaultCryptProvider is the process's provider keyed with the panel's key
// "sym_key" from the panel service. The key is fetched once and again only after a value under
// the registry key "SOFTWARE\Korvel\Zem Config\Config\sym_key" (32-bit view) changed, which a
// registry change watcher reports (a forked child watches anew and fetches once more); a
// failed re-fetch keeps the old key and is tried again at the next call.
//
// Protected-value text: "$AES-128-CBC$" + Base64(IV) + "$" + Base64(ciphertext) of the text's
// UTF-8 bytes, written without "=" padding and read in either form (characters outside the
// Base64 alphabet are skipped). "$AES-128-CBC$$" (an empty value written with neither part)
// reads as the empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winutil {

class AesCryptProvider {
 public:
  using Bytes = std::vector<std::uint8_t>;
  // The largest size generateKey makes.
  static constexpr std::size_t kMaxGeneratedKey = 1024 * 1024;

  explicit AesCryptProvider(const Bytes& key);
  ~AesCryptProvider();
  AesCryptProvider(const AesCryptProvider&) = delete;
  AesCryptProvider& operator=(const AesCryptProvider&) = delete;

  // "Invalid key data size" for fewer than 16 bytes; the previous key stays then.
  void setKey(const Bytes& key);
  Bytes encrypt(const Bytes& data, const Bytes& iv);
  Bytes decrypt(const Bytes& data, const Bytes& iv);
  // Random bytes; "Invalid key size" for 0 or more than kMaxGeneratedKey.
  static Bytes generateKey(std::size_t size);

 private:
  std::uint8_t key_[16] = {};
};

namespace Korvel {
namespace Security {

// The shared provider (owned by the library).
AesCryptProvider* defaultCryptProvider();

std::string encryptPassword(const std::string& text);
std::string encryptPassword(const std::string& text, const AesCryptProvider::Bytes& key);
// Text without the marker comes back unchanged. "Invalid cipher text format" unless exactly
// two non-empty pieces follow the marker ("$AES-128-CBC$$" excepted).
std::string decryptPassword(const std::string& text);
std::string decryptPassword(const std::string& text, const AesCryptProvider::Bytes& key);

}  // namespace Security
}  // namespace Korvel

// Base64 without padding; reading skips characters outside the alphabet.
std::string toBase64(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> fromBase64(const std::string& text);

}  // namespace winutil
