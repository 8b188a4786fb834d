// The database object of one resource link: an edge of the resource adjacency list from a
// dependent resource to a base resource, either the child-to-parent edge or a reference that
// satisfies one of the dependent resource's requirements.
#pragma once

#include "xib/xib_export.h"

#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class ResourceReference;

// The criteria of ResourceLinkDBO::find. Copies share the criteria; an unset criterion adds
// no condition.
class XIB_EXPORT ResourceLinkDBOFilter {
 public:
  ResourceLinkDBOFilter();
  ResourceLinkDBOFilter(const ResourceLinkDBOFilter& other);
  ResourceLinkDBOFilter& operator=(const ResourceLinkDBOFilter& other);
  ~ResourceLinkDBOFilter();

  ResourceLinkDBOFilter& baseResourceUID(const std::string& uid);
  ResourceLinkDBOFilter& dependentResourceUID(const std::string& uid);

  bool hasBaseResourceUID() const;
  bool hasDependentResourceUID() const;
  std::string getBaseResourceUID() const;
  std::string getDependentResourceUID() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ResourceLinkDBO {
 public:
  using List = std::vector<std::shared_ptr<ResourceLinkDBO>>;

  // Relation kinds, stored as "p", "e" and "o".
  enum Relation : int { PARENT = 1, UNIQUE_REFERENCE = 2, REFERENCE = 3 };

  virtual int getId() const = 0;
  virtual std::string getBaseResourceUID() const = 0;
  virtual std::string getBaseResourceType() const = 0;
  virtual std::string getDependentResourceUID() const = 0;
  virtual std::string getDependentResourceType() const = 0;
  virtual const std::string& getRequirementID() const = 0;
  virtual void setRequirementID(const std::string& id) = 0;
  virtual const std::string& getBranch() const = 0;
  virtual void setBranch(const std::string& branch) = 0;
  virtual const std::string& getUniquenessScope() const = 0;
  virtual void setUniquenessScope(const std::string& scope) = 0;
  // -1 until set or loaded, else one of Relation.
  virtual int getRelation() const = 0;
  virtual void setRelation(int relation) = 0;
  // Reads the link with this id; false when there is none (or one of its resources is gone).
  virtual bool load(int id) = 0;
  // Appends one loaded link per link matching `filter`; `links` is not cleared first.
  virtual void find(List& links, const ResourceLinkDBOFilter& filter) = 0;
  // Inserts a new link or rewrites the requirement id and branch of a stored one; commits.
  virtual int save() = 0;
  // Deletes the link; commits.
  virtual void remove() = 0;
  // Links the resource `dependentUID` to the resource `reference` names, unless it holds a
  // link to that resource for the same requirement id already: nothing else of the resource
  // is read or written. The base resource is found by its UID, or made as a placeholder of the
  // reference's type. In the registry transaction open on this thread, else in one of its own;
  // commits like save(). True when a link was added; raises when no resource has
  // `dependentUID`.
  virtual bool addReference(const std::string& dependentUID,
                            const ResourceReference& reference) = 0;
  virtual ~ResourceLinkDBO();

 protected:
  ResourceLinkDBO() = default;
  ResourceLinkDBO(const ResourceLinkDBO&) = default;
  ResourceLinkDBO& operator=(const ResourceLinkDBO&) = default;
};

}  // namespace Registry
}  // namespace Xib
