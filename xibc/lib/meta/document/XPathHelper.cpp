/*
 * Runs XPath queries against libxml2 trees, builds namespace-qualified steps and quoted literals
 * for them, reads child elements and attributes, and turns a single element into self-contained
 * markup. Queries meet in executeXPathQuery, which hands a raw result to its caller; the callers
 * here wrap it in a unique_ptr at once. XmlText parses a string into a document it holds, and its
 * lookups go through getNode, so a string, a number or an existence test starts from the same node
 * search. Node pointers handed out still belong to their document and must not outlive it.
 */
#include "xib/Controller/XPathHelper.h"

#include "meta/document/XmlErrorScope.h"
#include "meta/document/XmlReader.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstdlib>
#include <memory>

namespace Xib {
namespace Controller {

namespace {

// Wrapper element used by serializeElement; it stays out of the returned markup.
const char* const kTempRoot = "tmp";

// The pointer is borrowed from the string, so it is good only while that string lives unmodified.
const xmlChar* xml(const std::string& text) { return BAD_CAST text.c_str(); }

// An element without a namespace does not match, even when uri is empty.
bool namespaceIs(const xmlNode* node, const std::string& uri) {
  return node->ns != nullptr && node->ns->href != nullptr &&
         uri == reinterpret_cast<const char*>(node->ns->href);
}

// Releases the result and its node set, while the tree nodes it lists stay with their document.
struct XPathObjectFree {
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct BufferFree {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
// Strings allocated by libxml2 go back through its own xmlFree, which need not be the C library's
// free.
struct XmlFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};

}  // namespace

// The caller owns the result, which is null when the expression cannot be evaluated. A null node
// ends in the same exception as a failed context.
_xmlXPathObject* executeXPathQuery(_xmlNode* const node, const std::string& expression,
                                   const NamespaceMap& namespaces) {
  xmlXPathContext* context = node != nullptr ? xmlXPathNewContext(node->doc) : nullptr;
  if (context == nullptr) XIB_THROW("Failed to create new XPath context.");
  // Relative paths start at this node, while a path beginning with "/" still starts at the
  // document.
  context->node = node;
  // libxml2 prefers the context's own handler for XPath errors, so it is set besides the scope
  // around the evaluation.
  context->error = &XmlErrorScope::silentStructured;
  // Prefixes declared in the document are unknown to the context; one used in the expression but
  // not bound here makes the evaluation fail.
  for (const auto& binding : namespaces) {
    xmlXPathRegisterNs(context, xml(binding.first), xml(binding.second));
  }
  xmlXPathObject* result;
  {
    XmlErrorScope quiet;
    result = xmlXPathEval(xml(expression), context);
  }
  xmlXPathFreeContext(context);
  return result;
}

// A broken expression throws instead of passing for "no match". A result that is not a node set,
// such as count(a), counts as empty. No prefixes are bound, so names need the namespace-uri() form
// that makeElementStep produces.
bool isXPathResultEmpty(_xmlNode* context, const std::string& expression) {
  std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
      executeXPathQuery(context, expression, NamespaceMap()));
  if (!result) XIB_THROW("failed to evaluate xpath expression");
  return result->nodesetval == nullptr || result->nodesetval->nodeNr == 0;
}

std::string makeElementStep(const std::string& name) {
  return "*[namespace-uri()='" + Meta::standardNS + "' and local-name()='" + name + "']";
}

// Suffix "x", name "*" and predicate "@id" give a step testing namespace-uri() against standardNS
// + "/x", followed by "and @id"; the name test is dropped.
std::string makeNamespacedStep(const std::string& suffix, const std::string& name,
                               const std::string& predicate) {
  std::string step = "*[";
  if (suffix == "*") {
    // Gives the " and " terms below something to follow; as an operand of "and", 1 is true.
    step += "1";
  } else if (suffix.empty()) {
    step += "namespace-uri()='" + Meta::standardNS + "'";
  } else {
    step += "namespace-uri()='" + Meta::standardNS + "/" + suffix + "'";
  }
  if (name != "*") step += " and local-name()='" + name + "'";
  // "and" binds tighter than "or", so a predicate containing "or" must bring its own parentheses.
  if (!predicate.empty()) step += " and " + predicate;
  return step + "]";
}

// XPath 1.0 literals have no escape character, so the quote is chosen by content: abc becomes
// 'abc' and it's becomes "it's".
std::string xpathLiteral(const std::string& text) {
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  // Both kinds: single-quoted pieces joined with "'" for each apostrophe.
  std::string result = "concat(";
  std::string::size_type start = 0;
  // For a'b"c the passes append 'a', then "'", then 'b"c', each followed by a comma, giving
  // concat('a',"'",'b"c') once the last comma is replaced.
  for (;;) {
    std::string::size_type quote = text.find('\'', start);
    std::string piece = text.substr(start, quote == std::string::npos ? quote : quote - start);
    if (!piece.empty()) result += "'" + piece + "',";
    if (quote == std::string::npos) break;
    result += "\"'\",";
    start = quote + 1;
  }
  // Each piece ends in a comma, so the last character is one to overwrite. With both quote kinds
  // present there are at least two pieces, the minimum concat accepts.
  result.back() = ')';
  return result;
}

// Looks at direct children only, in document order, and compares names without regard to
// namespace. An empty name accepts every element; a null parent gives an empty list.
Util::SharedList<_xmlNode*> getChildElements(_xmlNode* parent, const std::string& name) {
  Util::SharedModifiableList<_xmlNode*> children;
  if (parent == nullptr) return children;
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (name.empty() || name == reinterpret_cast<const char*>(child->name)) {
      children.push_back(child);
    }
  }
  return children;
}

Util::SharedList<_xmlNode*> getChildElementsNS(_xmlNode* parent, const std::string& name,
                                               const std::string& namespaceURI) {
  Util::SharedModifiableList<_xmlNode*> children;
  if (parent == nullptr) return children;
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !namespaceIs(child, namespaceURI)) continue;
    if (name.empty() || name == reinterpret_cast<const char*>(child->name)) {
      children.push_back(child);
    }
  }
  return children;
}

