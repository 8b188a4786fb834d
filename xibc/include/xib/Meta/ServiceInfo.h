// One service of a package: the unit the controller provisions as a resource of its own type.
//
// A handle pairs the service's shared implementation with its package, so a service keeps its
// package (and the package's document) alive; the package keeps its services without a
// reference back. Everything is read-only; lists read on first use are published whole, so
// handles may be read on any thread.
#pragma once

#include "xib/Controller/SettingMeta.h"
#include "xib/Meta/Counter.h"
#include "xib/Meta/LicenseInfo.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/RequirementInfo.h"
#include "xib/Meta/ScriptInfo.h"
#include "xib/Meta/ServicePresentationInfo.h"
#include "xib/Meta/SettingGroup.h"
#include "xib/Meta/URLMappingInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Meta {

class XIB_EXPORT ServiceInfo {
 public:
  class ServiceInfoImp;

  ServiceInfo(const std::shared_ptr<ServiceInfoImp>& imp, const PackageInfo& package);
  ServiceInfo(const ServiceInfo& other);
  ServiceInfo& operator=(const ServiceInfo& other);
  ~ServiceInfo();

  // "" for the service of a 1.0 package.
  const std::string& id() const;
  // The first class, or "".
  const std::string& serviceClass() const;
  std::vector<std::string> serviceClasses() const;
  const std::string& resourceType() const;
  bool singular() const;
  // The same for every handle of one service.
  const void* identity() const;
  PackageInfo package() const;
  ServicePresentationInfo presentation() const;
  // The licence of the service's first "license" element (none is allowed).
  LicenseInfo license() const;
  // The groups of the service's "settings" element, also those without settings.
  Util::SharedList<SettingGroup> settingGroups() const;
  // The settings standing directly in "settings", by id (the first of equal ids wins); a 1.0
  // package's settings marked global are the package's, not the service's.
  Util::SharedMap<std::string, Controller::SettingMeta> settingSetMeta() const;
  // Those and the settings of every group at any depth; a direct setting beats a grouped one.
  Util::SharedMap<std::string, Controller::SettingMeta> settingSetMetaRecursive() const;
  // The choices of the "requirements" element, then its other requirements.
  Util::SharedList<RequirementInfo> requirements() const;
  // Usage counters (1.1 and later).
  Util::SharedList<Counter> counters() const;
  // The scripts of the chosen requirement alternatives (`keys`, in their order, a key given
  // twice giving its scripts twice), or those that apply always when that is none. Within a
  // key: configuration, backup, verify, resource and licence scripts, each in document order.
  // Throws "element with unspecified 'requirements-id'".
  Util::SharedList<ScriptInfo> scripts(const std::list<std::string>& keys) const;
  // The URL mappings of the chosen requirement alternatives (`keys`, in their order, a key
  // given twice giving its mappings twice), or those that apply always when that is none.
  // Throws "element with unspecified 'requirements-id'".
  Util::SharedList<URLMappingInfo> URLMapping(const std::list<std::string>& keys) const;
  // The web-space requirement over URLMapping(keys).
  RequirementInfo URLMappingAsRequirement(const std::list<std::string>& keys) const;
  // A new list, one handle per child service, in document order.
  Util::SharedList<ServiceInfo> childServices() const;
  // The service whose childServices listed this one (on this package object); none for a
  // top-level service or before the parent's children were listed.
  boost::optional<ServiceInfo> parent() const;

  ServiceInfoImp& imp() const { return *imp_; }

 private:
  std::shared_ptr<ServiceInfoImp> imp_;
  PackageInfo package_;
};

// A service without its package: how a package and a parent service keep their services.
struct ServiceInfoHolder {
  std::shared_ptr<ServiceInfo::ServiceInfoImp> imp;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::ServiceInfo);
