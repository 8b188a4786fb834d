// Helpers for the descriptor model tests: descriptors of a given standard version and element
// lookup by name and id.
#pragma once

#include "MetaTestUtil.h"
#include "xib/Controller/MetadataHelper.h"

#include <libxml/tree.h>

#include <string>

namespace metatest {

// A descriptor of `version` ("1.0" leaves the version out and has no service element).
inline std::string versioned(const std::string& version, const std::string& body,
                             const std::string& attributes = "") {
  std::string attrs = version == "1.0" ? "" : "version=\"" + version + "\"";
  if (!attributes.empty()) attrs += (attrs.empty() ? "" : " ") + attributes;
  return descriptor("<id>app-7</id>" + body, attrs);
}

// The first element in document order with local name `name` and, when `id` is given, the
// attribute id = `id`; null when there is none.
inline xmlNode* findElement(xmlNode* node, const std::string& name, const std::string& id = "") {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (name == reinterpret_cast<const char*>(node->name) &&
        (id.empty() || Xib::Controller::MetadataHelper::nodeattr(node, "id", false) == id)) {
      return node;
    }
    if (xmlNode* found = findElement(node->children, name, id)) return found;
  }
  return nullptr;
}

inline xmlNode* findElement(const Xib::Controller::MetadataHelper& helper, const std::string& name,
                            const std::string& id = "") {
  return findElement(helper.getRootNode(), name, id);
}

}  // namespace metatest
