/*
 * Parses a descriptor once and answers basic questions about it: its version, application id and
 * name, foreign namespaces, and the text of single nodes and attributes. The constructor of the
 * body reads the document, then the application id and the aspects, so these need no lock later.
 * The two forms of the version are worked out on first use under versionMutex. Null nodes travel
 * through the small lookup functions and come out as empty strings, which lets calls be chained
 * without checks in between.
 */
#include "xib/Controller/MetadataHelper.h"

#include "meta/document/MetadataHelperImp.h"
#include "meta/document/XmlReader.h"
#include "meta/requirements/AspectInfoImp.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <climits>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

namespace Xib {
namespace Controller {

const std::string MetadataHelper::ACCOUNT_PROP_LOCALE = "locale";
const std::string MetadataHelper::ACCOUNT_PROP_LOGIN = "login";
const std::string MetadataHelper::ACCOUNT_PROP_PASSWORD = "password";
const std::string MetadataHelper::ACCOUNT_PROP_SUBSCRIPTION_ID = "subscription_id";
const std::string MetadataHelper::SETTING_LIST_ORDER_CUSTOM = "custom";
const std::string MetadataHelper::SETTING_LIST_ORDER_ID = "id";
const std::string MetadataHelper::SETTING_LIST_ORDER_NAME = "name";
const std::string MetadataHelper::TRUE_TEXT = "true";
const std::string MetadataHelper::FALSE_TEXT = "false";

namespace {

const char* const kApplication = "application";
const char* const kId = "id";
const char* const kName = "name";
const char* const kVersion = "version";
const char* const kService = "service";
const char* const kChoice = "choice";

const char* const kVersion10 = "1.0";
const char* const kVersion11 = "1.1";

bool inStandardNS(const xmlNode* node) {
  return node->ns != nullptr && node->ns->href != nullptr &&
         Meta::standardNS == reinterpret_cast<const char*>(node->ns->href);
}

bool isStandardElement(const xmlNode* node, const char* name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE &&
         xmlStrEqual(node->name, BAD_CAST name) && inStandardNS(node);
}

// The first child element `name` of the standard's namespace.
xmlNode* standardChild(xmlNode* parent, const char* name) {
  // Accepts null so that it can be chained on applicationElement, which gives null for a foreign
  // root.
  if (parent == nullptr) return nullptr;
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (isStandardElement(child, name)) return child;
  }
  return nullptr;
}

// The root when it is the standard's "application" element, the only node the absolute
// queries of the helper start from.
xmlNode* applicationElement(xmlDoc* doc) {
  xmlNode* root = xmlDocGetRootElement(doc);
  return isStandardElement(root, kApplication) ? root : nullptr;
}

// Next element in document order (pre-order), null at the end.
xmlNode* nextElement(xmlNode* node) {
  // Children come first, then the following siblings, then those of each ancestor. In a tree where
  // a holds b and c, the steps are a, b, c, null.
  if (node->children != nullptr) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->type == XML_ELEMENT_NODE) return child;
    }
  }
  for (xmlNode* current = node; current != nullptr; current = current->parent) {
    // The climb ends at the document node, which is not an element.
    if (current->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlNode* sibling = current->next; sibling != nullptr; sibling = sibling->next) {
      if (sibling->type == XML_ELEMENT_NODE) return sibling;
    }
  }
  return nullptr;
}

// A node is not its own ancestor, since the search starts at its parent.
bool isAncestor(const xmlNode* ancestor, const xmlNode* node) {
  for (const xmlNode* current = node->parent; current != nullptr; current = current->parent) {
    if (current == ancestor) return true;
  }
  return false;
}

std::string namespaceOf(const xmlNode* node) {
  if (node == nullptr || node->ns == nullptr || node->ns->href == nullptr) return std::string();
  return reinterpret_cast<const char*>(node->ns->href);
}

std::string attributeValue(xmlAttr* attribute) {
  // The last argument asks libxml2 to replace entity references by their text. The string is
  // allocated for the caller and must go back through xmlFree.
  xmlChar* value = xmlNodeListGetString(attribute->doc, attribute->children, 1);
  if (value == nullptr) return std::string();
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

}  // namespace

