// Which properties of a package's objects are passwords, and their conversion between clear
// text and the stored protected text (PasswordSettings.h).
//
// Built from the package's descriptor by the database object that reads or writes the
// properties, once per use or kept per descriptor file (forDescriptor); immutable afterwards. A
// property whose name is not a password setting of the scope asked for comes back as an unchanged
// copy (Property::clone). Names are compared exactly. Failures are those of PasswordSettings.h; the
// given property is never changed.
#pragma once

#include "xib/Meta/PackageInfo.h"
#include "xib/Registry/Property.h"
#include "xib/xib_export.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class SettingsEncrypter {
 public:
  explicit SettingsEncrypter(const Meta::PackageInfo& package);

  // The encrypter of the package whose descriptor is the file at `path` (Meta::getPackageInfo
  // reads it). Kept per path while the file is the same one (device, inode, size, change and
  // modification times) and had not changed for a while when it was read, so that a save does
  // not parse the descriptor again; any difference, or a file that cannot be examined, reads
  // it again (and raises getPackageInfo's errors).
  static std::shared_ptr<const SettingsEncrypter> forDescriptor(const std::string& path);

  Property decryptGlobalProperty(const Property& property) const;
  Property encryptGlobalProperty(const Property& property) const;
  Property decryptServiceProperty(const std::string& serviceID, const Property& property) const;
  Property encryptServiceProperty(const std::string& serviceID, const Property& property) const;

  bool isGlobalPassword(const std::string& name) const;
  bool isServicePassword(const std::string& serviceID, const std::string& name) const;

  // The password setting ids of the package's global settings, and per service id those of
  // each service (a service without any is absent).
  const std::set<std::string>& globalPasswords() const { return globalPasswords_; }
  const std::map<std::string, std::set<std::string>>& servicePasswords() const {
    return servicePasswords_;
  }

 private:
  std::set<std::string> globalPasswords_;
  std::map<std::string, std::set<std::string>> servicePasswords_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
