/*
 * Provides the ASP.NET view of a generic requirement, whose one addition is a version. The version
 * is read while the record is constructed, so version() merely returns stored text.
 */
#include "xib/Meta/AspNetRequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace AspNet {

namespace {

const char* const kVersion = "version";

}  // namespace

// The initializers run in a fixed order: the aspect lookup and the base first, then the version. A
// descriptor lacking both the ASP.NET aspect and the version therefore fails on the aspect.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* requirements)
    : Meta::RequirementInfo::RequirementInfoImp(
          metadata, requirements, findOrThrow(metadata.aspects(), &AspectInfo::ns, aspnetNS),
          Hosting::ASP_RESOURCE_TYPE),
      version(Controller::getRequiredChildText(requirements, kVersion, aspnetNS)) {}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, aspnetNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

// Accessors specific to ASP.NET go through here because imp_ is held as the generic record type.
RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, aspnetNS);
}

const std::string& RequirementInfo::version() const { return imp().version; }

}  // namespace AspNet
}  // namespace Meta

namespace Controller {

Meta::AspNet::RequirementInfo MetadataHelper::createAspNetRequirementInfo(
    _xmlNode* requirements) const {
  return Meta::AspNet::RequirementInfo(
      *new Meta::AspNet::RequirementInfo::RequirementInfoImp(*this, requirements));
}

}  // namespace Controller
}  // namespace Xib
