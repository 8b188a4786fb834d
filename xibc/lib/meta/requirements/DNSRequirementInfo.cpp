/*
 * Reads a DNS record requirement and exposes it through typed handles. The record constructor
 * walks the children, maps each tag to a record type through kRecordTypes, and reads the fields
 * that type needs with the helpers above it. Values that may come from a setting become
 * SettingOrString or SettingOrUnsigned, and src and dst become Address. Everything is parsed
 * eagerly, so a malformed record fails at creation and the accessors only return stored fields.
 * Fields that do not belong to the record's type stay blank unless another record child filled
 * them.
 */
#include "xib/Meta/DNSRequirementInfo.h"

#include "meta/requirements/LeadingInteger.h"
#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

#include <memory>

namespace Xib {
namespace Meta {
namespace DNS {

namespace {

const char* const kId = "id";
const char* const kA = "a";
const char* const kNs = "ns";
const char* const kMx = "mx";
const char* const kTxt = "txt";
const char* const kSrv = "srv";
const char* const kCname = "cname";
const char* const kIp = "ip";
const char* const kText = "text";
const char* const kPriority = "priority";
const char* const kWeight = "weight";
const char* const kPort = "port";
const char* const kService = "service";
const char* const kProtocol = "protocol";
const char* const kSrc = "src";
const char* const kDst = "dst";
const char* const kSubstitute = "substitute";
const char* const kValueOfSetting = "value-of-setting";
const char* const kExternal = "external";
const char* const kPrefix = "prefix";
const char* const kCurrent = "current";
const char* const kWildcard = "wildcard";
const char* const kBlanks = " \n\r\t";

// The first child named `name`, any namespace.
xmlNode* firstChild(xmlNode* parent, const char* name) {
  // Looks at direct children only and skips text and comment nodes, whose names are not element
  // names.
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST name)) return child;
  }
  return nullptr;
}

xmlNode* requiredChild(xmlNode* parent, const char* name) {
  xmlNode* child = firstChild(parent, name);
  if (child == nullptr) XIB_THROW("Required element is missing.");
  return child;
}

// Returns none only when the attribute is absent; one that is present but empty still yields a
// string.
boost::optional<std::string> settingNameOf(xmlNode* element) {
  for (xmlAttr* attribute = element->properties; attribute != nullptr;
       attribute = attribute->next) {
    if (Controller::MetadataHelper::getXmlAttributeName(attribute) == kValueOfSetting) {
      return Controller::MetadataHelper::getXmlAttributeValue(attribute);
    }
  }
  return boost::none;
}

SettingOrString settingOrString(xmlNode* element) {
  std::unique_ptr<SettingOrString::SettingOrStringImp> imp(new SettingOrString::SettingOrStringImp);
  imp->settingName = settingNameOf(element);
  const std::string text = Controller::MetadataHelper::nodetext(element);
  // Trims blanks at both ends: for two spaces, "www" and a newline, first is 2, the last non-blank
  // is 4, and 4 - 2 + 1 = 3 characters are kept. Text of blanks only leaves the value unset,
  // whether or not a setting is named.
  const std::string::size_type first = text.find_first_not_of(kBlanks);
  if (first != std::string::npos) {
    imp->value = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  }
  return SettingOrString(*imp.release());
}

SettingOrUnsigned settingOrUnsigned(xmlNode* element) {
  std::unique_ptr<SettingOrUnsigned::SettingOrUnsignedImp> imp(
      new SettingOrUnsigned::SettingOrUnsignedImp);
  imp->settingName = settingNameOf(element);
  const std::string text = Controller::MetadataHelper::nodetext(element);
  // Empty text means no value, which keeps it apart from an explicit 0. Unlike in settingOrString,
  // blanks are not trimmed before the conversion.
  if (!text.empty()) imp->value = leadingUInt32(text);
  return SettingOrUnsigned(*imp.release());
}

Address address(xmlNode* element) {
  Util::SharedList<xmlNode*> children = Controller::getChildElements(element, std::string());
  // Has to precede the dereference of begin(), which needs a non-empty list. The count takes in
  // elements of different names, so giving both external and prefix is refused.
  if (children.size() != 1) XIB_THROW("DNS address shall have exactly one tag.");
  xmlNode* child = *children.begin();
  const std::string name = Controller::MetadataHelper::getXmlNodeName(child);
  std::unique_ptr<Address::AddressImp> imp(new Address::AddressImp);
  if (name == kExternal) {
    imp->external = settingOrString(child);
  } else if (name == kPrefix) {
    imp->prefix = settingOrString(child);
  } else if (name == kCurrent) {
    imp->current = true;
  } else if (name == kWildcard) {
    imp->wildcard = true;
  }
  return Address(*imp.release());
}

// A missing element is allowed and gives none, but one that is present has to satisfy address(),
// which may throw.
boost::optional<Address> optionalAddress(xmlNode* recordChild, const char* name) {
  xmlNode* element = firstChild(recordChild, name);
  if (element == nullptr) return boost::none;
  return address(element);
}

// Maps a record tag to its type. A new row also needs a case in the constructor's switch if the
// type has fields of its own; src, dst and substitute are read for all of them.
const struct {
  const char* name;
  RequirementInfo::record_type type;
} kRecordTypes[] = {
    {kNs, RequirementInfo::RECORDTYPE_NS},       {kMx, RequirementInfo::RECORDTYPE_MX},
    {kCname, RequirementInfo::RECORDTYPE_CNAME}, {kA, RequirementInfo::RECORDTYPE_A},
    {kTxt, RequirementInfo::RECORDTYPE_TXT},     {kSrv, RequirementInfo::RECORDTYPE_SRV},
};

}  // namespace

