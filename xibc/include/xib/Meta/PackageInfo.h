// A package's descriptor model: the identity and version of the application, the version of
// the standard its descriptor follows, its services, requirements and presentation.
//
// A shared handle over a read-only implementation that keeps the parsed descriptor alive.
// Lists read on first use are published whole, under a lock, so one package may be read on
// several threads (the cache hands the same object to every caller).
#pragma once

#include "xib/Controller/SettingMeta.h"
#include "xib/Meta/AspectInfo.h"
#include "xib/Meta/ContentDeliveryInfo.h"
#include "xib/Meta/PresentationInfo.h"
#include "xib/Meta/RequirementInfo.h"
#include "xib/Meta/SettingGroup.h"
#include "xib/Meta/UpdateInfo.h"
#include "xib/Meta/VendorInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class ServiceInfo;

class XIB_EXPORT PackageInfo {
 public:
  class PackageInfoImp;

  // Builds the whole model from descriptor text (not a path). Throws the helper's parse and
  // version errors, "An Xib package shall contain at least one service (or emulated one for
  // Xib 1.0 packages)", "An Xib package shall contain at most one content delivery tag.",
  // "element with unspecified 'id'" for a master package without id, and the errors of the
  // vendor, presentation and content-delivery readers.
  explicit PackageInfo(const std::string& text);
  PackageInfo(const PackageInfo& other);
  PackageInfo& operator=(const PackageInfo& other);
  ~PackageInfo();

  const std::string& id() const;
  const std::string& name() const;
  const std::string& version() const;
  const std::string& release() const;
  const std::string& homepage() const;
  const std::string& packageDate() const;
  // The root's "version" attribute as written, else "1.0" or "1.1".
  const std::string& specVersion() const;
  // 10000, 10100, 10200 for 1.0, 1.1, 1.2.
  int specVersionAsInt() const;
  const std::string& masterId() const;
  const std::string& masterMatch() const;
  Util::SharedList<AspectInfo> aspects() const;
  PresentationInfo presentation() const;
  // The package's one "content" element; none without it.
  boost::optional<ContentDeliveryInfo> deliveryType() const;
  VendorInfo vendor() const;
  // For a 1.0 package without "packager", its homepage and URI as the 1.0 layout gives them.
  VendorInfo packager() const;
  // Patches and upgrades this package declares; the 1.0 forms with their match texts.
  Util::SharedList<UpdateInfo> updates() const;
  // A new list of the top-level services, in document order.
  Util::SharedList<ServiceInfo> services() const;
  // Every service, depth first, each before its children.
  Util::SharedList<ServiceInfo> servicesRecursive() const;
  ServiceInfo rootService() const;
  // The requirements of the top-level services (not of their children).
  Util::SharedList<RequirementInfo> requirements() const;
  // The groups of "settings" (1.0) or "global-settings" (later) holding a setting at some
  // depth. A 1.0 group holds only its settings marked global="true".
  Util::SharedList<SettingGroup> globalSettingGroups() const;
  // The global settings outside groups, by id: in 1.0 the settings of "settings" marked
  // global="true" (exactly), later every setting of "global-settings".
  Util::SharedMap<std::string, Controller::SettingMeta> globalSettingsMeta() const;
  // Those and the settings of the global groups at any depth.
  Util::SharedMap<std::string, Controller::SettingMeta> globalSettingsMetaRecursive() const;

  PackageInfoImp& imp() const { return *imp_; }

 private:
  friend class ServiceInfo;
  explicit PackageInfo(std::shared_ptr<PackageInfoImp> imp);
  std::shared_ptr<PackageInfoImp> imp_;
};

// The package read from the descriptor file at `path`, through the process-wide cache (keyed
// by the path exactly as given). Throws "Path to package meta file is empty." and
// "Failed to open meta file <path> for reading.", and the constructor's errors.
XIB_EXPORT PackageInfo getPackageInfo(const std::string& path);
// Drops the cached package of `path`; true when there was one. Handles already returned
// keep their package.
XIB_EXPORT bool removeCachedPackageInfo(const std::string& path);
// The most packages kept (0, the value at load, caches nothing); trims the cache to it.
XIB_EXPORT void setPackageInfoCacheLimit(unsigned int limit);

}  // namespace Meta
}  // namespace Xib