// With several matches the first in document order is used. A null parent yields an empty list and
// so throws as well.
std::string getRequiredChildText(_xmlNode* parent, const std::string& name,
                                 const std::string& namespaceURI) {
  Util::SharedList<_xmlNode*> children = getChildElementsNS(parent, name, namespaceURI);
  if (children.empty()) {
    XIB_THROW("Required element \"" + namespaceURI + ":" + name + "\" is absent");
  }
  return MetadataHelper::nodetext(*children.begin());
}

bool hasChildElementInNamespace(_xmlNode* parent, const std::string& namespaceURI) {
  if (parent == nullptr) return false;
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && namespaceIs(child, namespaceURI)) return true;
  }
  return false;
}

// When the element or attribute is missing, value keeps what the caller put there; an attribute
// that is present but empty overwrites it with an empty string.
void readOptionalAttribute(_xmlNode* element, const std::string& name,
                           boost::optional<std::string>& value) {
  if (element == nullptr) return;
  // xmlHasProp compares the name alone and ignores the attribute's namespace.
  xmlAttr* attribute = xmlHasProp(element, xml(name));
  if (attribute == nullptr) return;
  // A DTD declaration arrives cast to xmlAttr although it is a different struct, so the type must
  // be checked before other fields are used.
  if (attribute->type == XML_ATTRIBUTE_NODE) {
    value = MetadataHelper::getXmlAttributeValue(attribute);
    return;
  }
  // A default from the document's DTD: libxml2 hands out the declaration, not an attribute.
  std::unique_ptr<xmlChar, XmlFree> text(xmlGetProp(element, xml(name)));
  value = text ? std::string(reinterpret_cast<const char*>(text.get())) : std::string();
}

// Replaces the value rather than adding to it.
void appendAttributeValue(_xmlNode* element, const std::string& name,
                          boost::optional<std::string>& value) {
  readOptionalAttribute(element, name, value);
}