// Starts with a blank record instead of a null pointer, because the accessors dereference imp_
// unchecked. This is what lets ip() be called on an MX record, or prefix() on an address that has
// only external.
SettingOrString::SettingOrString() : imp_(std::make_shared<SettingOrStringImp>()) {}
SettingOrString::SettingOrString(SettingOrStringImp& imp) : imp_(&imp) {}
SettingOrString::SettingOrString(const SettingOrString& other) = default;
SettingOrString& SettingOrString::operator=(const SettingOrString& other) = default;
SettingOrString::~SettingOrString() = default;

const boost::optional<std::string>& SettingOrString::settingName() const {
  return imp_->settingName;
}
const boost::optional<std::string>& SettingOrString::value() const { return imp_->value; }

SettingOrUnsigned::SettingOrUnsigned() : imp_(std::make_shared<SettingOrUnsignedImp>()) {}
SettingOrUnsigned::SettingOrUnsigned(SettingOrUnsignedImp& imp) : imp_(&imp) {}
SettingOrUnsigned::SettingOrUnsigned(const SettingOrUnsigned& other) = default;
SettingOrUnsigned& SettingOrUnsigned::operator=(const SettingOrUnsigned& other) = default;
SettingOrUnsigned::~SettingOrUnsigned() = default;

const boost::optional<std::string>& SettingOrUnsigned::settingName() const {
  return imp_->settingName;
}
const boost::optional<uint32_t>& SettingOrUnsigned::value() const { return imp_->value; }

Address::Address(AddressImp& imp) : imp_(&imp) {}
Address::Address(const Address& other) = default;
Address& Address::operator=(const Address& other) = default;
Address::~Address() = default;

const SettingOrString& Address::external() const { return imp_->external; }
const SettingOrString& Address::prefix() const { return imp_->prefix; }
bool Address::current() const { return imp_->current; }
bool Address::wildcard() const { return imp_->wildcard; }

