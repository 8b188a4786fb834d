// The criteria of the queries on the resource link table: links by their two resources,
// requirements by the resource, its type and whether they name a branch.
#include "registry/RegistryPattern.h"
#include "xib/Registry/ResourceLinkDBO.h"
#include "xib/Registry/ResourceRequirementDBO.h"

namespace Xib {
namespace Registry {

// Holds one criterion for each end of a link. They are separate fields, so setting one leaves the
// other as it was.
struct ResourceLinkDBOFilter::Impl {
  Pattern::Criterion<std::string> baseResourceUID;
  Pattern::Criterion<std::string> dependentResourceUID;
};

ResourceLinkDBOFilter::ResourceLinkDBOFilter() : impl_(std::make_shared<Impl>()) {}
// The defaulted copy takes over the pointer and not the criteria themselves, so a copied filter
// starts out on the same Impl as its source.
ResourceLinkDBOFilter::ResourceLinkDBOFilter(const ResourceLinkDBOFilter& other) = default;
ResourceLinkDBOFilter& ResourceLinkDBOFilter::operator=(const ResourceLinkDBOFilter& other) =
    default;
ResourceLinkDBOFilter::~ResourceLinkDBOFilter() = default;

// The second argument repeats the name of the Impl field, the third is that name with a capital
// first letter, and the last is the type in which the value is passed. Each field has one such
// line.
XIB_DBO_FILTER_CRITERION(ResourceLinkDBOFilter, baseResourceUID, BaseResourceUID,
                         const std::string&)
XIB_DBO_FILTER_CRITERION(ResourceLinkDBOFilter, dependentResourceUID, DependentResourceUID,
                         const std::string&)

struct ResourceRequirementDBOFilter::Impl {
  Pattern::Criterion<std::string> resourceUID;
  Pattern::Criterion<std::string> resourceType;
  // A yes or no choice, not the name of a branch, which is why its line below passes a bool by
  // value.
  Pattern::Criterion<bool> withBranch;
};

ResourceRequirementDBOFilter::ResourceRequirementDBOFilter() : impl_(std::make_shared<Impl>()) {}
ResourceRequirementDBOFilter::ResourceRequirementDBOFilter(
    const ResourceRequirementDBOFilter& other) = default;
ResourceRequirementDBOFilter& ResourceRequirementDBOFilter::operator=(
    const ResourceRequirementDBOFilter& other) = default;
ResourceRequirementDBOFilter::~ResourceRequirementDBOFilter() = default;

XIB_DBO_FILTER_CRITERION(ResourceRequirementDBOFilter, resourceUID, ResourceUID, const std::string&)
XIB_DBO_FILTER_CRITERION(ResourceRequirementDBOFilter, resourceType, ResourceType,
                         const std::string&)
XIB_DBO_FILTER_CRITERION(ResourceRequirementDBOFilter, withBranch, WithBranch, bool)

}  // namespace Registry
}  // namespace Xib
