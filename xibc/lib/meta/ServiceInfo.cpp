/*
 * Reads services from a package descriptor and links them into a tree. createServiceInfo picks the
 * record type by descriptor version, and the record settles id, classes, resource type and
 * presentation while it is built; requirements and child services are read on first use. A
 * ServiceInfo handle pairs a shared record with its package. The package keeps the links from
 * child to parent, which childServices records and parent looks up.
 */
#include "meta/PackageInfoImp.h"
#include "meta/RequirementInfoImp.h"
#include "xib/Controller/XPathHelper.h"

#include <algorithm>

namespace Xib {
namespace Meta {
namespace {
const std::string kService = "service";
const std::string kId = "id";
const std::string kClass = "class";
const std::string kSingular = "singular";
const std::string kPresentation = "presentation";
const std::string kRequirements = "requirements";
const std::string kChoice = "choice";
const std::string kVersion12 = "1.2";
const std::string kType10 = "xib::xib10::";
const std::string kTypeClass = "xib::xib1x::class::";
const std::string kType11 = "xib::xib11::";
const std::string kType12 = "xib::xib12::";
const std::string kTypeSeparator = "::";

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trim(const std::string& text) {
  std::string::size_type begin = 0;
  std::string::size_type end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

xmlNode* firstChild(xmlNode* parent, const std::string& name) {
  for (xmlNode* child : Controller::getChildElements(parent, name)) return child;
  return nullptr;
}
}  // namespace

// Order matters: the first name becomes the service class and enters the resource type. Blank
// pieces and repeats are dropped, so " a, b,,a" gives a and b, and an empty text gives an empty
// list.
std::vector<std::string> splitServiceClasses(const std::string& text) {
  std::vector<std::string> classes;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type comma = text.find(',', start);
    const std::string piece =
        trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty() && std::find(classes.begin(), classes.end(), piece) == classes.end()) {
      classes.push_back(piece);
    }
    if (comma == std::string::npos) break;
    // After a trailing comma start equals the text size, which substr still accepts; the last
    // piece is then empty and is dropped.
    start = comma + 1;
  }
  return classes;
}

// The presentation is read from the service node itself at first; ServiceInfoImp110 replaces it
// when a presentation child exists.
ServiceInfo::ServiceInfoImp::ServiceInfoImp(const Controller::MetadataHelper& metadata,
                                            xmlNode* node)
    : CommonImpBase(metadata, node),
      presentation(new ServicePresentationInfo(createServicePresentationInfo(metadata, node))) {}

ServiceInfo::ServiceInfoImp::~ServiceInfoImp() {}

Util::SharedList<RequirementInfo> ServiceInfo::ServiceInfoImp::requirements() {
  return requirements_.get([this](Util::SharedModifiableList<RequirementInfo>& list) {
    xmlNode* requirements = firstChild(node, kRequirements);
    if (!requirements) return;
    // Choices are placed ahead of the plain requirements, which readRequirements appends. A
    // service without a requirements element gets an empty list.
    for (xmlNode* choice : Controller::getChildElements(requirements, kChoice)) {
      list.push_back(metadata.createRequirementChoice(choice));
    }
    readRequirements(metadata, requirements, list);
  });
}

// Child records are built once and then kept, so each call yields the same objects; identity and
// the parent links depend on those stable addresses.
Util::SharedList<ServiceInfoHolder> ServiceInfo::ServiceInfoImp::children() {
  return children_.get([this](Util::SharedModifiableList<ServiceInfoHolder>& list) {
    for (xmlNode* child : Controller::getChildElements(node, kService)) {
      list.push_back(ServiceInfoHolder{createServiceInfo(metadata, child)});
    }
  });
}

ServiceInfoImp100::ServiceInfoImp100(const Controller::MetadataHelper& metadata, xmlNode* root)
    : ServiceInfoImp(metadata, root) {
  // An application named blog gets xib::xib10::blog; no id takes part.
  resourceType = kType10 + metadata.getApplicationName();
}

ServiceInfoImp110::ServiceInfoImp110(const Controller::MetadataHelper& metadata, xmlNode* service)
    : ServiceInfoImp(metadata, service) {
  id = Controller::MetadataHelper::nodeattr(service, kId, true);
  serviceClasses =
      splitServiceClasses(trim(Controller::MetadataHelper::nodeattr(service, kClass, false)));
  // A class wins over the version. With classes a,b and id db the type is
  // xib::xib1x::class::a::db; without a class, version 1.2 builds it from the application UID and
  // other versions from the application name.
  if (!serviceClasses.empty()) {
    serviceClass = serviceClasses.front();
    resourceType = kTypeClass + serviceClass + kTypeSeparator + id;
  } else if (metadata.getXibVersion() == kVersion12) {
    resourceType = kType12 + metadata.getApplicationUID() + kTypeSeparator + id;
  } else {
    resourceType = kType11 + metadata.getApplicationName() + kTypeSeparator + id;
  }
  if (xmlNode* presentationElement = firstChild(service, kPresentation)) {
    *presentation = createServicePresentationInfo(metadata, presentationElement);
  }
  singular = Controller::MetadataHelper::nodeattr(service, kSingular, false) ==
             Controller::MetadataHelper::TRUE_TEXT;
}

std::shared_ptr<ServiceInfo::ServiceInfoImp> createServiceInfo(
    const Controller::MetadataHelper& metadata, xmlNode* node) {
  if (metadata.getXibVersionAsInt() == 10000) {
    return std::make_shared<ServiceInfoImp100>(metadata, node);
  }
  return std::make_shared<ServiceInfoImp110>(metadata, node);
}

ServiceInfo::ServiceInfo(const std::shared_ptr<ServiceInfoImp>& imp, const PackageInfo& package)
    : imp_(imp), package_(package) {}
ServiceInfo::ServiceInfo(const ServiceInfo& other) = default;
ServiceInfo& ServiceInfo::operator=(const ServiceInfo& other) = default;
ServiceInfo::~ServiceInfo() {}

const std::string& ServiceInfo::id() const { return imp_->id; }
const std::string& ServiceInfo::serviceClass() const { return imp_->serviceClass; }
std::vector<std::string> ServiceInfo::serviceClasses() const { return imp_->serviceClasses; }
const std::string& ServiceInfo::resourceType() const { return imp_->resourceType; }
bool ServiceInfo::singular() const { return imp_->singular; }
// Address of the shared record: equal for two handles to the same service record, copies included.
const void* ServiceInfo::identity() const { return imp_.get(); }
PackageInfo ServiceInfo::package() const { return package_; }
ServicePresentationInfo ServiceInfo::presentation() const { return *imp_->presentation; }
Util::SharedList<RequirementInfo> ServiceInfo::requirements() const { return imp_->requirements(); }

Util::SharedList<ServiceInfo> ServiceInfo::childServices() const {
  Util::SharedModifiableList<ServiceInfo> list;
  for (const ServiceInfoHolder& child : imp_->children()) {
    // The link from the child to this record is stored in the package before the handle goes out,
    // so that parent() on the returned handle can find it.
    package_.imp().recordParent(child.imp.get(), imp_);
    list.push_back(ServiceInfo(child.imp, package_));
  }
  return list;
}

// None when the package has no link stored for this record.
boost::optional<ServiceInfo> ServiceInfo::parent() const {
  std::shared_ptr<ServiceInfoImp> parent = package_.imp().parentOf(imp_.get());
  if (!parent) return boost::none;
  return ServiceInfo(parent, package_);
}

}  // namespace Meta
}  // namespace Xib

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::ServiceInfo);
