/*
 * Reads one service element into a body and answers questions about it through a handle.
 * Everything is taken in the constructor, in one pass over the children in the service namespace,
 * so the getters only return stored values; the name alone is resolved per call, for the language
 * asked for. Each getter goes through imp(), which checks that the body still is a service.
 */
#include "xib/Meta/ServiceRequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace Service {

namespace {

const char* const kName = "name";
const char* const kNameNamespace = "service";
const char* const kId = "id";
const char* const kClass = "class";
const char* const kOptional = "optional";
const char* const kRemove = "remove";
const char* const kUnique = "unique";
const char* const kUnconditional = "unconditional";
const char* const kUuid = "uuid";
const char* const kScope = "scope";

}  // namespace

RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* service, const AspectInfo* aspect)
    : Meta::RequirementInfo::RequirementInfoImp(metadata, service, Hosting::SERVICE_RESOURCE_TYPE,
                                                aspect),
      name(metadata, service, kName, false, false, kNameNamespace) {
  // Stored in the field of the base body, so the general id() works for a service even when it is
  // held as a plain requirement.
  id = Controller::getRequiredChildText(service, kId, serviceNS);
  for (xmlNode* child : Controller::getChildElementsNS(service, std::string(), serviceNS)) {
    const std::string childName = Controller::MetadataHelper::getXmlNodeName(child);
    if (childName == kClass) {
      // When the element is repeated the last one wins, and without it the class stays an empty
      // string.
      requiredClass = Controller::MetadataHelper::nodetext(child);
    } else if (childName == kOptional) {
      // Presence alone decides; the content of the element is not read.
      optional = true;
    } else if (childName == kRemove) {
      // A remove element without the attribute, or with another value, keeps the confirmation.
      // Once one has switched it off, a later remove element does not switch it on again.
      if (Controller::MetadataHelper::nodeattr(child, kUnconditional, false) ==
          Controller::MetadataHelper::TRUE_TEXT) {
        confirmationToRemoval = false;
      }
    } else if (childName == kUnique) {
      unique = true;
      // Both attributes may be missing, so unique() can be true while these are empty.
      uniquenessNamespace = Controller::MetadataHelper::nodeattr(child, kUuid, false);
      uniquenessScope = Controller::MetadataHelper::nodeattr(child, kScope, false);
    }
  }
}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, serviceNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, serviceNS);
}

std::string RequirementInfo::name(const std::string& language) const {
  return imp().name.get(language);
}
std::string RequirementInfo::requiredClass() const { return imp().requiredClass; }
std::string RequirementInfo::uniquenessNamespace() const { return imp().uniquenessNamespace; }
std::string RequirementInfo::uniquenessScope() const { return imp().uniquenessScope; }
bool RequirementInfo::optional() const { return imp().optional; }
bool RequirementInfo::unique() const { return imp().unique; }
bool RequirementInfo::confirmationToRemoval() const { return imp().confirmationToRemoval; }

}  // namespace Service
}  // namespace Meta

namespace Controller {

// Passes no aspect, so the base body looks it up by the element's namespace, unlike
// readRequirements, which supplies one record for all services.
Meta::Service::RequirementInfo MetadataHelper::createServiceRequirementInfo(
    _xmlNode* service) const {
  return Meta::Service::RequirementInfo(
      *new Meta::Service::RequirementInfo::RequirementInfoImp(*this, service));
}

}  // namespace Controller
}  // namespace Xib
