/*
 * Reads the version match text and the application pool mode of an IIS requirement element. The
 * imp constructor does all the parsing and checking, and the accessors return its stored
 * optionals. MetadataHelper creates the imp and wraps it in the view.
 */
#include "xib/Meta/IISRequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace IIS {

namespace {

const char* const kVersion = "version";
const char* const kPool = "pool";
const char* const kMode = "mode";
const char* const kClassic = "classic";
const char* const kIntegrated = "integrated";

}  // namespace

// No aspect is passed in; it is looked up by namespace among the metadata's aspects, and the
// lookup throws when IIS is not there.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* requirements)
    : Meta::RequirementInfo::RequirementInfoImp(
          metadata, requirements, findOrThrow(metadata.aspects(), &AspectInfo::ns, iisNS),
          Hosting::IIS_RESOURCE_TYPE),
      versionMatch(readMatchText(requirements, kVersion, iisNS)) {
  boost::optional<std::string> mode;
  Controller::appendAttributeValue(firstChildNS(requirements, kPool, iisNS), kMode, mode);
  // A pool without a mode is not an error: pool stays none, which callers must handle apart from
  // the two known types.
  if (!mode) return;
  // Matching is exact, so "classic" is accepted but "Classic" falls through to the throw.
  if (*mode == kClassic) {
    pool = POOLTYPE_CLASSIC;
  } else if (*mode == kIntegrated) {
    pool = POOLTYPE_INTEGRATED;
  } else {
    XIB_THROW("Unsupported IIS pool type: " + *mode);
  }
}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, iisNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

// Converts the base imp to the IIS one for both accessors.
RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, iisNS);
}

const boost::optional<std::string>& RequirementInfo::versionMatch() const {
  return imp().versionMatch;
}
const boost::optional<RequirementInfo::pool_type>& RequirementInfo::pool() const {
  return imp().pool;
}

}  // namespace IIS
}  // namespace Meta

namespace Controller {

Meta::IIS::RequirementInfo MetadataHelper::createIISRequirementInfo(_xmlNode* requirements) const {
  return Meta::IIS::RequirementInfo(
      *new Meta::IIS::RequirementInfo::RequirementInfoImp(*this, requirements));
}

}  // namespace Controller
}  // namespace Xib
