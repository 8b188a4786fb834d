/*
 * Reads the Perl part of a requirements element and offers it through small handles over a body.
 * The body takes the version, mod_perl and active_perl matches while it is constructed, but the
 * module list is left until module() asks for it. Both kinds of handle are made by the
 * MetadataHelper methods at the end, and module() goes back through that helper for each module
 * element.
 */
#include "xib/Meta/PerlRequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::Perl::Module);

namespace Xib {
namespace Meta {
namespace Perl {

namespace {

const char* const kVersion = "version";
const char* const kModPerl = "mod_perl";
const char* const kActivePerl = "active_perl";
const char* const kModule = "module";
const char* const kName = "name";
const char* const kMatch = "match";

}  // namespace

Module::Module(ModuleImp& imp) : imp_(&imp) {}
Module::Module(const Module& other) = default;
Module& Module::operator=(const Module& other) = default;
Module::~Module() = default;

const std::string& Module::name() const { return imp_->name; }
const boost::optional<std::string>& Module::match() const { return imp_->match; }

// The node is the whole requirements element, not one of its Perl children, so the aspect is
// looked up by perlNS instead of the node's own namespace. The lookup throws when the descriptor
// has no such aspect.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* requirements)
    : Meta::RequirementInfo::RequirementInfoImp(
          metadata, requirements, findOrThrow(metadata.aspects(), &AspectInfo::ns, perlNS),
          Hosting::PERL_RESOURCE_TYPE),
      versionMatch(readMatchText(requirements, kVersion, perlNS)),
      mod_perl(readMatchText(requirements, kModPerl, perlNS)),
      active_perl(readMatchText(requirements, kActivePerl, perlNS)) {}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, perlNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, perlNS);
}

const boost::optional<std::string>& RequirementInfo::versionMatch() const {
  return imp().versionMatch;
}
const boost::optional<std::string>& RequirementInfo::mod_perl() const { return imp().mod_perl; }
const boost::optional<std::string>& RequirementInfo::active_perl() const {
  return imp().active_perl;
}

// Modules are read from the node the constructor was given, so a module element without a name
// raises its error here and not when the requirement is created.
Util::SharedList<Module> RequirementInfo::module() const {
  RequirementInfoImp& perl = imp();
  return perl.modules.get([&perl](Util::SharedModifiableList<Module>& modules) {
    for (xmlNode* module : Controller::getChildElementsNS(perl.node, kModule, perlNS)) {
      modules.push_back(perl.metadata.createPerlModule(module));
    }
  });
}

}  // namespace Perl
}  // namespace Meta

namespace Controller {

Meta::Perl::RequirementInfo MetadataHelper::createPerlRequirementInfo(
    _xmlNode* requirements) const {
  return Meta::Perl::RequirementInfo(
      *new Meta::Perl::RequirementInfo::RequirementInfoImp(*this, requirements));
}

Meta::Perl::Module MetadataHelper::createPerlModule(_xmlNode* module) const {
  const std::string name = nodeattr(module, Meta::Perl::kName, true);
  // Starts as none, so a module without the attribute has no match, while readMatchText starts
  // from an empty string and reports a missing attribute as empty.
  boost::optional<std::string> match;
  appendAttributeValue(module, Meta::Perl::kMatch, match);
  return Meta::Perl::Module(*new Meta::Perl::Module::ModuleImp(name, match));
}

}  // namespace Controller
}  // namespace Xib
