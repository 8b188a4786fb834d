// The body of a MetadataHelper, for the units that add queries to the helper.
#pragma once

#include "platform/Mutex.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Meta/LicenseText.h"

#include <boost/optional.hpp>
#include <libxml/tree.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Xib {
namespace Controller {

class XIB_NO_EXPORT MetadataHelper::MetadataHelperImp {
 public:
  // Parses `text`; throws "Failed to parse metadata".
  explicit MetadataHelperImp(const std::string& text);
  ~MetadataHelperImp();
  MetadataHelperImp(const MetadataHelperImp&) = delete;
  MetadataHelperImp& operator=(const MetadataHelperImp&) = delete;

  // Appends the nodes `expression` selects, in document order. An expression libxml2 cannot
  // evaluate, or one that gives no node set, appends nothing.
  void selectNodes(xmlNode* context, const std::string& expression, const NamespaceMap& namespaces,
                   std::vector<xmlNode*>& out) const;
  void selectNodes(xmlNode* context, const std::string& expression,
                   std::vector<xmlNode*>& out) const;
  // Relative to the document element.
  void selectNodes(const std::string& expression, std::vector<xmlNode*>& out) const;

  xmlNode* root() const { return xmlDocGetRootElement(doc); }

  const std::string text;
  xmlDoc* doc = nullptr;
  // Computed on first use; the document never changes.
  // Model objects made on several threads read the version: the cache is filled under a lock.
  std::recursive_mutex versionMutex;
  int version = -1;                          // guarded by versionMutex
  boost::optional<std::string> versionText;  // guarded by versionMutex
  std::string applicationUID;
  Util::SharedList<Meta::AspectInfo> aspects;
  // Localized texts are looked up from objects that may be shared between threads: the lock
  // covers the key map and the texts cached in its maps (recursive, since a lookup asks for
  // its map while it holds it).
  std::recursive_mutex localisedMutex;
  std::map<std::string, Util::SharedModifiableMap<std::string, std::string>>
      localisedMaps;  // guarded by localisedMutex
  // Licence texts by licence element; licence objects of one helper may be read on several
  // threads, so the cache is locked (the fill lock serialises the readers that fill a map).
  korvel::Mutex licenseTextMapsMutex;
  std::map<std::string, Util::SharedModifiableMap<std::string, Meta::LicenseText>> licenseTextMaps
      KORVEL_GUARDED_BY(licenseTextMapsMutex);
  korvel::Mutex licenseTextFillMutex;

 private:
  void collectAspects();
};

}  // namespace Controller
}  // namespace Xib
