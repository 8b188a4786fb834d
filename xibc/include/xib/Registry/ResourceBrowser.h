// Lists the registry's resources that match a filter. browse() runs one query and appends its
// results; hasNext/next/reset step through them. The filter collects the criteria; a browser
// shares the criteria of the filter it was made with, so setters called on that filter before
// browse() change what it asks for. Handles, browsers and filters are not synchronised.
#pragma once

#include "xib/Registry/Resource.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Controller {
class RegistryConfiguration;
}
namespace Registry {

class ResourceDBOFilter;

class XIB_EXPORT ResourceBrowser {
 public:
  class XIB_EXPORT Filter {
   public:
    // Nothing set: every resource that belongs to an application.
    Filter();
    Filter(const Filter& other);
    Filter& operator=(const Filter& other);
    ~Filter();

    // Each setter stores the value and returns the filter; setting a criterion again replaces
    // its value.
    Filter& UID(const std::string& uid);
    // The empty text selects the resources without a parent.
    Filter& parentUID(const std::string& uid);
    Filter& appUID(const std::string& uid);
    Filter& serviceId(const std::string& id);
    Filter& resourceType(const std::string& type);
    // The resources that reference the resource with this UID (parent links do not count).
    Filter& requirementUID(const std::string& uid);
    // The resources that the resource with this UID references.
    Filter& dependentResourceUID(const std::string& uid);
    Filter& enabled(bool enabled);
    // One more required tag (property value); an entry of the same name is replaced.
    Filter& tagValue(const std::string& name, const std::string& value);
    Filter& settingValue(const std::string& name, const std::string& value);

    // The criteria as the database object reads them (shared, not copied).
    const ResourceDBOFilter& getDBOFilter() const;

    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  ResourceBrowser(const Controller::RegistryConfiguration& configuration, const Filter& filter);
  ResourceBrowser(const ResourceBrowser& other);
  ResourceBrowser& operator=(const ResourceBrowser& other);
  ~ResourceBrowser();

  // Appends every matching resource; on failure nothing is appended.
  void browse();
  bool hasNext() const;
  // Throws Xib::Util::Exception "Browser is already placed on the last object." at the end.
  Resource next() const;
  void reset() const;
  const std::vector<std::string>& getUIDs() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
