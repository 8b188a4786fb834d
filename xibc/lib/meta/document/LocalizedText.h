// One localizable text of a descriptor element (a name, a summary, a title ...): the child
// elements `name` of `node`, one per language ("xml:lang"), or one without a language as the
// default. Looked up per language on demand and cached in a map that every holder of the same
// element text shares through the helper, under the helper's lock, so holders may be read
// on several threads.
#pragma once

#include "xib/Controller/MetadataHelper.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <libxml/tree.h>

#include <string>

namespace Xib {
namespace Meta {

// The node's XPath location, "" when libxml2 gives none.
std::string nodePath(xmlNode* node);

// The element's xml:lang attribute, or null. Only attributes written in the element count, as
// for an XPath attribute step.
xmlAttr* languageAttribute(xmlNode* element);

class LocalizedText {
 public:
  // nsSuffix selects the text element's namespace: "" the standard's, "*" any, else the
  // standard's + "/" + nsSuffix.
  LocalizedText(const Controller::MetadataHelper& metadata, xmlNode* node, const std::string& name,
                bool required, bool multiple, const std::string& nsSuffix = std::string());

  // The text for `language` (exact match), else the text declared without a language, else
  // "". With `multiple`, every child of the chosen kind joined by "\n". Throws
  // "XPath \"<path><name>\" cannot be found" when required and there is none. The reference
  // stays valid while the holder lives.
  const std::string& get(const std::string& language) const;

 private:
  mutable Util::SharedModifiableMap<std::string, std::string> cache_;
  Controller::MetadataHelper metadata_;
  std::string name_;
  xmlNode* node_;
  std::string nsSuffix_;
  bool required_;
  bool multiple_;
};

}  // namespace Meta
}  // namespace Xib