// Every record child overwrites what its row reads, so with several the last one's type holds.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* record, const AspectInfo* aspect)
    : Meta::RequirementInfo::RequirementInfoImp(metadata, record, Hosting::DNS_RECORD_RESOURCE_TYPE,
                                                aspect) {
  bool typed = false;
  for (xmlNode* child : Controller::getChildElements(record, std::string())) {
    const std::string name = Controller::MetadataHelper::getXmlNodeName(child);
    // The id is no record tag, so it skips the type lookup and does not set typed; a record
    // holding nothing but an id is still refused at the end.
    if (name == kId) {
      id = Controller::MetadataHelper::nodetext(child);
      continue;
    }
    bool known = false;
    for (const auto& entry : kRecordTypes) {
      if (name == entry.name) {
        type = entry.type;
        known = true;
        break;
      }
    }
    // Thrown before the switch, which would otherwise run on the type left from the preceding
    // child.
    if (!known) XIB_THROW("Unsupported DNS record tag: " + name);
    typed = true;
    switch (type) {
      case RECORDTYPE_A:
        // requiredChild accepts the element in any namespace, whereas service, protocol and
        // substitute are looked up in dnsNS.
        ip = settingOrString(requiredChild(child, kIp));
        break;
      case RECORDTYPE_MX:
        priority = settingOrUnsigned(requiredChild(child, kPriority));
        break;
      case RECORDTYPE_TXT:
        text = settingOrString(requiredChild(child, kText));
        break;
      case RECORDTYPE_SRV:
        service = Controller::getRequiredChildText(child, kService, dnsNS);
        protocol = Controller::getRequiredChildText(child, kProtocol, dnsNS);
        priority = settingOrUnsigned(requiredChild(child, kPriority));
        weight = settingOrUnsigned(requiredChild(child, kWeight));
        port = settingOrUnsigned(requiredChild(child, kPort));
        break;
      case RECORDTYPE_NS:
      // These two have no fields beyond the addresses read after the switch.
      case RECORDTYPE_CNAME:
        break;
    }
    // Assigned for each record child, even when the elements are absent. With an "a" followed by
    // an "mx", ip remains from the first, but src, dst and subst are those of the "mx" alone.
    src = optionalAddress(child, kSrc);
    dst = optionalAddress(child, kDst);
    subst = firstChildNS(child, kSubstitute, dnsNS) != nullptr;
  }
  // A record without a type would be provisioned as whatever the field happened to hold.
  if (!typed) XIB_THROW("DNS record has no record tag (a, ns, mx, cname, txt or srv).");
}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, dnsNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

// Fetches the DNS record behind the generic imp_; the accessors below all go through it and return
// references into that record, except for the values returned by copy.
RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, dnsNS);
}

RequirementInfo::record_type RequirementInfo::type() const { return imp().type; }
const boost::optional<Address>& RequirementInfo::src() const { return imp().src; }
const boost::optional<Address>& RequirementInfo::dst() const { return imp().dst; }
const SettingOrString& RequirementInfo::ip() const { return imp().ip; }
const SettingOrString& RequirementInfo::text() const { return imp().text; }
const SettingOrUnsigned& RequirementInfo::priority() const { return imp().priority; }
const SettingOrUnsigned& RequirementInfo::weight() const { return imp().weight; }
const SettingOrUnsigned& RequirementInfo::port() const { return imp().port; }
const boost::optional<std::string>& RequirementInfo::service() const { return imp().service; }
const boost::optional<std::string>& RequirementInfo::protocol() const { return imp().protocol; }
bool RequirementInfo::subst() const { return imp().subst; }

}  // namespace DNS
}  // namespace Meta

namespace Controller {

Meta::DNS::RequirementInfo MetadataHelper::createDNSRequirementInfo(_xmlNode* record) const {
  // The aspect argument is left to its default, so unlike the Apache and ASP.NET records this one
  // does no aspect lookup of its own here.
  return Meta::DNS::RequirementInfo(
      *new Meta::DNS::RequirementInfo::RequirementInfoImp(*this, record));
}

}  // namespace Controller
}  // namespace Xib
