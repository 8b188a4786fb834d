#include "registry/dba_sqlweave/SettingsEncrypter.h"

#include "xib/Controller/SettingMeta.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Registry/PasswordSettings.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

bool isPassword(const Controller::SettingMeta& meta) {
  return meta.type() == Controller::SettingMeta::SETTING_VALUE_TYPE_PASSWORD;
}

}  // namespace

SettingsEncrypter::SettingsEncrypter(const Meta::PackageInfo& package) {
  for (const auto& entry : package.globalSettingsMetaRecursive()) {
    if (isPassword(entry.second)) globalPasswords_.insert(entry.second.id());
  }
  for (const Meta::ServiceInfo& service : package.servicesRecursive()) {
    for (const auto& entry : service.settingSetMetaRecursive()) {
      if (isPassword(entry.second)) servicePasswords_[service.id()].insert(entry.second.id());
    }
  }
}

bool SettingsEncrypter::isGlobalPassword(const std::string& name) const {
  return globalPasswords_.count(name) != 0;
}

bool SettingsEncrypter::isServicePassword(const std::string& serviceID,
                                          const std::string& name) const {
  auto service = servicePasswords_.find(serviceID);
  return service != servicePasswords_.end() && service->second.count(name) != 0;
}

Property SettingsEncrypter::decryptGlobalProperty(const Property& property) const {
  return isGlobalPassword(property.getName()) ? decryptPasswordProperty(property)
                                              : property.clone();
}

Property SettingsEncrypter::encryptGlobalProperty(const Property& property) const {
  return isGlobalPassword(property.getName()) ? encryptPasswordProperty(property)
                                              : property.clone();
}

Property SettingsEncrypter::decryptServiceProperty(const std::string& serviceID,
                                                   const Property& property) const {
  return isServicePassword(serviceID, property.getName()) ? decryptPasswordProperty(property)
                                                          : property.clone();
}

Property SettingsEncrypter::encryptServiceProperty(const std::string& serviceID,
                                                   const Property& property) const {
  return isServicePassword(serviceID, property.getName()) ? encryptPasswordProperty(property)
                                                          : property.clone();
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
