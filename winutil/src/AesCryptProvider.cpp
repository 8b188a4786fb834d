/*
 * Encrypts and decrypts byte buffers with AES-128 in CBC mode and, on top of that, turns passwords
 * into marked text values and back. The password functions without a key argument use one shared
 * provider, whose key is fetched on first use and again after the registry watch reports a change;
 * those given a key build a short-lived provider. Each value carries its own IV, so only the key
 * must match to read it. One mutex covers cipher calls and key swaps, a second, fork-safe one the
 * shared provider's state; where both are held, the fork-safe one is taken first.
 */
#include "winutil/AesCryptProvider.h"

#include "korvel/crypto/Aes128Cbc.h"
#include "korvel/crypto/Base64.h"
#include "korvel/crypto/Error.h"
#include "korvel/crypto/ProtectedValue.h"
#include "korvel/crypto/Random.h"
#include "korvel/ipc/Fork.h"
#include "korvel/registry/Registry.h"
#include "winutil/ErrorCodes.h"
#include "winutil/KorvelSrvClient.h"
#include "winutil/Registry.h"
#include "winutil/vexception.h"

#include <poll.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace winutil {

namespace {

namespace aes = korvel::crypto::aes128cbc;
namespace pv = korvel::crypto::protectedvalue;

// Serialises encrypt, decrypt and the key swap of every provider.
std::mutex& providerLock() {
  // Allocated once and not destroyed, so a provider used during static destruction still finds a
  // live mutex.
  static auto* lock = new std::mutex;
  return *lock;
}

const char kKeyName[] = "sym_key";

}  // namespace

AesCryptProvider::AesCryptProvider(const Bytes& key) { setKey(key); }

AesCryptProvider::~AesCryptProvider() { korvel::crypto::cleanse(key_, sizeof key_); }

void AesCryptProvider::setKey(const Bytes& key) {
  // A longer key is accepted and only its leading bytes are used. A short one throws before
  // anything is copied, so a provider that already had a key keeps it.
  if (key.size() < sizeof key_) {
    throw vexception("Invalid key data size", WINUTIL_LOCATION("", "AesCryptProvider::setKey"));
  }
  std::lock_guard<std::mutex> guard(providerLock());
  std::memcpy(key_, key.data(), sizeof key_);
}

AesCryptProvider::Bytes AesCryptProvider::encrypt(const Bytes& data, const Bytes& iv) {
  const char* function = "AesCryptProvider::encrypt";
  // The cipher receives only a pointer to the IV, so its length has to be checked here; bytes past
  // the first block are ignored.
  if (iv.size() < aes::kBlockSize) {
    throw vexception("Block length is longer than the provided IV length",
                     WINUTIL_LOCATION("", function));
  }
  if (data.size() > aes::kMaxInput) {
    throwOSException("BCryptEncrypt()", win32::ERROR_INVALID_PARAMETER,
                     WINUTIL_LOCATION("", function));
  }
  // Sized for the whole result up front, since the cipher writes straight into it; the resize
  // below then cuts it to the length actually written.
  Bytes out(aes::encryptedSize(data.size()));
  try {
    std::lock_guard<std::mutex> guard(providerLock());
    out.resize(aes::encrypt(key_, iv.data(), data.data(), data.size(), out.data()));
  } catch (const korvel::crypto::Error&) {
    throwOSException("BCryptEncrypt()", win32::ERROR_INVALID_DATA, WINUTIL_LOCATION("", function));
  }
  return out;
}

AesCryptProvider::Bytes AesCryptProvider::decrypt(const Bytes& data, const Bytes& iv) {
  const char* function = "AesCryptProvider::decrypt";
  if (iv.size() < aes::kBlockSize) {
    throw vexception("Block length is longer than the provided IV length",
                     WINUTIL_LOCATION("", function));
  }
  // CBC ciphertext consists of whole 16-byte blocks: 32 bytes pass, 20 leave a remainder of 4 and
  // are refused before the cipher runs.
  if (data.empty() || data.size() % aes::kBlockSize != 0 || data.size() > aes::kMaxInput) {
    throwOSException("BCryptDecrypt()", win32::ERROR_INVALID_DATA, WINUTIL_LOCATION("", function));
  }
  Bytes out(data.size() + aes::kBlockSize);
  try {
    std::lock_guard<std::mutex> guard(providerLock());
    out.resize(aes::decrypt(key_, iv.data(), data.data(), data.size(), out.data()));
  } catch (const korvel::crypto::Error&) {
    throwOSException("BCryptDecrypt()", win32::ERROR_INVALID_DATA, WINUTIL_LOCATION("", function));
  }
  return out;
}

