/*
 * Turns the children of a requirements element into a list of typed requirements and holds the
 * parts that the aspect views share. A handle points to a body that keeps the XML node and its
 * aspect; copies and converted views point to the same body. A choice reads its groups on request,
 * each group reads its requirements on request, and that last step runs readRequirements, which
 * sorts the children by namespace and then builds the views in a fixed order. Errors in nested
 * elements therefore surface when a list is asked for.
 */
#include "xib/Meta/RequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

#include <vector>

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::RequirementInfo);
XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::RequirementGroup);

namespace Xib {
namespace Meta {

namespace {

const char* const kRequirements = "requirements";
const char* const kId = "id";
const char* const kDb = "db";
const char* const kHardware = "hardware";
const char* const kEnvironment = "environment";
const char* const kRecord = "record";
const char* const kMailbox = "mailbox";
const char* const kOutgoing = "outgoing";
const char* const kLicense = "license";
const char* const kService = "service";
const char* const kResource = "resource";

const char* const kMatch = "match";

}  // namespace

xmlNode* firstChildNS(xmlNode* parent, const std::string& name, const std::string& ns) {
  if (parent == nullptr) return nullptr;
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    // Text and comment nodes are passed over, and an element outside any namespace has a null ns,
    // so these tests must come before href is compared.
    if (child->type != XML_ELEMENT_NODE || child->ns == nullptr || child->ns->href == nullptr) {
      continue;
    }
    if (ns != reinterpret_cast<const char*>(child->ns->href)) continue;
    if (name.empty() || name == reinterpret_cast<const char*>(child->name)) return child;
  }
  return nullptr;
}

boost::optional<std::string> readMatchText(xmlNode* parent, const std::string& name,
                                           const std::string& ns) {
  xmlNode* element = firstChildNS(parent, name, ns);
  if (element == nullptr) return boost::none;
  // Starts from an empty string so that a child without the attribute still counts as present. For
  // example, no version child gives none, a version child without match gives "", and one with
  // match "5" gives "5".
  boost::optional<std::string> match = std::string();
  Controller::appendAttributeValue(element, kMatch, match);
  return match;
}

// The record behind `known` is copied into the body, so the caller's object need only last through
// the constructor. Without it, the namespace of the node itself decides the aspect.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* node,
                                                        const std::string& resourceType,
                                                        const AspectInfo* known)
    : CommonImpBase(metadata, node),
      aspect(known != nullptr
                 ? *known
                 : findOrThrow(metadata.aspects(), &AspectInfo::ns,
                               Controller::MetadataHelper::getXmlNodeNamespaceURI(node))),
      resourceType(resourceType) {}

// For bodies whose aspect cannot be taken from the node's own namespace, such as the Perl view
// over a whole requirements element or a choice with its dummy aspect.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* node, const AspectInfo& aspect,
                                                        const std::string& resourceType)
    : CommonImpBase(metadata, node), aspect(aspect), resourceType(resourceType) {}

RequirementInfo::RequirementInfoImp::~RequirementInfoImp() = default;

RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : imp_(&imp) {}
RequirementInfo::RequirementInfo(const RequirementInfo& other) = default;
RequirementInfo& RequirementInfo::operator=(const RequirementInfo& other) = default;
RequirementInfo::~RequirementInfo() = default;

// Shares the body with `other` and then checks its aspect, so converting to a view of the wrong
// kind fails at the conversion and not at the first getter.
RequirementInfo::RequirementInfo(const RequirementInfo& other, const std::string& expectedNS)
    : imp_(other.imp_) {
  checkAspectConversion(imp_->aspect, expectedNS);
}

// Empty unless the constructor of a derived body fills it, since the two base constructors leave
// it alone.
const std::string& RequirementInfo::id() const { return imp_->id; }
const std::string& RequirementInfo::resourceType() const { return imp_->resourceType; }
AspectInfo RequirementInfo::aspect() const { return imp_->aspect; }