MetadataHelper::MetadataHelperImp::MetadataHelperImp(const std::string& text) : text(text) {
  doc = readXmlDocument(text.data(), text.size());
  // The destructor does not run when a constructor throws, but at this point there is no document
  // to free.
  if (doc == nullptr) XIB_THROW("Failed to parse metadata");

  // A missing application or id element leaves the id empty and is not an error.
  applicationUID = MetadataHelper::nodetext(standardChild(applicationElement(doc), kId));
  collectAspects();
}

MetadataHelper::MetadataHelperImp::~MetadataHelperImp() {
  if (doc != nullptr) xmlFreeDoc(doc);
}

// One walk in document order gives both passes: namespaces of elements whose parent is not a
// choice, and namespaces of elements anywhere below a choice. The second list adds only what
// the first lacks.
void MetadataHelper::MetadataHelperImp::collectAspects() {
  std::vector<std::string> outside;
  std::vector<std::string> inside;
  std::set<std::string> seenOutside;
  std::set<std::string> seenInside;
  // The open choice elements around the current node.
  std::vector<xmlNode*> choices;
  for (xmlNode* node = xmlDocGetRootElement(doc); node != nullptr; node = nextElement(node)) {
    while (!choices.empty() && !isAncestor(choices.back(), node)) choices.pop_back();
    // Elements of the standard's own namespace are not aspects; they matter here only as possible
    // choices.
    const bool standard = inStandardNS(node);
    if (!standard) {
      const std::string uri = namespaceOf(node);
      // Only the direct parent is tested. An element inside a requirements element of a choice
      // therefore counts as outside, and also as inside through the test below.
      if (!isStandardElement(node->parent, kChoice) && seenOutside.insert(uri).second) {
        outside.push_back(uri);
      }
      if (!choices.empty() && seenInside.insert(uri).second) inside.push_back(uri);
    }
    // Pushed after the tests, so a choice affects its descendants and not itself. The loop above
    // drops it again once the walk has left its subtree.
    if (standard && xmlStrEqual(node->name, BAD_CAST kChoice)) choices.push_back(node);
  }
  Util::SharedModifiableList<Meta::AspectInfo> list;
  for (const std::string& uri : outside) {
    list.push_back(Meta::AspectInfo(*new Meta::AspectInfo::AspectInfoImp(uri, false, false)));
  }
  for (const std::string& uri : inside) {
    // A namespace seen in both places is listed once, from the first loop, with the last flag
    // false.
    if (seenOutside.count(uri) != 0) continue;
    list.push_back(Meta::AspectInfo(*new Meta::AspectInfo::AspectInfoImp(uri, false, true)));
  }
  aspects = list;
}

void MetadataHelper::MetadataHelperImp::selectNodes(xmlNode* context, const std::string& expression,
                                                    const NamespaceMap& namespaces,
                                                    std::vector<xmlNode*>& out) const {
  // The result object owns only the array of pointers. The nodes belong to the document, so the
  // pointers in out stay usable after the result is freed. Existing entries of out are kept.
  xmlXPathObject* result = executeXPathQuery(context, expression, namespaces);
  if (result == nullptr) return;
  if (result->type == XPATH_NODESET && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
      out.push_back(result->nodesetval->nodeTab[i]);
  }
  xmlXPathFreeObject(result);
}

void MetadataHelper::MetadataHelperImp::selectNodes(xmlNode* context, const std::string& expression,
                                                    std::vector<xmlNode*>& out) const {
  selectNodes(context, expression, NamespaceMap(), out);
}

void MetadataHelper::MetadataHelperImp::selectNodes(const std::string& expression,
                                                    std::vector<xmlNode*>& out) const {
  selectNodes(root(), expression, NamespaceMap(), out);
}

MetadataHelper::MetadataHelper(const std::string& text)
    : imp_(std::make_shared<MetadataHelperImp>(text)) {}

// Copies share one body, and with it the document, the caches and their locks. The document is
// freed with the last helper that refers to it.
MetadataHelper::MetadataHelper(const MetadataHelper& other) = default;

MetadataHelper& MetadataHelper::operator=(const MetadataHelper& other) = default;

