#include "xib/Registry/PasswordSettings.h"

#include "registry/UnreadableKeyFile.h"
#include "utils/TextLength.h"
#include "xib/Util/SymmetricEncryption.h"

#include <mutex>

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace se = Velmora::SymmetricEncryption;

namespace {

const char kProtectedPrefix[] = "$AES-128-CBC$";
const char kNoKeyForPasswords[] =
    "A password setting cannot be stored without an encryption key: run xib-registry-setup on "
    "the registry configuration file, which creates the registry's key file, or install a key "
    "with Xib::Controller::setEncryptionKey before saving.";

std::mutex& unreadableMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed: a save may come at exit
  return *mutex;
}

std::string& unreadablePath() {
  static std::string* path = new std::string;
  return *path;
}

template <typename Convert>
Property convertProperty(const Property& property, Convert convert) {
  // The UUID ties the values to the setting the user chose; dropping it would make the
  // stored property a different one.
  Property converted(property.getName());
  converted.setUUID(property.getUUID());
  for (unsigned i = 0; i < property.size(); ++i)
    converted.appendValue(convert(property.getValue(i)));
  return converted;
}

}  // namespace

void noteUnreadableKeyFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(unreadableMutex());
  unreadablePath() = path;
}

std::string unreadableKeyFile() {
  std::lock_guard<std::mutex> lock(unreadableMutex());
  return unreadablePath();
}

std::string protectPasswordValue(const std::string& value) {
  const se::EncryptionKey& key = se::currentKey();
  // A secret is never stored in the clear; an empty value holds none.
  if (key.schema().empty() && !value.empty()) {
    const std::string unreadable = unreadableKeyFile();
    if (unreadable.empty()) throw se::Exception(kNoKeyForPasswords);
    throw se::Exception(
        "A password setting cannot be stored without an encryption key: the registry's key "
        "file " +
        unreadable +
        " exists but cannot be read by this account; save as an account that may read it, or "
        "install a key with Xib::Controller::setEncryptionKey before saving.");
  }
  return se::toString(se::encrypt(value, key));
}

std::size_t protectedPasswordLength(const std::string& value) {
  if (se::currentKey().schema().empty()) return Util::utf16Length(value);
  // The prefix, the IV's 24 Base64 characters, "$", then the Base64 of the padded ciphertext.
  const std::size_t cipherBytes = (value.size() / 16 + 1) * 16;
  return sizeof(kProtectedPrefix) - 1 + 24 + 1 + (cipherBytes + 2) / 3 * 4;
}

std::string revealPasswordValue(const std::string& stored) {
  return se::decrypt(stored, se::currentKey());
}

bool isProtectedPasswordValue(const std::string& stored) {
  return stored.compare(0, sizeof(kProtectedPrefix) - 1, kProtectedPrefix) == 0;
}

Property encryptPasswordProperty(const Property& property) {
  return convertProperty(property, protectPasswordValue);
}

Property decryptPasswordProperty(const Property& property) {
  return convertProperty(property, revealPasswordValue);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
