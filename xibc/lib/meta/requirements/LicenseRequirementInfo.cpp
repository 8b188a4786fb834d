/*
 * Reads a license requirement element: its type and id attributes, and two flags given by child
 * tags. The imp constructor does the parsing and rejects unknown children, and the accessors
 * return the stored values. MetadataHelper creates the imp and wraps it in the view.
 */
#include "xib/Meta/LicenseRequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace License {

namespace {

const char* const kType = "type";
const char* const kId = "id";
const char* const kNeedQuery = "need-query";
const char* const kOptional = "optional";

}  // namespace

RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* license, const AspectInfo* aspect)
    : Meta::RequirementInfo::RequirementInfoImp(metadata, license, Hosting::LICENSE_RESOURCE_TYPE,
                                                aspect),
      type(Controller::MetadataHelper::nodeattr(license, kType, true)) {
  id = Controller::MetadataHelper::nodeattr(license, kId, false);
  for (xmlNode* child : Controller::getChildElements(license, std::string())) {
    const std::string name = Controller::MetadataHelper::getXmlNodeName(child);
    // The presence of the tag is what counts. Its text is not read, so writing a false value
    // inside need-query or optional still turns the flag on, and repeating a tag changes nothing.
    if (name == kNeedQuery) {
      needQuery = true;
    } else if (name == kOptional) {
      optional = true;
    } else {
      // Unknown tags stop the construction, so a new license tag needs its own branch above.
      XIB_THROW("Unsupported license tag: " + name);
    }
  }
}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, licenseNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

// Gives the accessors the license imp, using the same namespace as the converting constructor.
RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, licenseNS);
}

const std::string& RequirementInfo::type() const { return imp().type; }
bool RequirementInfo::needQuery() const { return imp().needQuery; }
bool RequirementInfo::optional() const { return imp().optional; }

}  // namespace License
}  // namespace Meta

namespace Controller {

Meta::License::RequirementInfo MetadataHelper::createLicenseRequirementInfo(
    _xmlNode* license) const {
  return Meta::License::RequirementInfo(
      *new Meta::License::RequirementInfo::RequirementInfoImp(*this, license));
}

}  // namespace Controller
}  // namespace Xib
