/*
 * Builds the record for a package's vendor or packager and serves it through a handle.
 * createVendorInfo normally reads a single child element of the root, but for a 1.0 packager
 * without one it reads the root itself. When neither source applies, the handle is still valid:
 * its record keeps empty set to true and has no localized texts, which the accessors allow for.
 */
#include "meta/package/PackageInfoImp.h"
#include "meta/package/ServiceRecordsImp.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

namespace Xib {
namespace Meta {
namespace {
const std::string kName = "name";
const std::string kHomepage = "homepage";
const std::string kUri = "uri";
const std::string kPackager = "packager";
const std::string kPackageHomepage = "package-homepage";
const std::string kPackagerUri = "packager-uri";
const std::string kMoreThanOne = "\" may not have more then 1 \"";
const std::string kElements = "\" elements";
const std::string kEmptyText;

std::string firstStandardChildText(xmlNode* parent, const std::string& name) {
  for (xmlNode* child : Controller::getChildElementsNS(parent, name, standardNS)) {
    return Controller::MetadataHelper::nodetext(child);
  }
  return std::string();
}
}  // namespace

VendorInfo createVendorInfo(const Controller::MetadataHelper& metadata, xmlNode* root,
                            const std::string& name) {
  Util::SharedList<xmlNode*> elements = Controller::getChildElements(root, name);
  // Checked before the record is allocated; no element at all is not an error.
  if (elements.size() > 1) {
    XIB_THROW("\"" + Controller::MetadataHelper::getXmlNodeName(root) + kMoreThanOne + name +
              kElements);
  }
  std::unique_ptr<VendorInfo::VendorInfoImp> imp(new VendorInfo::VendorInfoImp);
  if (elements.size() == 1) {
    xmlNode* element = *elements.begin();
    // From here on both localized texts are present, so the accessors defer to LocalizedText for
    // the choice of language.
    imp->name.reset(new LocalizedText(metadata, element, kName, true, false));
    imp->homepage.reset(new LocalizedText(metadata, element, kHomepage, true, false));
    imp->URI = firstStandardChildText(element, kUri);
    imp->icon = readIconPath(element);
    imp->empty = false;
  } else if (name == kPackager && metadata.getXibVersionAsInt() == 10000) {
    // The 1.0 layout keeps the packager's homepage and URI on the root and has no name.
    imp->homepage.reset(new LocalizedText(metadata, root, kPackageHomepage, false, false));
    // Name and icon are not set on this path, so name() returns kEmptyText for such a packager.
    imp->URI = firstStandardChildText(root, kPackagerUri);
    imp->empty = false;
  }
  return VendorInfo(*imp.release());
}

VendorInfo::VendorInfo(VendorInfoImp& imp) : imp_(&imp) {}
VendorInfo::VendorInfo(const VendorInfo& other) = default;
VendorInfo& VendorInfo::operator=(const VendorInfo& other) = default;
VendorInfo::~VendorInfo() {}

const std::string& VendorInfo::name(const std::string& language) const {
  // The accessor returns a reference, so the fallback has to be an object that outlives the call,
  // which the namespace-level kEmptyText does.
  return imp_->name ? imp_->name->get(language) : kEmptyText;
}
const std::string& VendorInfo::homepage(const std::string& language) const {
  return imp_->homepage ? imp_->homepage->get(language) : kEmptyText;
}
const std::string& VendorInfo::icon() const { return imp_->icon; }
const std::string& VendorInfo::URI() const { return imp_->URI; }

}  // namespace Meta
}  // namespace Xib
