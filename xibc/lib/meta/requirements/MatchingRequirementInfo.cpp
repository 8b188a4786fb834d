/*
 * Represents a requirement whose resource type is named by the element itself, in its type
 * attribute. MetadataHelper creates the imp and wraps it in a view that adds no accessors here.
 */
#include "xib/Meta/MatchingRequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace Matching {

namespace {

const char* const kType = "type";

}  // namespace

RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* resource, const AspectInfo* aspect)
    : Meta::RequirementInfo::RequirementInfoImp(metadata, resource, std::string(), aspect) {
  // The other requirement kinds pass a fixed resource type to the base constructor; here it
  // depends on the element, so it is assigned once the base has been built.
  resourceType = Controller::MetadataHelper::nodeattr(resource, kType, true);
}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, matchingNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

}  // namespace Matching
}  // namespace Meta

namespace Controller {

Meta::Matching::RequirementInfo MetadataHelper::createMatchingRequirementInfo(
    _xmlNode* resource) const {
  return Meta::Matching::RequirementInfo(
      *new Meta::Matching::RequirementInfo::RequirementInfoImp(*this, resource));
}

}  // namespace Controller
}  // namespace Xib
