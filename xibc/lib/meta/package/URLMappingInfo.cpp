/*
 * Turns a URL mapping element into a record and serves it through a handle. The prefix, the size
 * and the site-root flag are read while the record is constructed, so a size that is out of range
 * makes creation fail. Child mappings are left until mappings() asks for them and are then built
 * from the node and metadata kept in the record.
 */
#include "meta/package/ServiceRecordsImp.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

#include <limits>

namespace Xib {
namespace Meta {
namespace {
const std::string kDefaultPrefix = "default-prefix";
const std::string kInstalledSize = "installed-size";
const std::string kSiteRoot = "site-root";
const std::string kMapping = "mapping";
const std::string kSizeOutOfRange = "Installed size out of range: ";

// An absent element yields an empty string, which leadingSize turns into 0.
std::string firstStandardChildText(xmlNode* parent, const std::string& name) {
  for (xmlNode* child : Controller::getChildElementsNS(parent, name, standardNS)) {
    return Controller::MetadataHelper::nodetext(child);
  }
  return std::string();
}

// The leading decimal digits; 0 unless the text begins with one. Digits that do not fit an
// int are refused rather than wrapped.
int leadingSize(const std::string& text) {
  int value = 0;
  for (char c : text) {
    // Stops at the first character that is no digit: "120 MB" gives 120, while "-5" or a leading
    // blank gives 0.
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined. With a 32-bit int, 2147483647
    // passes because 214748364 is not above (2147483647 - 7) / 10 = 214748364; for a last digit of
    // 8 the bound drops to 214748363 and it throws.
    if (value > (std::numeric_limits<int>::max() - digit) / 10) XIB_THROW(kSizeOutOfRange + text);
    value = value * 10 + digit;
  }
  return value;
}
}  // namespace

URLMappingInfo::URLMappingInfoImp::URLMappingInfoImp(const Controller::MetadataHelper& metadata,
                                                     xmlNode* urlMapping)
    : CommonImpBase(metadata, urlMapping),
      defaultPrefix(firstStandardChildText(urlMapping, kDefaultPrefix)),
      installedSize(leadingSize(firstStandardChildText(urlMapping, kInstalledSize))),
      siteRoot(!Controller::getChildElements(urlMapping, kSiteRoot).empty()) {}

URLMappingInfo createURLMappingInfo(const Controller::MetadataHelper& metadata,
                                    xmlNode* urlMapping) {
  return URLMappingInfo(*new URLMappingInfo::URLMappingInfoImp(metadata, urlMapping));
}

URLMappingInfo::URLMappingInfo(URLMappingInfoImp& imp) : imp_(&imp) {}
URLMappingInfo::URLMappingInfo(const URLMappingInfo& other) = default;
URLMappingInfo& URLMappingInfo::operator=(const URLMappingInfo& other) = default;
URLMappingInfo::~URLMappingInfo() {}

const std::string& URLMappingInfo::defaultPrefix() const { return imp_->defaultPrefix; }
int URLMappingInfo::installedSize() const { return imp_->installedSize; }
bool URLMappingInfo::siteRoot() const { return imp_->siteRoot; }

Util::SharedList<MappingInfo> URLMappingInfo::mappings() const {
  URLMappingInfoImp& imp = *imp_;
  return imp.mappings.get([&imp](Util::SharedModifiableList<MappingInfo>& list) {
    for (xmlNode* mapping : Controller::getChildElements(imp.node, kMapping)) {
      list.push_back(createMappingInfo(imp.metadata, mapping));
    }
  });
}

}  // namespace Meta
}  // namespace Xib

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::URLMappingInfo);