// Also supplies the IVs for encryptWith(), so it is a general source of random bytes within the
// size limit.
AesCryptProvider::Bytes AesCryptProvider::generateKey(std::size_t size) {
  const char* function = "AesCryptProvider::generateKey";
  if (size == 0 || size > kMaxGeneratedKey) {
    throw vexception("Invalid key size", WINUTIL_LOCATION("", function));
  }
  Bytes bytes(size);
  try {
    korvel::crypto::randomBytes(bytes.data(), size);
  } catch (const korvel::crypto::Error&) {
    throwOSException("BCryptGenRandom()", win32::ERROR_GEN_FAILURE, WINUTIL_LOCATION("", function));
  }
  return bytes;
}

namespace Korvel {
namespace Security {

namespace {

// The default provider and what tells it that the panel's key changed.
struct Default {
  // Null until the first key fetch succeeds. Later keys are set into this same object, because
  // callers hold the raw pointer.
  std::unique_ptr<AesCryptProvider> provider;
  korvel::registry::Key key;
  std::unique_ptr<korvel::registry::ChangeWatcher> watcher;
  std::uint64_t generation = 0;  // the process that set up the watcher
  bool stale = false;            // a change was seen and the key not yet fetched again
};

korvel::ipc::ForkSafeMutex gDefaultLock;
Default& defaults() {  // guarded by gDefaultLock
  static auto* d = new Default();
  return *d;
}

std::vector<std::uint8_t> panelKey() { return KorvelSrvClient::getInstance()->getAesKey(kKeyName); }

// Watches the key's subtree; a watcher that cannot be set up is an error (the provider would
// otherwise never learn of a new key).
void watch(Default& d) {
  // The watcher was built on d.key, so it goes before the key is closed.
  d.watcher.reset();
  d.key.close();
  const std::string path = std::string(registry::kConfigKey) + "\\" + kKeyName;
  const long rc = korvel::registry::Key::create(korvel::registry::Hive::LocalMachine, path,
                                                korvel::registry::View::Wow64_32, d.key);
  if (rc != 0) {
    throwOSException("Unable to watch " + path, static_cast<std::uint32_t>(rc),
                     WINUTIL_LOCATION("", "Korvel::Security::defaultCryptProvider"));
  }
  auto watcher = std::make_unique<korvel::registry::ChangeWatcher>(d.key, true);
  if (watcher->status() != 0) {
    throwOSException("Unable to watch " + path, static_cast<std::uint32_t>(watcher->status()),
                     WINUTIL_LOCATION("", "Korvel::Security::defaultCryptProvider"));
  }
  d.watcher = std::move(watcher);
  // Recorded last: if anything above throws in a forked child, the generations still differ and
  // the next call sets up the watch again.
  d.generation = korvel::ipc::forkGeneration();
}

std::unique_ptr<AesCryptProvider> providerFor(const AesCryptProvider::Bytes& key) {
  return std::make_unique<AesCryptProvider>(key);
}

}  // namespace

// Returns a pointer that stays owned here and remains the same for later calls. The lock is held
// during the key fetch, so concurrent callers wait for it instead of fetching too.
AesCryptProvider* defaultCryptProvider() {
  std::lock_guard<korvel::ipc::ForkSafeMutex> guard(gDefaultLock);
  Default& d = defaults();
  // If the watch or the fetch throws, provider stays null and the next call starts over.
  if (!d.provider) {
    // Watch first: a change made while the key is fetched is then not missed.
    watch(d);
    std::vector<std::uint8_t> key = panelKey();
    d.provider = providerFor(key);
    korvel::crypto::cleanse(key.data(), key.size());
    d.stale = false;
    return d.provider.get();
  }
  if (d.generation != korvel::ipc::forkGeneration()) {
    // A forked child shares its parent's watch: it makes its own and fetches once more.
    watch(d);
    d.stale = true;
  }
  // One poll while nothing is queued (the common case); the watcher reads what is.
  pollfd queued{d.watcher->fd(), POLLIN, 0};
  // Any nonzero poll result, an error included, leads to wait(0), which decides whether there was
  // a change.
  if (::poll(&queued, 1, 0) != 0 && d.watcher->wait(0)) d.stale = true;
  // The flag is cleared only after the new key is in place. If the fetch throws, the next call
  // tries again, even with no further change queued.
  if (d.stale) {
    std::vector<std::uint8_t> key = panelKey();
    d.provider->setKey(key);
    korvel::crypto::cleanse(key.data(), key.size());
    d.stale = false;
  }
  return d.provider.get();
}

namespace {

// A new random IV for each call makes equal texts encrypt differently; it is stored beside the
// ciphertext for decryptWith().
std::string encryptWith(AesCryptProvider& provider, const std::string& text) {
  const AesCryptProvider::Bytes iv = AesCryptProvider::generateKey(16);
  const AesCryptProvider::Bytes data =
      provider.encrypt(AesCryptProvider::Bytes(text.begin(), text.end()), iv);
  return pv::format(iv.data(), iv.size(), data.data(), data.size(), false);
}

// The IV and ciphertext of a protected value; false for the empty value. Raises "Invalid
// cipher text format" unless exactly two non-empty pieces follow the marker.
bool pieces(const std::string& text, AesCryptProvider::Bytes& iv, AesCryptProvider::Bytes& data) {
  // The caller has already checked the marker, which is why the scan below can start right behind
  // it.
  if (text == pv::kEmptyValue) return false;
  std::vector<std::pair<std::size_t, std::size_t>> found;  // start, length
  // Empty pieces are skipped: after the marker, "aa$$bb$" yields "aa" and "bb" and is accepted,
  // while "aa$" yields one piece and is refused.
  for (std::size_t at = pv::kMarkerLength; at <= text.size();) {
    std::size_t end = text.find('$', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) found.emplace_back(at, end - at);
    // A third piece already decides the refusal, so the rest need not be scanned.
    if (found.size() > 2) break;
    at = end + 1;
  }
  if (found.size() != 2) {
    throw vexception("Invalid cipher text format",
                     WINUTIL_LOCATION("", "Korvel::Security::decryptPassword"));
  }
  iv = pv::decodeLenient(text.data() + found[0].first, found[0].second);
  data = pv::decodeLenient(text.data() + found[1].first, found[1].second);
  return true;
}

// Needs either a provider or a key; key is read only when provider is null.
std::string decryptWith(AesCryptProvider* provider, const AesCryptProvider::Bytes* key,
                        const std::string& text) {
  // Text without the marker counts as not encrypted and is returned unchanged.
  if (!pv::hasMarker(text.data(), text.size())) return text;
  AesCryptProvider::Bytes iv, data;
  if (!pieces(text, iv, data)) return std::string();
  std::unique_ptr<AesCryptProvider> own;
  if (provider == nullptr) {
    // Built only once the pieces are known to be well formed, so unmarked or empty values return
    // without the key's length being checked.
    own = providerFor(*key);
    provider = own.get();
  }
  AesCryptProvider::Bytes plain = provider->decrypt(data, iv);
  std::string out(plain.begin(), plain.end());
  // Wipes the intermediate copy; the returned string still holds the plaintext and belongs to the
  // caller.
  korvel::crypto::cleanse(plain.data(), plain.size());
  return out;
}

}  // namespace

std::string encryptPassword(const std::string& text) {
  return encryptWith(*defaultCryptProvider(), text);
}

std::string encryptPassword(const std::string& text, const AesCryptProvider::Bytes& key) {
  AesCryptProvider provider(key);
  return encryptWith(provider, text);
}

std::string decryptPassword(const std::string& text) {
  // Tested here as well as in decryptWith(), because the argument defaultCryptProvider() is
  // evaluated first and could fetch a key, or throw, for text that needs none.
  if (!pv::hasMarker(text.data(), text.size())) return text;
  return decryptWith(defaultCryptProvider(), nullptr, text);
}

std::string decryptPassword(const std::string& text, const AesCryptProvider::Bytes& key) {
  return decryptWith(nullptr, &key, text);
}

}  // namespace Security
}  // namespace Korvel

std::string toBase64(const std::vector<std::uint8_t>& bytes) {
  return korvel::crypto::base64::encode(bytes.data(), bytes.size(), false);
}

std::vector<std::uint8_t> fromBase64(const std::string& text) {
  return pv::decodeLenient(text.data(), text.size());
}

}  // namespace winutil