// The choice element itself is read only when its groups are asked for.
RequirementChoice::RequirementChoiceImp::RequirementChoiceImp(
    const Controller::MetadataHelper& metadata, xmlNode* choice)
    : RequirementInfoImp(metadata, choice, DummyAspectInfo(choiceNS),
                         Hosting::REQUIREMENTCHOICE_RESOURCE_TYPE) {}

RequirementChoice::RequirementChoice(RequirementChoiceImp& imp) : RequirementInfo(imp) {}
RequirementChoice::RequirementChoice(const RequirementInfo& requirement)
    : RequirementInfo(requirement, choiceNS) {}

RequirementChoice::RequirementChoiceImp& RequirementChoice::imp() const {
  return viewImp<RequirementChoiceImp>(*imp_, choiceNS);
}

// Each group needs an id, so an element without one makes this call throw, not the creation of the
// choice.
Util::SharedList<RequirementGroup> RequirementChoice::requirementGroups() const {
  RequirementChoiceImp& choice = imp();
  return choice.groups.get([&choice](Util::SharedModifiableList<RequirementGroup>& groups) {
    for (xmlNode* element : Controller::getChildElements(choice.node, kRequirements)) {
      groups.push_back(choice.metadata.createRequirementGroup(element));
    }
  });
}

RequirementGroup::RequirementGroupImp::RequirementGroupImp(
    const Controller::MetadataHelper& metadata, xmlNode* requirements)
    : CommonImpBase(metadata, requirements),
      id(Controller::MetadataHelper::nodeattr(requirements, kId, true)) {}

RequirementGroup::RequirementGroupImp::~RequirementGroupImp() = default;

RequirementGroup::RequirementGroup(RequirementGroupImp& imp) : imp_(&imp) {}
RequirementGroup::RequirementGroup(const RequirementGroup& other) = default;
RequirementGroup& RequirementGroup::operator=(const RequirementGroup& other) = default;
RequirementGroup::~RequirementGroup() = default;

const std::string& RequirementGroup::id() const { return imp_->id; }

// The children are first examined here, so an aspect they need but the descriptor lacks is
// reported by this call and not when the group is created.
Util::SharedList<RequirementInfo> RequirementGroup::requirements() const {
  RequirementGroupImp& group = *imp_;
  return group.requirements.get([&group](Util::SharedModifiableList<RequirementInfo>& list) {
    readRequirements(group.metadata, group.node, list);
  });
}

namespace {

bool named(const xmlNode* element, const char* name) {
  return xmlStrEqual(element->name, BAD_CAST name) != 0;
}

// One requirement of view `View` per element, all of namespace `ns`. The aspect is looked up
// once for all of them: a lookup per element would cost the length of the aspect list each.
template <typename View>
void appendEach(const Controller::MetadataHelper& metadata, const std::vector<xmlNode*>& elements,
                const std::string& ns, Util::SharedModifiableList<RequirementInfo>& list) {
  // Leaving before the lookup matters: findOrThrow fails for an aspect the descriptor lacks, and a
  // document that has no elements of that aspect must not fail for it.
  if (elements.empty()) return;
  const AspectInfo aspect = findOrThrow(metadata.aspects(), &AspectInfo::ns, ns);
  for (xmlNode* element : elements) {
    list.push_back(View(*new typename View::RequirementInfoImp(metadata, element, &aspect)));
  }
}

}  // namespace

