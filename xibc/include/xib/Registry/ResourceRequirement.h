// A resource requirement: the registry's record that a resource (the dependent resource) has a
// requirement that another resource (the fulfilling resource) satisfies. Requirements are read,
// listed and removed here; they are written only by saving the dependent resource with its
// references, so save always fails.
//
// A handle: copies share one record.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Registry {

class ResourceRequirementDBO;

class XIB_EXPORT ResourceRequirement {
 public:
  // A new record, never stored.
  explicit ResourceRequirement(const Controller::RegistryConfiguration& configuration);
  // Wraps `dbo`.
  ResourceRequirement(const Controller::RegistryConfiguration& configuration,
                      const std::shared_ptr<ResourceRequirementDBO>& dbo);
  ResourceRequirement(const ResourceRequirement& other);
  ResourceRequirement& operator=(const ResourceRequirement& other);
  ~ResourceRequirement();

  // UID and resource type of the fulfilling resource.
  const std::string& getUID() const;
  const std::string& getType() const;
  // The id of the requirement that the link satisfies.
  const std::string& getName() const;
  // Empty when the link has none.
  const std::string& getBranch() const;
  // Change the record in memory only: nothing can store it.
  void setUID(const std::string& uid);
  void setType(const std::string& type);
  void setName(const std::string& name);
  void setBranch(const std::string& branch);

  // The first link whose fulfilling resource has this UID; false when there is none.
  bool load(const std::string& uid);
  // The link with this numeric id; false when there is none.
  bool load(int id);
  // Always raises "Function is obsolete.", after rolling the registry transaction back.
  std::string save();
  // Deletes the link inside a registry transaction.
  void remove();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
