/*
 * Describes a reference to a resource: its UID and type, the requirement and branch it belongs to,
 * and whether it is unique within a scope. It is filled by hand or from a resource link. Copies
 * share one Impl, so a setter called on a copy changes the source as well.
 */
#include "xib/Registry/ResourceReference.h"

#include "xib/Registry/ResourceLinkDBO.h"
#include "xib/Util/Exception.h"

#include <utility>

namespace Xib {
namespace Registry {

struct ResourceReference::Impl {
  std::string uid;
  std::string type;
  bool unique = false;
  std::string uniquenessScope;
  std::string requirementID;
  std::string branch;
};

ResourceReference::ResourceReference() : impl_(std::make_shared<Impl>()) {}

ResourceReference::ResourceReference(const std::string& uid, const std::string& type)
    : impl_(std::make_shared<Impl>()) {
  impl_->uid = uid;
  impl_->type = type;
}

// Reads the base side of the link, not the dependent one. A null link is refused before the first
// field is read.
ResourceReference::ResourceReference(const std::shared_ptr<ResourceLinkDBO>& link)
    : impl_(std::make_shared<Impl>()) {
  if (!link) XIB_THROW("A resource reference needs a resource link.");
  impl_->uid = link->getBaseResourceUID();
  impl_->type = link->getBaseResourceType();
  impl_->requirementID = link->getRequirementID();
  impl_->branch = link->getBranch();
  // For other relations unique stays false and the scope stays empty, so the link's scope is not
  // taken over.
  if (link->getRelation() == ResourceLinkDBO::UNIQUE_REFERENCE) {
    impl_->unique = true;
    impl_->uniquenessScope = link->getUniquenessScope();
  }
}

ResourceReference::ResourceReference(const ResourceReference& other) = default;
ResourceReference& ResourceReference::operator=(const ResourceReference& other) = default;
ResourceReference::~ResourceReference() = default;

std::string ResourceReference::getUID() const { return impl_->uid; }
std::string ResourceReference::getType() const { return impl_->type; }
std::string ResourceReference::getRequirementID() const { return impl_->requirementID; }

void ResourceReference::setRequirementID(const std::string& requirementID) {
  impl_->requirementID = requirementID;
}

std::string ResourceReference::getBranch() const { return impl_->branch; }
void ResourceReference::setBranch(std::string branch) { impl_->branch = std::move(branch); }
bool ResourceReference::isUnique() const { return impl_->unique; }
std::string ResourceReference::getUniquenessScope() const { return impl_->uniquenessScope; }

// Sets flag and scope together so that they agree. An empty scope still makes the reference
// unique.
void ResourceReference::setUnique(const std::string& scope) {
  impl_->unique = true;
  impl_->uniquenessScope = scope;
}

}  // namespace Registry
}  // namespace Xib