MetadataHelper::~MetadataHelper() = default;

std::string MetadataHelper::getXibVersion() const {
  MetadataHelperImp& imp = *imp_;
  // The mutex is recursive because getXibVersionAsInt calls this method while it already holds it.
  std::lock_guard<std::recursive_mutex> lock(imp.versionMutex);
  if (imp.versionText) return *imp.versionText;
  std::string version;
  xmlNode* application = applicationElement(imp.doc);
  // The attribute step matches only a "version" without a namespace.
  if (application != nullptr && xmlHasNsProp(application, BAD_CAST kVersion, nullptr) != nullptr) {
    version = nodeattr(application, kVersion, false);
  } else {
    // Without a version attribute the content decides: a service element of the standard's
    // namespace at any depth means 1.1, otherwise the version is 1.0. A root that is not the
    // application element is judged in the same way.
    version = kVersion10;
    for (xmlNode* node = xmlDocGetRootElement(imp.doc); node != nullptr; node = nextElement(node)) {
      if (isStandardElement(node, kService)) {
        version = kVersion11;
        break;
      }
    }
  }
  imp.versionText = version;
  return version;
}

int MetadataHelper::getXibVersionAsInt() const {
  std::lock_guard<std::recursive_mutex> lock(imp_->versionMutex);
  // The smallest version accepted below is 10000, so the initial -1 reads as not yet computed. A
  // failed parse stores nothing and throws again on the next call.
  if (imp_->version >= 10000) return imp_->version;
  const std::string text = getXibVersion();
  std::istringstream in(text);
  long long number = 0;
  // Major, minor and patch are weighted into one comparable number: "1.2" gives 10000 + 200 =
  // 10200, and "2.0.1" gives 20001. Missing parts count as 0.
  const long long weights[] = {10000, 100, 1};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      char separator;
      // Reading the last digits of the text reaches its end, so "1.2" leaves the loop here before
      // a third part. The separator may be any character that is not blank.
      if (in.eof() || !(in >> separator)) break;
    }
    // Read wider than int: a part that does not fit fails the whole version instead of
    // ending it early. A failed read leaves 0 when no digits were there and the extreme value
    // when they overflowed.
    long long part = 0;
    if (in.eof() || !(in >> part)) {
      if (part == 0) break;
      XIB_THROW("Cannot parse Xib version: \"" + text + "\"");
    }
    // Keeping each part within int also keeps the weighted sum far from the limits of long long.
    if (part > INT_MAX || part < INT_MIN) {
      XIB_THROW("Cannot parse Xib version: \"" + text + "\"");
    }
    number += part * weights[i];
  }
  // A number that does not fit the result cannot be a version either.
  if (number < 10000 || number > INT_MAX) {
    XIB_THROW("Cannot parse Xib version: \"" + text + "\"");
  }
  imp_->version = static_cast<int>(number);
  return imp_->version;
}

// The reference points into the shared body and is valid while a helper of this document exists.
const std::string& MetadataHelper::getApplicationUID() const { return imp_->applicationUID; }

std::string MetadataHelper::getApplicationName() const {
  return nodetext(standardChild(applicationElement(imp_->doc), kName));
}

_xmlNode* MetadataHelper::getRootNode() const { return imp_->root(); }

Util::SharedList<Meta::AspectInfo> MetadataHelper::aspects() const { return imp_->aspects; }

Util::SharedModifiableMap<std::string, std::string> MetadataHelper::getLocalisedMap(
    const std::string& key) const {
  std::lock_guard<std::recursive_mutex> lock(imp_->localisedMutex);
  auto found = imp_->localisedMaps.find(key);
  if (found == imp_->localisedMaps.end()) {
    // The new map is stored before it is returned, so the next caller with the same key gets the
    // same cache and not another empty one.
    found = imp_->localisedMaps.emplace(key, Util::SharedModifiableMap<std::string, std::string>())
                .first;
  }
  return found->second;
}

Meta::AspectInfo MetadataHelper::createAspectInfo(_xmlNode* node, bool alternative) const {
  return Meta::AspectInfo(
      *new Meta::AspectInfo::AspectInfoImp(namespaceOf(node), false, alternative));
}

