/*
 * Reads the content delivery part of a package descriptor, for which only Nuvrak templates are
 * accepted. createContentDeliveryInfo checks the content element and builds a Nuvrak record behind
 * a general handle; converting that handle to Nuvrak::ContentDeliveryInfo gives access to the
 * template class, archive root and templates. The first two are read at once, but the templates
 * only when templates() is first called, so an error in a template shows up there and not at
 * creation. New records pass from a unique_ptr to a handle, which then holds them.
 */
#include "xib/Meta/ContentDeliveryInfo.h"

#include "meta/document/CommonImpBase.h"
#include "meta/document/LazyFill.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

#include <libxml/tree.h>

#include <memory>

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::Nuvrak::NuvrakTemplate);

namespace Xib {
namespace Meta {

namespace {

const char* const kTemplates = "templates";
const char* const kTemplate = "template";
const char* const kArchiveRoot = "archive-root";
const char* const kClass = "class";
const char* const kPath = "path";
const char* const kUrl = "url";
const char* const kFilename = "filename";
const char* const kChecksum = "checksum";
const char* const kAlgorithm = "algorithm";

}  // namespace

// Part common to delivery kinds: the node and the aspect found through its namespace. The Nuvrak
// record derives from it, so a general handle can hold one.
class XIB_NO_EXPORT ContentDeliveryInfo::ContentDeliveryInfoImp : public CommonImpBase {
 public:
  ContentDeliveryInfoImp(const Controller::MetadataHelper& metadata, xmlNode* node)
      : CommonImpBase(metadata, node),
        aspect(findOrThrow(metadata.aspects(), &AspectInfo::ns,
                           Controller::MetadataHelper::getXmlNodeNamespaceURI(node))) {}
  ~ContentDeliveryInfoImp() override = default;

