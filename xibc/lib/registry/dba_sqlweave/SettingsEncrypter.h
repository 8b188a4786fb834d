// Which properties of a package's objects are passwords, and their conversion between clear
// text and the stored protected text (PasswordSettings.h).
//
// Built from the package's descriptor by the database object that reads or writes the
// properties, once per use; immutable afterwards. A property whose name is not a password
// setting of the scope asked for comes back as an unchanged copy (Property::clone). Names are
// compared exactly. Failures are those of PasswordSettings.h; the given property is never
// changed.
#pragma once

#include "xib/Meta/PackageInfo.h"
#include "xib/Registry/Property.h"
#include "xib/xib_export.h"

#include <map>
#include <set>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class XIB_EXPORT SettingsEncrypter {
 public:
  explicit SettingsEncrypter(const Meta::PackageInfo& package);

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
