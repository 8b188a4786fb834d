// The database object of one resource requirement: a link of the resource adjacency list seen
// from the side of the resource that satisfies it. Requirements are read, listed and removed;
// they are made only by saving the resource that holds the reference.
#pragma once

#include "xib/xib_export.h"

#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

// The criteria of ResourceRequirementDBO::find. Copies share the criteria; an unset criterion
// adds no condition.
class XIB_EXPORT ResourceRequirementDBOFilter {
 public:
  ResourceRequirementDBOFilter();
  ResourceRequirementDBOFilter(const ResourceRequirementDBOFilter& other);
  ResourceRequirementDBOFilter& operator=(const ResourceRequirementDBOFilter& other);
  ~ResourceRequirementDBOFilter();

  // The resource that has the requirement.
  ResourceRequirementDBOFilter& resourceUID(const std::string& uid);
  // The resource type of the resource that satisfies it.
  ResourceRequirementDBOFilter& resourceType(const std::string& type);
  // true: links with a non-empty branch; false: links whose branch is NULL or empty.
  ResourceRequirementDBOFilter& withBranch(bool withBranch);

  bool hasResourceUID() const;
  bool hasResourceType() const;
  bool hasWithBranch() const;
  std::string getResourceUID() const;
  std::string getResourceType() const;
  bool getWithBranch() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ResourceRequirementDBO {
 public:
  using List = std::vector<std::shared_ptr<ResourceRequirementDBO>>;

  ResourceRequirementDBO() = default;
  ResourceRequirementDBO(const ResourceRequirementDBO&) = delete;
  ResourceRequirementDBO& operator=(const ResourceRequirementDBO&) = delete;

  // UID of the resource that has the requirement.
  virtual const std::string& getResourceUID() const = 0;
  // UID and resource type of the resource that satisfies it.
  virtual const std::string& getUID() const = 0;
  virtual void setUID(const std::string& uid) = 0;
  virtual const std::string& getType() const = 0;
  virtual void setType(const std::string& type) = 0;
  // The requirement's id.
  virtual const std::string& getName() const = 0;
  virtual void setName(const std::string& name) = 0;
  virtual const std::string& getBranch() const = 0;
  virtual void setBranch(const std::string& branch) = 0;
  // Always raises "Function is obsolete.": requirements are stored with their resource.
  [[noreturn]] virtual void save() = 0;
  virtual bool load(int id) = 0;
  // The first link (lowest id) satisfied by the resource with this UID.
  virtual bool load(const std::string& uid) = 0;
  // Appends one loaded requirement per matching link; `requirements` is not cleared first.
  virtual void find(List& requirements, const ResourceRequirementDBOFilter& filter) = 0;
  // Deletes the link and commits (inside a registry transaction the commit is the
  // transaction's).
  virtual void remove() = 0;
  virtual ~ResourceRequirementDBO();
};

}  // namespace Registry
}  // namespace Xib
