// What the settings engine needs of the registry, the package configuration, the hosting
// context and an application resource, as narrow interfaces. The registry facade and the
// provisioning engine implement them (or adapt their objects to them); tests use small fakes.
//
// Nothing here owns what it returns by reference: the implementer keeps it alive for as long
// as the engine's call runs. Failures of an implementation pass through the engine unchanged.
#pragma once

#include "xib/Controller/Setting.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Controller {

// The settings of one scope word, keyed and ordered by setting id.
using SettingMap = Util::SharedMap<std::string, Setting>;
using ModifiableSettingMap = Util::SharedModifiableMap<std::string, Setting>;

// The registry's named counters for generated sequence values.
class XIB_EXPORT SettingSequences {
 public:
  virtual ~SettingSequences();
  // The next number of the counter `name`: 1 for a name not seen before, else the stored
  // counter plus 1, which is stored.
  virtual std::int32_t getSequence(const std::string& name) = 0;
};

// The registry's searches for stored values that clash with settings of a uniqueness scope.
// Each gets the settings filed under its scope word and returns clones of those that have a
// value equal to one stored for a setting of the same name and uuid on another registry
// object of the scope, one per setting id, in id order. A resource UID is empty for a
// resource that is not provisioned.
class XIB_EXPORT SettingDuplicateFinders {
 public:
  virtual ~SettingDuplicateFinders();
  virtual Util::SharedList<Setting> findGlobalScopeSettingDuplicates(
      const SettingMap& settings, const std::string& resourceUID) = 0;
  virtual Util::SharedList<Setting> findApplicationScopeSettingDuplicates(
      const SettingMap& settings, const std::string& packageConfigurationUID,
      const std::string& resourceUID) = 0;
  virtual Util::SharedList<Setting> findOwnerScopeSettingDuplicates(const SettingMap& settings,
                                                                    const std::string& resourceUID,
                                                                    const std::string& owner) = 0;
  virtual Util::SharedList<Setting> findResourceScopeSettingDuplicates(
      const SettingMap& settings, const std::string& applicationUID,
      const std::string& resourceUID) = 0;
};

// The registry facade as the settings engine sees it.
class XIB_EXPORT SettingsRegistry : public SettingSequences, public SettingDuplicateFinders {};

// A registry package configuration: a package series and its stored settings.
class XIB_EXPORT SettingsPackageConfiguration {
 public:
  virtual ~SettingsPackageConfiguration();
  virtual std::string getUID() const = 0;
  // The decimal text of the configuration's package series number.
  virtual std::string getSeries() const = 0;
  // Adds to `settings`, as new settings of the service's metadata in the package of this
  // series with `fullVersion` ("<version>-<release>"), the stored resource settings of the
  // service whose ids it declares and `settings` does not hold yet.
  virtual void getResourceSettingsForPackage(const std::string& fullVersion,
                                             const std::string& serviceId,
                                             ModifiableSettingMap& settings) const = 0;
  // The same for the stored global settings and the package's global setting metadata.
  virtual void getGlobalSettingsForPackage(const std::string& fullVersion,
                                           ModifiableSettingMap& settings) const = 0;
};

// The hosting context the settings processor works in.
class XIB_EXPORT SettingsContext {
 public:
  virtual ~SettingsContext();
  virtual SettingsRegistry& registry() = 0;
};

// An application resource: provisioned, or being registered.
class XIB_EXPORT SettingsApplicationResource {
 public:
  virtual ~SettingsApplicationResource();
  // The registry UID; asked only when isProvisioned().
  virtual std::string id() const = 0;
  virtual bool isProvisioned() const = 0;
  // The descriptor service the resource instantiates.
  virtual Meta::ServiceInfo serviceInfo() const = 0;
  // The full version ("<version>-<release>") of the resource's registry package.
  virtual std::string packageFullVersion() const = 0;
  virtual const SettingsPackageConfiguration& packageConfiguration() const = 0;
  // The UID of the resource's registry application.
  virtual std::string applicationUID() const = 0;
  // The parent resource, or null for a top-level resource.
  virtual const SettingsApplicationResource* parentResource() const = 0;
  // The current settings by id: stored ones when provisioned, else the initial settings.
  virtual SettingMap settings() const = 0;
  // The value of the resource's "owner" tag, "" when none.
  virtual std::string ownerTag() const = 0;
};

}  // namespace Controller
}  // namespace Xib
