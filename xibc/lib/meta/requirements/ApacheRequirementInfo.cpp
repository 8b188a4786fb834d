/*
 * Provides the Apache view of a generic requirement: whether htaccess is asked for and which
 * modules are required. The htaccess flag is read at construction, the module list when module()
 * is called. Typed accessors reach their record through imp(), which passes apacheNS along with
 * the generic one.
 */
#include "xib/Meta/ApacheRequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace Apache {

namespace {

const char* const kHtaccess = "htaccess";
const char* const kRequiredModule = "required-module";

}  // namespace

// The aspect is looked up by namespace among the metadata's aspects before the base is
// constructed, so the descriptor has to declare the Apache aspect.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* requirements)
    : Meta::RequirementInfo::RequirementInfoImp(
          metadata, requirements, findOrThrow(metadata.aspects(), &AspectInfo::ns, apacheNS),
          Hosting::APACHE_RESOURCE_TYPE) {
  // Presence of the element is what counts, not its text. Without it the optional is not assigned,
  // so this constructor never stores false.
  if (firstChildNS(requirements, kHtaccess, apacheNS) != nullptr) htaccess = true;
}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, apacheNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, apacheNS);
}

const boost::optional<bool>& RequirementInfo::htaccess() const { return imp().htaccess; }

Util::SharedList<std::string> RequirementInfo::module() const {
  RequirementInfoImp& apache = imp();
  return apache.modules.get([&apache](Util::SharedModifiableList<std::string>& modules) {
    // Module names are added in the order getChildElementsNS gives them, and duplicates are kept.
    for (xmlNode* module : Controller::getChildElementsNS(apache.node, kRequiredModule, apacheNS)) {
      modules.push_back(Controller::MetadataHelper::nodetext(module));
    }
  });
}

}  // namespace Apache
}  // namespace Meta

namespace Controller {

Meta::Apache::RequirementInfo MetadataHelper::createApacheRequirementInfo(
    _xmlNode* requirements) const {
  return Meta::Apache::RequirementInfo(
      *new Meta::Apache::RequirementInfo::RequirementInfoImp(*this, requirements));
}

}  // namespace Controller
}  // namespace Xib
