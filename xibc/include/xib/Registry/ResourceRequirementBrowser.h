// Lists resource requirements by criteria: the dependent resource's UID, the fulfilling
// resource's type and whether the link has a branch.
//
// Browsers and filters are handles: copies share one browser or one filter.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/ResourceRequirement.h"
#include "xib/Registry/ResourceRequirementDBO.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class XIB_EXPORT ResourceRequirementBrowser {
 public:
  class XIB_EXPORT Filter {
   public:
    // No criterion set: every requirement.
    Filter();
    Filter(const Filter& other);
    Filter& operator=(const Filter& other);
    ~Filter();

    // Requirements of the resource with this UID.
    Filter& resourceUID(const std::string& uid);
    // Requirements fulfilled by a resource of this type.
    Filter& resourceType(const std::string& type);
    // true: links whose branch is set and not empty; false: the others.
    Filter& withBranch(bool withBranch);

    // The criteria, shared with every copy of this filter and every browser made from it.
    const ResourceRequirementDBOFilter& getDBOFilter() const;

    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  // Runs no query; the browser keeps sharing `filter`'s criteria.
  ResourceRequirementBrowser(const Controller::RegistryConfiguration& configuration,
                             const Filter& filter);
  ResourceRequirementBrowser(const ResourceRequirementBrowser& other);
  ResourceRequirementBrowser& operator=(const ResourceRequirementBrowser& other);
  ~ResourceRequirementBrowser();

  // Appends every matching requirement (a second call appends them again) and goes back to
  // the first.
  void browse();
  bool hasNext() const;
  // Raises "Browser is already placed on the last object." past the end.
  ResourceRequirement next() const;
  void reset() const;
  // The fulfilling resources' UIDs, parallel to the requirements.
  const std::vector<std::string>& getUIDs() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
