/*
 * Presents a webspace as a requirement that carries a list of URL mappings. The mappings come
 * ready from the caller and nothing is read from the service element here, so there is no lazy
 * step.
 */
#include "xib/Meta/WebspaceRequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace Webspace {

// The dummy aspect replaces the lookup in the descriptor, so no webspace aspect has to be declared
// there. It still carries webspaceNS, the namespace the conversion below checks for.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(
    const Controller::MetadataHelper& metadata, xmlNode* service,
    const Util::SharedList<URLMappingInfo>& mappings)
    : Meta::RequirementInfo::RequirementInfoImp(metadata, service, DummyAspectInfo(webspaceNS),
                                                Hosting::WEBSPACE_RESOURCE_TYPE),
      URLMapping(mappings) {}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, webspaceNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, webspaceNS);
}

Util::SharedList<URLMappingInfo> RequirementInfo::URLMapping() const { return imp().URLMapping; }

}  // namespace Webspace
}  // namespace Meta

namespace Controller {

Meta::Webspace::RequirementInfo MetadataHelper::createWebspaceRequirementInfo(
    _xmlNode* service, const Util::SharedList<Meta::URLMappingInfo>& mappings) const {
  return Meta::Webspace::RequirementInfo(
      *new Meta::Webspace::RequirementInfo::RequirementInfoImp(*this, service, mappings));
}

}  // namespace Controller
}  // namespace Xib