// One walk sorts the children into the reader's steps; a walk per step would touch every child
// fourteen times, which dominates on large requirement lists.
void readRequirements(const Controller::MetadataHelper& metadata, xmlNode* requirements,
                      Util::SharedModifiableList<RequirementInfo>& list) {
  // There are two ways of collecting. An aspect with a flag gives one requirement for the whole
  // element, however many children it has; an aspect with a vector gives one requirement per
  // matching child.
  bool php = false, aspnet = false, apache = false, perl = false, iis = false;
  std::vector<xmlNode*> dbs, hardware, environments, records, mailboxes, outgoing, licenses,
      services, resources;
  // A null element has no children to walk, so nothing is appended for it.
  for (xmlNode* child = requirements != nullptr ? requirements->children : nullptr;
       child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || child->ns == nullptr || child->ns->href == nullptr) {
      continue;
    }
    const char* uri = reinterpret_cast<const char*>(child->ns->href);
    // A child falls into one branch at most. Flagged aspects accept any local name, the others
    // drop a child whose name is not the expected one, and a namespace outside this chain is
    // skipped without an error.
    if (PHP::phpNS == uri) {
      php = true;
    } else if (Database::databaseNS == uri) {
      if (named(child, kDb)) dbs.push_back(child);
    } else if (AspNet::aspnetNS == uri) {
      aspnet = true;
    } else if (Apache::apacheNS == uri) {
      apache = true;
    } else if (Hardware::hardwareNS == uri) {
      if (named(child, kHardware)) hardware.push_back(child);
    } else if (Environment::environmentNS == uri) {
      if (named(child, kEnvironment)) environments.push_back(child);
    } else if (Perl::perlNS == uri) {
      perl = true;
    } else if (DNS::dnsNS == uri) {
      if (named(child, kRecord)) records.push_back(child);
    } else if (IIS::iisNS == uri) {
      iis = true;
    } else if (Mail::mailNS == uri) {
      // Both names belong to one namespace, so they are kept apart to let mailboxes come before
      // outgoing mail in the list, whatever their order in the document.
      if (named(child, kMailbox)) mailboxes.push_back(child);
      if (named(child, kOutgoing)) outgoing.push_back(child);
    } else if (License::licenseNS == uri) {
      if (named(child, kLicense)) licenses.push_back(child);
    } else if (Service::serviceNS == uri) {
      if (named(child, kService)) services.push_back(child);
    } else if (Matching::matchingNS == uri) {
      if (named(child, kResource)) resources.push_back(child);
    }
  }
  // The order of these calls is the order of the result. Children that stand as perl module, db,
  // perl version, db give three requirements: the first db, the second db, then a single Perl one
  // built from the whole element.
  if (php) list.push_back(metadata.createPHPRequirementInfo(requirements));
  appendEach<Database::RequirementInfo>(metadata, dbs, Database::databaseNS, list);
  if (aspnet) list.push_back(metadata.createAspNetRequirementInfo(requirements));
  if (apache) list.push_back(metadata.createApacheRequirementInfo(requirements));
  appendEach<Hardware::RequirementInfo>(metadata, hardware, Hardware::hardwareNS, list);
  appendEach<Environment::RequirementInfo>(metadata, environments, Environment::environmentNS,
                                           list);
  if (perl) list.push_back(metadata.createPerlRequirementInfo(requirements));
  appendEach<DNS::RequirementInfo>(metadata, records, DNS::dnsNS, list);
  if (iis) list.push_back(metadata.createIISRequirementInfo(requirements));
  appendEach<Mail::RequirementInfo>(metadata, mailboxes, Mail::mailNS, list);
  appendEach<Mail::RequirementInfo>(metadata, outgoing, Mail::mailNS, list);
  appendEach<License::RequirementInfo>(metadata, licenses, License::licenseNS, list);
  appendEach<Service::RequirementInfo>(metadata, services, Service::serviceNS, list);
  appendEach<Matching::RequirementInfo>(metadata, resources, Matching::matchingNS, list);
}

}  // namespace Meta

namespace Controller {

Meta::RequirementChoice MetadataHelper::createRequirementChoice(_xmlNode* choice) const {
  return Meta::RequirementChoice(*new Meta::RequirementChoice::RequirementChoiceImp(*this, choice));
}

// Throws at once when the element has no id, while its requirements stay unread until
// requirements() is called.
Meta::RequirementGroup MetadataHelper::createRequirementGroup(_xmlNode* requirements) const {
  return Meta::RequirementGroup(
      *new Meta::RequirementGroup::RequirementGroupImp(*this, requirements));
}

}  // namespace Controller
}  // namespace Xib
