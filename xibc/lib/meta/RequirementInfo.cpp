/*
 * Turns the requirement elements of a package descriptor into lists of requirement handles,
 * ordered by kind rather than by their place in the document. A choice holds groups and a group
 * holds requirements; both lists are read from the XML only when first asked for. The
 * MetadataHelper factories at the end allocate the records to which the handles pass their calls.
 * Because reading is delayed, a record's node must still be valid at that first request, and an
 * error in a requirement may surface only then.
 */
#include "xib/Meta/RequirementInfo.h"

#include "meta/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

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

// Only direct children are searched, and the namespace is compared by its URI, not its prefix.
// Elements without a namespace are skipped and cannot match. An empty name accepts the first
// element of the namespace, whatever it is called; a null parent or no match gives null.
xmlNode* firstChildNS(xmlNode* parent, const std::string& name, const std::string& ns) {
  if (parent == nullptr) return nullptr;
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || child->ns == nullptr || child->ns->href == nullptr) {
      continue;
    }
    if (ns != reinterpret_cast<const char*>(child->ns->href)) continue;
    if (name.empty() || name == reinterpret_cast<const char*>(child->name)) return child;
  }
  return nullptr;
}

// None means that the element is missing. For an element that exists, the result starts as an
// empty string instead of none, so appendAttributeValue has a string to work on.
boost::optional<std::string> readMatchText(xmlNode* parent, const std::string& name,
                                           const std::string& ns) {
  xmlNode* element = firstChildNS(parent, name, ns);
  if (element == nullptr) return boost::none;
  boost::optional<std::string> match = std::string();
  Controller::appendAttributeValue(element, kMatch, match);
  return match;
}

// The aspect is looked up by the namespace URI of the node itself, so this constructor suits nodes
// whose namespace is among the aspects of the metadata.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* node,
                                                        const std::string& resourceType)
    : CommonImpBase(metadata, node),
      aspect(findOrThrow(metadata.aspects(), &AspectInfo::ns,
                         Controller::MetadataHelper::getXmlNodeNamespaceURI(node))),
      resourceType(resourceType) {}

// Takes the aspect from the caller and does no lookup, for nodes whose own namespace does not lead
// to one; RequirementChoiceImp passes a DummyAspectInfo this way.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* node, const AspectInfo& aspect,
                                                        const std::string& resourceType)
    : CommonImpBase(metadata, node), aspect(aspect), resourceType(resourceType) {}

RequirementInfo::RequirementInfoImp::~RequirementInfoImp() = default;

// Keeps the address of the record, so the record must live on the heap; the factories at the end
// pass one fresh from new.
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : imp_(&imp) {}
RequirementInfo::RequirementInfo(const RequirementInfo& other) = default;
RequirementInfo& RequirementInfo::operator=(const RequirementInfo& other) = default;
RequirementInfo::~RequirementInfo() = default;

// Serves the typed views: it takes over the record pointer of the other handle, then has the
// aspect checked against the namespace of the view. If the check throws, construction ends and no
// view exists.
RequirementInfo::RequirementInfo(const RequirementInfo& other, const std::string& expectedNS)
    : imp_(other.imp_) {
  checkAspectConversion(imp_->aspect, expectedNS);
}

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

// The first call makes one group per requirements child; later calls return the same list. If
// creating a group throws, nothing is kept and the next call starts again from an empty list.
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

Util::SharedList<RequirementInfo> RequirementGroup::requirements() const {
  RequirementGroupImp& group = *imp_;
  return group.requirements.get([&group](Util::SharedModifiableList<RequirementInfo>& list) {
    readRequirements(group.metadata, group.node, list);
  });
}

// Appends without clearing the list, so a caller may put other entries first, as ServiceInfo does
// with its choices. The blocks fix the order of the result: an element with two db children
// followed by three PHP ones gives one PHP entry and then two database entries. Children that
// match no block are passed over without an error.
void readRequirements(const Controller::MetadataHelper& metadata, xmlNode* requirements,
                      Util::SharedModifiableList<RequirementInfo>& list) {
  using Controller::getChildElementsNS;
  using Controller::hasChildElementInNamespace;
  // For PHP, ASP.NET, Apache, Perl and IIS one child in the namespace is enough: the parent
  // element is passed on once and yields a single entry, however many such children it has. The
  // other kinds get one entry per matching child.
  if (hasChildElementInNamespace(requirements, PHP::phpNS)) {
    list.push_back(metadata.createPHPRequirementInfo(requirements));
  }
  for (xmlNode* db : getChildElementsNS(requirements, kDb, Database::databaseNS)) {
    list.push_back(metadata.createDatabaseRequirementInfo(db));
  }
  if (hasChildElementInNamespace(requirements, AspNet::aspnetNS)) {
    list.push_back(metadata.createAspNetRequirementInfo(requirements));
  }
  if (hasChildElementInNamespace(requirements, Apache::apacheNS)) {
    list.push_back(metadata.createApacheRequirementInfo(requirements));
  }
  for (xmlNode* hardware : getChildElementsNS(requirements, kHardware, Hardware::hardwareNS)) {
    list.push_back(metadata.createHardwareRequirementInfo(hardware));
  }
  for (xmlNode* environment :
       getChildElementsNS(requirements, kEnvironment, Environment::environmentNS)) {
    list.push_back(metadata.createEnvironmentRequirementInfo(environment));
  }
  if (hasChildElementInNamespace(requirements, Perl::perlNS)) {
    list.push_back(metadata.createPerlRequirementInfo(requirements));
  }
  for (xmlNode* record : getChildElementsNS(requirements, kRecord, DNS::dnsNS)) {
    list.push_back(metadata.createDNSRequirementInfo(record));
  }
  if (hasChildElementInNamespace(requirements, IIS::iisNS)) {
    list.push_back(metadata.createIISRequirementInfo(requirements));
  }
  for (xmlNode* mailbox : getChildElementsNS(requirements, kMailbox, Mail::mailNS)) {
    list.push_back(metadata.createMailRequirementInfo(mailbox));
  }
  // Mailboxes and outgoing mail share one factory, which is given the element itself; the mailbox
  // entries come first even if the descriptor mixes the two.
  for (xmlNode* outgoing : getChildElementsNS(requirements, kOutgoing, Mail::mailNS)) {
    list.push_back(metadata.createMailRequirementInfo(outgoing));
  }
  for (xmlNode* license : getChildElementsNS(requirements, kLicense, License::licenseNS)) {
    list.push_back(metadata.createLicenseRequirementInfo(license));
  }
  for (xmlNode* service : getChildElementsNS(requirements, kService, Service::serviceNS)) {
    list.push_back(metadata.createServiceRequirementInfo(service));
  }
  for (xmlNode* resource : getChildElementsNS(requirements, kResource, Matching::matchingNS)) {
    list.push_back(metadata.createMatchingRequirementInfo(resource));
  }
}

}  // namespace Meta

namespace Controller {

Meta::RequirementChoice MetadataHelper::createRequirementChoice(_xmlNode* choice) const {
  return Meta::RequirementChoice(*new Meta::RequirementChoice::RequirementChoiceImp(*this, choice));
}

Meta::RequirementGroup MetadataHelper::createRequirementGroup(_xmlNode* requirements) const {
  return Meta::RequirementGroup(
      *new Meta::RequirementGroup::RequirementGroupImp(*this, requirements));
}

}  // namespace Controller
}  // namespace Xib
