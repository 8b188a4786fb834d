// That a resource uses another resource to satisfy one of its requirements: the referenced
// resource's UID and type, the requirement's ID and branch, and whether the reference is
// unique within a uniqueness scope.
//
// A handle: copies share one record, so a setter called through one copy is seen through every
// copy. Not synchronised; copies may be made and destroyed on any thread.
#pragma once

#include "xib/xib_export.h"

#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class ResourceLinkDBO;

class XIB_EXPORT ResourceReference {
 public:
  // Empty texts, not unique.
  ResourceReference();
  ResourceReference(const std::string& uid, const std::string& type);
  // A copy of the stored link's values, seen from its dependent resource: the base resource's
  // UID and type, requirement ID and branch; unique with the link's scope only for a link of
  // relation 2. Keeps no reference to the link.
  explicit ResourceReference(const std::shared_ptr<ResourceLinkDBO>& link);
  ResourceReference(const ResourceReference& other);
  ResourceReference& operator=(const ResourceReference& other);
  ~ResourceReference();

  std::string getUID() const;
  std::string getType() const;
  std::string getRequirementID() const;
  void setRequirementID(const std::string& requirementID);
  std::string getBranch() const;
  void setBranch(std::string branch);
  bool isUnique() const;
  std::string getUniquenessScope() const;
  // Makes the reference unique within `scope`; the flag cannot be cleared again.
  void setUnique(const std::string& scope);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

using ResourceReferences = std::vector<ResourceReference>;

}  // namespace Registry
}  // namespace Xib
