/*
 * Finds the text of a descriptor element for one language and remembers it in a map shared through
 * the helper. The constructor only stores its arguments; the children of the node are searched on
 * the first get() for a language, and later calls are answered from the map. The whole lookup runs
 * under the helper's localisedMutex.
 */
#include "meta/document/LocalizedText.h"

#include "meta/document/MetadataHelperImp.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

#include <mutex>
#include <vector>

namespace Xib {
namespace Meta {

std::string nodePath(xmlNode* node) {
  // libxml2 allocates the path for the caller, so it is copied into a string and released with
  // xmlFree.
  xmlChar* path = xmlGetNodePath(node);
  if (path == nullptr) return std::string();
  std::string text(reinterpret_cast<const char*>(path));
  xmlFree(path);
  return text;
}

xmlAttr* languageAttribute(xmlNode* element) {
  for (xmlAttr* attribute = element->properties; attribute != nullptr;
       attribute = attribute->next) {
    // An attribute named lang without the xml namespace is passed over.
    if (attribute->ns != nullptr && xmlStrEqual(attribute->ns->href, XML_XML_NAMESPACE) &&
        xmlStrEqual(attribute->name, BAD_CAST "lang")) {
      return attribute;
    }
  }
  return nullptr;
}

LocalizedText::LocalizedText(const Controller::MetadataHelper& metadata, xmlNode* node,
                             const std::string& name, bool required, bool multiple,
                             const std::string& nsSuffix)
    : metadata_(metadata),
      name_(name),
      node_(node),
      nsSuffix_(nsSuffix),
      required_(required),
      multiple_(multiple) {}

// The language is compared in code rather than pasted into an XPath predicate, so no text of a
// caller can change what is selected.
// The helper's lock makes the lookup and the filling of the shared cache one step: threads
// asking at once get the one cached text.
const std::string& LocalizedText::get(const std::string& language) const {
  std::lock_guard<std::recursive_mutex> lock(metadata_.imp().localisedMutex);
  if (cache_.empty()) cache_ = metadata_.getLocalisedMap(nodePath(node_) + name_);
  auto cached = cache_.find(language);
  if (cached != cache_.end()) return cached->second;

  const bool anyNamespace = nsSuffix_ == "*";
  // With the suffix "x" the wanted namespace is standardNS + "/x".
  const std::string ns = nsSuffix_.empty() ? standardNS : standardNS + "/" + nsSuffix_;
  std::vector<xmlNode*> withLanguage;
  std::vector<xmlNode*> withoutLanguage;
  for (xmlNode* child = node_ != nullptr ? node_->children : nullptr; child != nullptr;
       child = child->next) {
    if (child->type != XML_ELEMENT_NODE || name_ != reinterpret_cast<const char*>(child->name)) {
      continue;
    }
    if (!anyNamespace && (child->ns == nullptr || child->ns->href == nullptr ||
                          ns != reinterpret_cast<const char*>(child->ns->href))) {
      continue;
    }
    xmlAttr* lang = languageAttribute(child);
    if (lang == nullptr) {
      withoutLanguage.push_back(child);
    } else if (Controller::MetadataHelper::getXmlAttributeValue(lang) == language) {
      withLanguage.push_back(child);
    }
  }
  // One exact match hides all texts without a language; the two kinds are not mixed.
  const std::vector<xmlNode*>& chosen = withLanguage.empty() ? withoutLanguage : withLanguage;
  if (chosen.empty() && required_) {
    // Thrown before anything is cached, so the next call searches again.
    XIB_THROW("XPath \"" + nodePath(node_) + name_ + "\" cannot be found");
  }
  std::string text;
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (i > 0) {
      // For children "a" and "b" the result is "a" without multiple_ and "a", a line break, "b"
      // with it.
      if (!multiple_) break;
      text += "\n";
    }
    text += Controller::MetadataHelper::nodetext(chosen[i]);
  }
  return cache_.insert(language, text).first->second;
}

}  // namespace Meta
}  // namespace Xib
