/*
 * Reads the architecture, platform and operating system out of an environment requirement element.
 * The imp constructor walks the child elements once and sorts them by tag name against two fixed
 * tables, and the accessors return the stored results. MetadataHelper creates the imp and wraps it
 * in the view.
 */
#include "xib/Meta/EnvironmentRequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace Environment {

namespace {

// These tables are the whole accepted vocabulary: a child whose name is in neither makes the
// constructor throw, so a new architecture or platform has to be added here.
const char* const kArchitectures[] = {"x86", "x86_64"};
const char* const kPlatforms[] = {"windows", "linux", "macos", "freebsd"};

// N is deduced from the array, so tables of different lengths share this one exact, case-sensitive
// search.
template <size_t N>
bool oneOf(const std::string& name, const char* const (&names)[N]) {
  for (const char* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

}  // namespace

RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* environment,
                                                        const AspectInfo* aspect)
    : Meta::RequirementInfo::RequirementInfoImp(metadata, environment,
                                                Hosting::ENVIRONMENT_RESOURCE_TYPE, aspect) {
  // When tags repeat, the last one wins: x86 followed by x86_64 leaves arch as "x86_64". A tag
  // that never appears leaves its field as none.
  for (xmlNode* child : Controller::getChildElements(environment, std::string())) {
    const std::string name = Controller::MetadataHelper::getXmlNodeName(child);
    if (oneOf(name, kArchitectures)) {
      arch = name;
    } else if (oneOf(name, kPlatforms)) {
      platform = name;
      // The os comes from the text inside the platform tag and is replaced together with platform,
      // so the two always describe the same element.
      os = Controller::MetadataHelper::nodetextOptional(child);
    } else {
      XIB_THROW("Unsupported environment aspect tag: " + name);
    }
  }
}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, environmentNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, environmentNS);
}

const boost::optional<std::string>& RequirementInfo::arch() const { return imp().arch; }
const boost::optional<std::string>& RequirementInfo::os() const { return imp().os; }
const boost::optional<std::string>& RequirementInfo::platform() const { return imp().platform; }

}  // namespace Environment
}  // namespace Meta

namespace Controller {

Meta::Environment::RequirementInfo MetadataHelper::createEnvironmentRequirementInfo(
    _xmlNode* environment) const {
  return Meta::Environment::RequirementInfo(
      *new Meta::Environment::RequirementInfo::RequirementInfoImp(*this, environment));
}

}  // namespace Controller
}  // namespace Xib