  AspectInfo aspect;
};

namespace Nuvrak {

// Both texts are kept as the descriptor gives them; nothing here computes or compares a checksum.
class CheckSum::CheckSumImp {
 public:
  std::string algorithm;
  std::string sum;
};

class NuvrakTemplate::NuvrakTemplateImp {
 public:
  // Only a starting value: readTemplate sets it from the attribute or throws.
  location_t locationType = PATH;
  std::string location;
  boost::optional<CheckSum> checkSum;
};

class XIB_NO_EXPORT ContentDeliveryInfo::ContentDeliveryInfoImp
    : public Meta::ContentDeliveryInfo::ContentDeliveryInfoImp {
 public:
  ContentDeliveryInfoImp(const Controller::MetadataHelper& metadata, xmlNode* node);

  Util::SharedList<NuvrakTemplate> readTemplates() const;

  boost::optional<std::string> templateClass;
  boost::optional<std::string> archiveRoot;
  // Filled by readTemplates on the first templates() call and kept; a throwing read stores
  // nothing, so the next call tries again.
  LazyFill<Util::SharedList<NuvrakTemplate>> templates;
};

namespace {

// The single attribute carries both facts: its name gives the location type and its value the
// location, so path="a.zip" becomes PATH with a.zip, while path and url together throw. Namespace
// declarations do not count, since libxml2 keeps them apart from properties.
NuvrakTemplate readTemplate(xmlNode* element) {
  xmlAttr* attribute = element->properties;
  if (attribute == nullptr || attribute->next != nullptr) {
    XIB_THROW("Nuvrak template shall contain exactly one attribute.");
  }
  // Frees the half-read record if one of the checks below throws.
  std::unique_ptr<NuvrakTemplate::NuvrakTemplateImp> imp(new NuvrakTemplate::NuvrakTemplateImp());
  const std::string name = Controller::MetadataHelper::getXmlAttributeName(attribute);
  if (name == kPath) {
    imp->locationType = NuvrakTemplate::PATH;
  } else if (name == kUrl) {
    imp->locationType = NuvrakTemplate::URL;
  } else if (name == kFilename) {
    imp->locationType = NuvrakTemplate::FILENAME;
  } else {
    XIB_THROW("Unsupported Nuvrak template attribute: " + name);
  }
  imp->location = Controller::MetadataHelper::getXmlAttributeValue(attribute);

  Util::SharedList<xmlNode*> checksums =
      Controller::getChildElementsNS(element, kChecksum, nuvrakNS);
  if (checksums.size() > 1) XIB_THROW("Nuvrak template shall contain at most one checksum.");
  if (!checksums.empty()) {
    xmlNode* checksum = *checksums.begin();
    std::unique_ptr<CheckSum::CheckSumImp> sum(new CheckSum::CheckSumImp());
    sum->algorithm = Controller::MetadataHelper::nodeattr(checksum, kAlgorithm, true);
    sum->sum = Controller::MetadataHelper::nodetext(checksum);
    imp->checkSum = CheckSum(*sum);
    // The handle now holds the record, so the unique_ptr must let go or the record would be
    // deleted twice.
    sum.release();
  }
  // Same hand-over as for the checksum: first the handle, then release, so that the record is
  // never without an owner.
  NuvrakTemplate result(*imp);
  imp.release();
  return result;
}

}  // namespace

ContentDeliveryInfo::ContentDeliveryInfoImp::ContentDeliveryInfoImp(
    const Controller::MetadataHelper& metadata, xmlNode* node)
    : Meta::ContentDeliveryInfo::ContentDeliveryInfoImp(metadata, node) {
  Controller::readOptionalAttribute(node, kClass, templateClass);
  Controller::readOptionalAttribute(node, kArchiveRoot, archiveRoot);
  // The root may be given as an attribute or as a child element. The element is read last and
  // wins: attribute "a" and an element with path "b" give "b".
  Util::SharedList<xmlNode*> roots = Controller::getChildElementsNS(node, kArchiveRoot, nuvrakNS);
  if (roots.size() > 1) {
    XIB_THROW("An Xib package shall contain at most one Nuvrak archive root.");
  }
  if (!roots.empty()) {
    archiveRoot = Controller::MetadataHelper::nodeattr(*roots.begin(), kPath, true);
  }
}

Util::SharedList<NuvrakTemplate> ContentDeliveryInfo::ContentDeliveryInfoImp::readTemplates()
    const {
  Util::SharedModifiableList<NuvrakTemplate> list;
  for (xmlNode* element : Controller::getChildElementsNS(node, kTemplate, nuvrakNS)) {
    list.push_back(readTemplate(element));
  }
  return list;
}

// ---- handles ----

CheckSum::CheckSum(CheckSumImp& imp) : imp_(&imp) {}
CheckSum::CheckSum(const CheckSum& other) = default;
CheckSum& CheckSum::operator=(const CheckSum& other) = default;
CheckSum::~CheckSum() = default;
const std::string& CheckSum::algorithm() const { return imp_->algorithm; }
const std::string& CheckSum::sum() const { return imp_->sum; }

NuvrakTemplate::NuvrakTemplate(NuvrakTemplateImp& imp) : imp_(&imp) {}
NuvrakTemplate::NuvrakTemplate(const NuvrakTemplate& other) = default;
NuvrakTemplate& NuvrakTemplate::operator=(const NuvrakTemplate& other) = default;
NuvrakTemplate::~NuvrakTemplate() = default;
const std::string& NuvrakTemplate::location() const { return imp_->location; }
NuvrakTemplate::location_t NuvrakTemplate::locationType() const { return imp_->locationType; }
const boost::optional<CheckSum>& NuvrakTemplate::checkSum() const { return imp_->checkSum; }

ContentDeliveryInfo::ContentDeliveryInfo(const Meta::ContentDeliveryInfo& delivery)
    : Meta::ContentDeliveryInfo(delivery) {
  // Once this check and the cast below have passed, the record is known to be of the Nuvrak type,
  // which imp() relies on.
  checkAspectConversion(aspect(), nuvrakNS);
  // Only this kind is ever made, so a record of its namespace is one of ours.
  if (dynamic_cast<ContentDeliveryInfoImp*>(imp_.get()) == nullptr) {
    XIB_THROW("Incorrect conversion from HandlerInfo aspect " + aspect().ns() + " to aspect " +
              nuvrakNS);
  }
}
ContentDeliveryInfo::ContentDeliveryInfo(ContentDeliveryInfoImp& imp)
    : Meta::ContentDeliveryInfo(imp) {}
ContentDeliveryInfo::ContentDeliveryInfo(const ContentDeliveryInfo& other) = default;
ContentDeliveryInfo& ContentDeliveryInfo::operator=(const ContentDeliveryInfo& other) = default;
ContentDeliveryInfo::~ContentDeliveryInfo() = default;

// The static_cast needs no test of its own: one constructor accepts only a Nuvrak record, the
// other tests for it, and copies come from such handles.
ContentDeliveryInfo::ContentDeliveryInfoImp& ContentDeliveryInfo::imp() const {
  return static_cast<ContentDeliveryInfoImp&>(*imp_);
}

const boost::optional<std::string>& ContentDeliveryInfo::templateClass() const {
  return imp().templateClass;
}
const boost::optional<std::string>& ContentDeliveryInfo::archiveRoot() const {
  return imp().archiveRoot;
}
Util::SharedList<NuvrakTemplate> ContentDeliveryInfo::templates() const {
  const ContentDeliveryInfoImp& record = imp();
  return imp().templates.get([&record] { return record.readTemplates(); });
}

}  // namespace Nuvrak

ContentDeliveryInfo::ContentDeliveryInfo(ContentDeliveryInfoImp& imp) : imp_(&imp) {}
ContentDeliveryInfo::ContentDeliveryInfo(const ContentDeliveryInfo& other) = default;
ContentDeliveryInfo& ContentDeliveryInfo::operator=(const ContentDeliveryInfo& other) = default;
ContentDeliveryInfo::~ContentDeliveryInfo() = default;

AspectInfo ContentDeliveryInfo::aspect() const { return imp_->aspect; }

}  // namespace Meta

namespace Controller {

Meta::ContentDeliveryInfo MetadataHelper::createContentDeliveryInfo(_xmlNode* content) const {
  // The empty name asks for children of every name, so a second delivery element of another kind
  // is refused too, not ignored.
  Util::SharedList<xmlNode*> children = getChildElements(content, std::string());
  if (children.empty()) XIB_THROW("<content> tab may not be empty.");
  if (children.size() > 1) {
    XIB_THROW("An Xib package shall contain at most one Nuvrak delivery tag.");
  }
  xmlNode* delivery = *children.begin();
  if (getXmlNodeNamespaceURI(delivery) != Meta::Nuvrak::nuvrakNS ||
      getXmlNodeName(delivery) != Meta::kTemplates) {
    XIB_THROW("Only Nuvrak delivery is supported now.");
  }
  std::unique_ptr<Meta::Nuvrak::ContentDeliveryInfo::ContentDeliveryInfoImp> imp(
      new Meta::Nuvrak::ContentDeliveryInfo::ContentDeliveryInfoImp(*this, delivery));
  // The general handle holds a pointer, so the Nuvrak record behind it stays whole and a later
  // conversion can recover its type.
  Meta::ContentDeliveryInfo info(*imp);
  imp.release();
  return info;
}

}  // namespace Controller
}  // namespace Xib
