// The operations that the binding adds to the registry's classes.
#pragma once

#include "ContainerOps.h"
#include "XibPhpRuntime.h"
#include "xib/Registry/BackupArchive.h"
#include "xib/Registry/SettingsMassEncrypter.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace xibphp {

constexpr std::size_t kMassEncryptionKeySize = 16;

// A text stored into a field of a value PHP holds: bounded by what memory_limit leaves, like
// the strings a vector stores.
inline void storeText(std::string& field, const std::string& text) {
  checkStoredText(text);
  field = text;
}

// The AES key of a mass encryption, read straight from the PHP string (no copy stays in the
// module): exactly 16 bytes, since a shorter string would be read past its end, a longer one cut
// silently, and PHP null is no key.
inline const char* massEncryptionKey(const zval* key) {
  if (Z_TYPE_P(key) != IS_STRING || Z_STRLEN_P(key) != kMassEncryptionKeySize) {
    throw std::invalid_argument("Wrong encryption key size");
  }
  return Z_STRVAL_P(key);
}

// Encrypts the registry's clear password values with the key.
inline void massEncrypt(const Xib::Registry::SettingsMassEncrypter& encrypter, zval* key) {
  encrypter.encrypt(massEncryptionKey(key), kMassEncryptionKeySize);
}

// Moves every password value from the current key to the given one.
inline void massReencrypt(const Xib::Registry::SettingsMassEncrypter& encrypter, zval* key) {
  encrypter.reencrypt(massEncryptionKey(key), kMassEncryptionKeySize);
}

// The document of a backup archive, as text.
inline std::string backupArchiveText(const Xib::Registry::BackupArchive& archive) {
  std::ostringstream out;
  archive.dump(out);
  return out.str();
}

// A backup archive read from its document given as text; the reader's failures pass on.
inline Xib::Registry::BackupArchive createBackupArchive(
    const Xib::Controller::RegistryConfiguration& configuration, const std::string& text) {
  std::istringstream in(text);
  return Xib::Registry::BackupArchive(configuration, in);
}

}  // namespace xibphp