namespace {

// The node after `node` in document order, its own children skipped, without leaving `top`.
xmlNode* following(xmlNode* node, xmlNode* top) {
  // If top holds a and b, and a holds t, then t climbs to a and yields b, while b climbs to top
  // and yields null.
  for (; node != nullptr && node != top; node = node->parent) {
    if (node->next != nullptr) return node->next;
  }
  return nullptr;
}

// An attribute value holding entity references becomes one text node with them expanded as
// `source` declares them.
void expandAttributeReferences(xmlNode* element, xmlDoc* source) {
  for (xmlAttr* attribute = element->properties; attribute != nullptr;
       attribute = attribute->next) {
    bool hasReference = false;
    for (xmlNode* child = attribute->children; child != nullptr; child = child->next) {
      hasReference = hasReference || child->type == XML_ENTITY_REF_NODE;
    }
    if (!hasReference) continue;
    // The value is built before the old nodes are freed because it is read from them.
    std::unique_ptr<xmlChar, XmlFree> value(xmlNodeListGetString(source, attribute->children, 1));
    xmlFreeNodeList(attribute->children);
    // Cleared before the throw below, so that freeing the document does not release the old list
    // twice.
    attribute->children = attribute->last = nullptr;
    xmlNode* text = xmlNewDocText(element->doc, value ? value.get() : BAD_CAST "");
    if (text == nullptr) XIB_THROW("failed to dump temporary document");
    text->parent = reinterpret_cast<xmlNode*>(attribute);
    attribute->children = attribute->last = text;
  }
}

// Replaces the entity references in `copy` (a copy of a subtree of `source` placed in another
// document) by what they stand for in `source`: the copy's document has no declarations, so a
// reference left in it would no longer be well-formed once written out. Without recursion;
// nested references are met again in the inserted nodes.
void expandEntityReferences(xmlNode* copy, xmlDoc* source) {
  xmlNode* node = copy;
  while (node != nullptr) {
    if (node->type == XML_ENTITY_REF_NODE) {
      xmlEntity* entity = xmlGetDocEntity(source, node->name);
      // An entity that is undeclared or has no child nodes leaves no replacement, and its
      // reference simply disappears.
      xmlNode* replacement = entity != nullptr && entity->children != nullptr
                                 ? xmlDocCopyNodeList(node->doc, entity->children)
                                 : nullptr;
      xmlNode* first = replacement;
      // Linked by hand: xmlAddPrevSibling would merge adjacent text and free nodes we hold.
      while (replacement != nullptr) {
        // Saved first, since linking overwrites replacement->next. Each node goes directly before
        // the reference, which keeps their order, and the parent's last pointer stays right
        // because the reference still follows them.
        xmlNode* rest = replacement->next;
        replacement->parent = node->parent;
        replacement->prev = node->prev;
        replacement->next = node;
        if (node->prev != nullptr) {
          node->prev->next = replacement;
        } else {
          node->parent->children = replacement;
        }
        node->prev = replacement;
        replacement = rest;
      }
      // Found before unlinking, which clears the links that following() walks.
      xmlNode* next = following(node, copy);
      xmlUnlinkNode(node);
      xmlFreeNode(node);
      node = first != nullptr ? first : next;
      continue;
    }
    if (node->type == XML_ELEMENT_NODE) {
      expandAttributeReferences(node, source);
      if (node->children != nullptr) {
        node = node->children;
        continue;
      }
    }
    node = following(node, copy);
  }
}

}  // namespace