// Compares local names only and returns the first match, whatever its namespace. An attribute that
// is present but empty satisfies required, so callers that need a value must test for an empty
// result themselves.
std::string MetadataHelper::nodeattr(_xmlNode* element, const std::string& name, bool required) {
  if (element != nullptr && element->type == XML_ELEMENT_NODE) {
    for (xmlAttr* attribute = element->properties; attribute != nullptr;
         attribute = attribute->next) {
      if (name == reinterpret_cast<const char*>(attribute->name)) return attributeValue(attribute);
    }
  }
  if (required) XIB_THROW("element with unspecified '" + name + "'");
  return std::string();
}

// Returns the first text node directly under an element: text before a nested element is found,
// text inside the nested element is not. For x, a child element, then y, the result is "x".
std::string MetadataHelper::nodetext(_xmlNode* node) {
  if (node == nullptr) return std::string();
  if (node->type == XML_ELEMENT_NODE) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->type == XML_TEXT_NODE) {
        return child->content != nullptr ? reinterpret_cast<const char*>(child->content) : "";
      }
    }
    return std::string();
  }
  if (node->type == XML_ATTRIBUTE_NODE) {
    // Attribute nodes come from queries ending in a step such as "/@id". They are read through
    // their parent by local name.
    return nodeattr(node->parent, reinterpret_cast<const char*>(node->name), false);
  }
  return std::string();
}

std::string MetadataHelper::nodetext(_xmlNode* context, const std::string& expression) {
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObject*)> result(
      executeXPathQuery(context, expression, NamespaceMap()), &xmlXPathFreeObject);
  // A query that cannot be evaluated is an error here, while selectNodes treats it as no match.
  // The unique_ptr frees the result on the throwing paths too.
  if (!result) XIB_THROW("failed to evaluate xpath expression");
  if (result->type != XPATH_NODESET) {
    XIB_THROW("unsupported type of xpath evaluation result, must be nodeset");
  }
  // No match is not an error, so a missing element and one without text look the same to the
  // caller.
  if (result->nodesetval == nullptr || result->nodesetval->nodeNr == 0) return std::string();
  return nodetext(result->nodesetval->nodeTab[0]);
}

// Keeps apart what nodetext merges: an element without a text child gives none, not an empty
// string.
boost::optional<std::string> MetadataHelper::nodetextOptional(_xmlNode* element) {
  if (element == nullptr || element->type != XML_ELEMENT_NODE) return boost::none;
  for (xmlNode* child = element->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE) {
      if (child->content == nullptr) return boost::none;
      return std::string(reinterpret_cast<const char*>(child->content));
    }
  }
  return boost::none;
}

std::string MetadataHelper::getXmlNodeName(_xmlNode* node) {
  if (node == nullptr || node->name == nullptr) return std::string();
  return reinterpret_cast<const char*>(node->name);
}

std::string MetadataHelper::getXmlNodeNamespaceURI(_xmlNode* node) { return namespaceOf(node); }

std::string MetadataHelper::getXmlAttributeName(_xmlAttr* attribute) {
  if (attribute == nullptr || attribute->name == nullptr) return std::string();
  return reinterpret_cast<const char*>(attribute->name);
}

std::string MetadataHelper::getXmlAttributeValue(_xmlAttr* attribute) {
  if (attribute == nullptr || attribute->parent == nullptr || attribute->name == nullptr) {
    return std::string();
  }
  const xmlChar* uri = attribute->ns != nullptr ? attribute->ns->href : nullptr;
  // The lookup uses the attribute's own namespace, so xml:lang is not confused with a plain lang
  // on the same element, as could happen with nodeattr.
  xmlChar* value = xmlGetNsProp(attribute->parent, attribute->name, uri);
  if (value == nullptr) return std::string();
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

_xmlNode* MetadataHelper::getXmlNodeChild(_xmlNode* parent, const std::string& name) {
  if (parent == nullptr) return nullptr;
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    // An empty name accepts the first child of any node type, which may be the blank text before
    // the first element. Names are compared without their namespace.
    if (name.empty() ||
        (child->name != nullptr && name == reinterpret_cast<const char*>(child->name))) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace Controller
}  // namespace Xib
