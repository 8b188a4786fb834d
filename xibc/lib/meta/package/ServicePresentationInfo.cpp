/*
 * Serves a service's name, summary, icon, entry points and info links from its XML node. The
 * handle's methods forward to a body that createServicePresentationInfo picks by descriptor
 * version: the one for 1.0 offers no info links, the other reads the icon at construction and the
 * links on request. Entry points and links are parsed lazily, so a bad link record surfaces in
 * infoLinks and not at creation. The link map is shared between callers, and infoLinks touches it
 * only under linksMutex_.
 */
#include "meta/package/PackageInfoImp.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Util/Exception.h"

#include <libxml/tree.h>

namespace Xib {
namespace Meta {
namespace {
const std::string kEntryPoints = "entry-points";
const std::string kEntry = "entry";
const std::string kInfoLinks = "infolinks";
const std::string kLink = "link";
const std::string kNoDefaultLink =
    "InfoLinks shall contain a record with the default locale (no xml:lang attribute).";
const xmlChar kLang[] = "lang";
// Map key for links without xml:lang; infoLinks falls back to it when the requested language has
// no entry.
const std::string kDefaultLanguage;

xmlNode* firstChild(xmlNode* parent, const std::string& name) {
  for (xmlNode* child : Controller::getChildElements(parent, name)) return child;
  return nullptr;
}

// The "xml:lang" attribute of `element`, none when absent.
boost::optional<std::string> languageOf(xmlNode* element) {
  // The namespace restricts the lookup to xml:lang, so a plain lang attribute does not count. The
  // text is a copy allocated by libxml2 and has to be released with xmlFree.
  xmlChar* value = xmlGetNsProp(element, kLang, XML_XML_NAMESPACE);
  if (!value) return boost::none;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}
}  // namespace

ServicePresentationInfo::ServicePresentationInfoImp::ServicePresentationInfoImp(
    const Controller::MetadataHelper& metadata, xmlNode* node)
    : CommonImpBase(metadata, node),
      name_(metadata, node, "name", false, false),
      summary_(metadata, node, "summary", false, false) {}
ServicePresentationInfo::ServicePresentationInfoImp::~ServicePresentationInfoImp() {}
const std::string& ServicePresentationInfo::ServicePresentationInfoImp::name(
    const std::string& language) {
  return name_.get(language);
}
const std::string& ServicePresentationInfo::ServicePresentationInfoImp::summary(
    const std::string& language) {
  return summary_.get(language);
}
const std::string& ServicePresentationInfo::ServicePresentationInfoImp::icon() { return icon_; }
Util::SharedList<InfoLink> ServicePresentationInfo::ServicePresentationInfoImp::infoLinks(
    const std::string&) {
  return Util::SharedList<InfoLink>();
}
Util::SharedList<EntryPoint> ServicePresentationInfo::ServicePresentationInfoImp::entryPoints() {
  return entryPoints_.get([this](Util::SharedModifiableList<EntryPoint>& list) {
    // Just the first entry-points element is read; without one nothing is added to the list.
    if (xmlNode* entries = firstChild(node, kEntryPoints)) {
      for (xmlNode* entry : Controller::getChildElements(entries, kEntry)) {
        list.push_back(createEntryPoint(metadata, entry));
      }
    }
  });
}

Util::SharedList<InfoLink> ServicePresentationInfoRealImp::infoLinks(const std::string& language) {
  // Held for the lookup as well as the reading, because a miss below inserts into links_.
  korvel::MutexLock lock(linksMutex_);
  if (!linksLoaded_) {
    // Read apart and published only when complete, so a failure leaves nothing behind.
    std::map<std::string, Util::SharedModifiableList<InfoLink>> read;
    if (xmlNode* links = firstChild(node, kInfoLinks)) {
      bool any = false;
      bool withDefault = false;
      for (xmlNode* link : Controller::getChildElements(links, kLink)) {
        boost::optional<std::string> lang = languageOf(link);
        any = true;
        // A single link without xml:lang is enough. Links for de and fr alone are refused, de plus
        // one without the attribute passes, and an infolinks element with no link passes too
        // because any stays false.
        withDefault = withDefault || !lang;
        read[lang ? *lang : kDefaultLanguage].push_back(createInfoLink(link));
      }
      if (any && !withDefault) XIB_THROW(kNoDefaultLink);
    }
    links_.swap(read);
    // Set last, so after a throw above the next call reads the node again.
    linksLoaded_ = true;
  }
  // The match is exact: with a default entry and one for de, a request for de-AT gets the default
  // list.
  auto found = links_.find(language);
  if (found != links_.end()) return found->second;
  // If there were no links at all, operator[] creates an empty default list here. Storing the
  // result under the requested language lets a repeated request end at the find above.
  Util::SharedModifiableList<InfoLink> defaults = links_[kDefaultLanguage];
  links_.emplace(language, defaults);
  return defaults;
}

ServicePresentationInfoRealImp::ServicePresentationInfoRealImp(
    const Controller::MetadataHelper& metadata, xmlNode* node)
    : ServicePresentationInfoImp(metadata, node) {
  icon_ = readIconPath(node);
}

ServicePresentationInfo createServicePresentationInfo(const Controller::MetadataHelper& metadata,
                                                      xmlNode* node) {
  // 10000 stands for the 1.0 layout, whose body answers infoLinks with an empty list whatever the
  // node contains.
  if (metadata.getXibVersionAsInt() == 10000) {
    return ServicePresentationInfo(
        *new ServicePresentationInfo::ServicePresentationInfoImp(metadata, node));
  }
  return ServicePresentationInfo(*new ServicePresentationInfoRealImp(metadata, node));
}

ServicePresentationInfo::ServicePresentationInfo(ServicePresentationInfoImp& imp) : imp_(&imp) {}
ServicePresentationInfo::ServicePresentationInfo(const ServicePresentationInfo& other) = default;
ServicePresentationInfo& ServicePresentationInfo::operator=(const ServicePresentationInfo& other) =
    default;
ServicePresentationInfo::~ServicePresentationInfo() {}

const std::string& ServicePresentationInfo::name(const std::string& language) const {
  return imp_->name(language);
}
const std::string& ServicePresentationInfo::summary(const std::string& language) const {
  return imp_->summary(language);
}
const std::string& ServicePresentationInfo::icon() const { return imp_->icon(); }
Util::SharedList<EntryPoint> ServicePresentationInfo::entryPoints() const {
  return imp_->entryPoints();
}
Util::SharedList<InfoLink> ServicePresentationInfo::infoLinks(const std::string& language) const {
  return imp_->infoLinks(language);
}

}  // namespace Meta
}  // namespace Xib