// Copies the element under a temporary root, expands its references, dumps and reparses that
// document, then returns the markup of the root's first child without an XML declaration. An
// element that cannot be copied leaves the root empty and gives an empty string.
std::string serializeElement(_xmlNode* element) {
  XmlErrorScope quiet;
  std::unique_ptr<xmlDoc, DocFree> temp(xmlNewDoc(BAD_CAST "1.0"));
  xmlNode* root = xmlNewDocNode(temp.get(), nullptr, BAD_CAST kTempRoot, nullptr);
  xmlDocSetRootElement(temp.get(), root);
  // Copied without a parent, the copy declares on itself the namespaces its source inherited.
  xmlNode* copy = xmlDocCopyNode(element, temp.get(), 1);
  if (copy != nullptr) {
    // Attached before expansion, which needs a parent to link through; from here temp owns the
    // copy.
    xmlAddChild(root, copy);
    if (element->doc != nullptr) expandEntityReferences(copy, element->doc);
  }

  xmlChar* dumped = nullptr;
  int size = 0;
  xmlDocDumpMemory(temp.get(), &dumped, &size);
  if (dumped == nullptr) XIB_THROW("failed to dump temporary document");
  std::unique_ptr<xmlChar, XmlFree> dump(dumped);
  // The dump is a separate buffer, so the first tree can go before the second is built.
  temp.reset();

  std::unique_ptr<xmlDoc, DocFree> reparsed(
      readXmlDocument(reinterpret_cast<const char*>(dump.get()), static_cast<std::size_t>(size)));
  if (!reparsed) XIB_THROW("failed to dump temporary document");
  xmlNode* reparsedRoot = xmlDocGetRootElement(reparsed.get());
  std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
  if (reparsedRoot == nullptr || reparsedRoot->children == nullptr || !buffer) return std::string();
  // Level and format of 0 add no indentation, leaving the element's whitespace as it was.
  xmlNodeDump(buffer.get(), reparsed.get(), reparsedRoot->children, 0, 0);
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<size_t>(xmlBufferLength(buffer.get())));
}

namespace XPathHelper {

XmlText::XmlText(const std::string& text) : text_(text) {
  xmlDoc* doc = readXmlDocument(text_.data(), text_.size());
  if (doc == nullptr) XIB_THROW("failed to parse document");
  doc_.reset(doc, DocFree());
}

// Null stands for no match, a failed evaluation and a result that is not a node set alike. The
// node belongs to doc_.
_xmlNode* XmlText::getNode(const std::string& expression, const NamespaceMap& namespaces) const {
  // Relative paths start at the root element, whatever comments or instructions precede it.
  std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
      executeXPathQuery(xmlDocGetRootElement(doc_.get()), expression, namespaces));
  if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr ||
      result->nodesetval->nodeNr == 0) {
    return nullptr;
  }
  return result->nodesetval->nodeTab[0];
}

std::string XmlText::getString(const std::string& expression, const NamespaceMap& namespaces,
                               const std::string& defaultValue) const {
  xmlNode* node = getNode(expression, namespaces);
  if (node == nullptr) return defaultValue;
  if (node->type == XML_ELEMENT_NODE) {
    // Only the first direct text or CDATA child counts: <a>x<b/>y</a> gives "x", and <a/> gives
    // the default.
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) continue;
      return child->content != nullptr ? reinterpret_cast<const char*>(child->content)
                                       : std::string();
    }
    return defaultValue;
  }
  if (node->type == XML_ATTRIBUTE_NODE && node->parent != nullptr) {
    // A null namespace makes xmlGetNsProp look for an unqualified attribute, so id and p:id on one
    // element are not confused.
    const xmlChar* ns = node->ns != nullptr ? node->ns->href : nullptr;
    std::unique_ptr<xmlChar, XmlFree> value(xmlGetNsProp(node->parent, node->name, ns));
    return value ? std::string(reinterpret_cast<const char*>(value.get())) : std::string();
  }
  return defaultValue;
}

std::string XmlText::getString(const std::string& expression,
                               const std::string& defaultValue) const {
  return getString(expression, NamespaceMap(), defaultValue);
}

// The default travels as text: 7 becomes "7" and is parsed back. Text found but not numeric gives
// 0, not the default; "12px" gives 12, and values out of range are clamped to the limits of long.
long XmlText::getInt(const std::string& expression, long defaultValue) const {
  const std::string text = getString(expression, std::to_string(defaultValue));
  return std::strtol(text.c_str(), nullptr, 10);
}

// An expression that fails to evaluate reads as false here, whereas isXPathResultEmpty throws; a
// boolean or numeric result is false too.
bool XmlText::exists(const std::string& expression) const {
  return getNode(expression, NamespaceMap()) != nullptr;
}

}  // namespace XPathHelper

}  // namespace Controller
}  // namespace Xib
