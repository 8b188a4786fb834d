// Rewrites every stored password setting of the registry at once: `encrypt` protects the values
// that are still clear text, `reencrypt` moves every value from the process-wide current key to
// a new one.
//
// Which settings are passwords comes from the descriptors of the registered packages (type
// "password"), never from the stored value. Covered: the settings of applications and of their
// resources, the global and per-service settings of package configurations, and the settings
// kept in application and resource backups (a backup read after a re-encryption must decrypt
// with the new key like everything else).
//
// A run is all or nothing: it reads what it rewrites with locking reads and writes it on one
// connection of its own (outside any registry transaction of the calling thread), and commits
// once at the end. Any failure rolls everything back, is logged on "XIBC" with the prefix
// "[SettingMassEncrypter::encrypt]: " and is rethrown unchanged: Velmora::SymmetricEncryption's
// BadFormat, NoCurrentKey (a protected value while no current key is set), DecryptionFailed
// (a value the current key cannot read) or EncryptionFailed; rdbms::Error; Xib::Util::Exception
// for an unreadable descriptor or a protected value wider than its column. Neither values nor
// keys ever reach a log line or an exception text.
//
// The registry keeps a key check (a fixed text protected under the key of its secrets, in a
// registry object of type "xib.registry.key-check"). `reencrypt` verifies the current key
// against it before it rewrites anything and refuses a key that does not match
// (Xib::Util::Exception, nothing changed); it also refuses, whether or not there is a check, a
// protected value that the current key decrypts to something that is not text (a wrong key
// passes the padding check now and then). Every run that ends with all secrets under its new
// key writes the check for that key: a re-encryption always, an encryption when the registry
// had none and every already protected value decrypts to text under the new key (so a
// registry made before the check gets one on its first such run).
//
// No operation changes the process-wide current key: after `reencrypt` the caller installs the
// new key itself. A handle: copies share one body; a handle is used by one thread at a time.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/xib_export.h"

#include <cstddef>
#include <memory>

namespace Xib {
namespace Registry {

class XIB_EXPORT SettingsMassEncrypter {
 public:
  // Keeps a copy of the configuration handle; touches no database.
  explicit SettingsMassEncrypter(const Controller::RegistryConfiguration& configuration);
  SettingsMassEncrypter(const SettingsMassEncrypter& other);
  SettingsMassEncrypter& operator=(const SettingsMassEncrypter& other);
  ~SettingsMassEncrypter();

  // Protects the clear password values with the AES-128 key of exactly `size` bytes at `key`;
  // values already protected (under any key) stay as they are. A size other than 16 or a null
  // key raises Xib::Util::Exception before anything is read.
  void encrypt(const char* key, std::size_t size) const;
  // The same with the 16 bytes at `key` (the caller guarantees them).
  void encrypt(const char* key) const;
  // Protects the clear password values with the current key (none set: nothing changes).
  void encrypt() const;
  // Decrypts every password value with the current key and protects it with the AES-128 key of
  // exactly `size` bytes at `key`; clear values are protected too. Key checks as `encrypt`.
  void reencrypt(const char* key, std::size_t size) const;
  // The same with the 16 bytes at `key`.
  void reencrypt(const char* key) const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
