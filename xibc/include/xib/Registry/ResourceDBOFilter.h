// The criteria of a resource query, as the resource browser's filter collects them and the
// resource database object reads them: each criterion a value with a set flag (all unset at
// construction), plus the tag and setting maps (one value per name; "set" when not empty).
// A handle: copies share one set of criteria.
#pragma once

#include "xib/xib_export.h"

#include <map>
#include <memory>
#include <string>

namespace Xib {
namespace Registry {

class XIB_EXPORT ResourceDBOFilter {
 public:
  using Values = std::map<std::string, std::string>;

  ResourceDBOFilter();
  ResourceDBOFilter(const ResourceDBOFilter& other);
  ResourceDBOFilter& operator=(const ResourceDBOFilter& other);
  ~ResourceDBOFilter();

  // Each setter stores the value, sets its flag and returns the filter; setting a criterion
  // again replaces its value.
  ResourceDBOFilter& UID(const std::string& uid);
  // The empty text selects resources without a parent.
  ResourceDBOFilter& parentUID(const std::string& uid);
  ResourceDBOFilter& appUID(const std::string& uid);
  ResourceDBOFilter& serviceId(const std::string& id);
  ResourceDBOFilter& resourceType(const std::string& type);
  // Resources that reference (not as their parent) the resource with this UID.
  ResourceDBOFilter& requirementUID(const std::string& uid);
  // Resources that the resource with this UID references.
  ResourceDBOFilter& dependentResourceUID(const std::string& uid);
  ResourceDBOFilter& enabled(bool enabled);
  // One more entry of the map; an entry of the same name is replaced.
  ResourceDBOFilter& tagValue(const std::string& name, const std::string& value);
  ResourceDBOFilter& settingValue(const std::string& name, const std::string& value);

  bool hasUID() const;
  bool hasParentUID() const;
  bool hasAppUID() const;
  bool hasServiceId() const;
  bool hasResourceType() const;
  bool hasRequirementUID() const;
  bool hasDependentResourceUID() const;
  bool hasEnabled() const;
  bool hasTagValues() const;
  bool hasSettingValues() const;

  std::string getUID() const;
  std::string getParentUID() const;
  std::string getAppUID() const;
  std::string getServiceId() const;
  std::string getResourceType() const;
  std::string getRequirementUID() const;
  std::string getDependentResourceUID() const;
  bool getEnabled() const;
  Values getTagValues() const;
  Values getSettingValues() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
