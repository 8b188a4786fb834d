// The XPath layer over libxml2 through which every read of a package descriptor goes.
//
// Node pointers are borrowed from the document of a MetadataHelper and stay valid while that
// helper (or any copy of it) lives. No function here changes a document. Nothing is locked: a
// document is used by one thread at a time; different documents are independent.
//
// Failures are Xib::Util::Exception. libxml2's own diagnostics never reach the process's error
// stream: every parse and every evaluation runs with its own silent error handler.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <map>
#include <memory>
#include <string>

struct _xmlDoc;
struct _xmlNode;
struct _xmlXPathObject;

namespace Xib {
namespace Controller {

// XPath prefix -> namespace URI.
using NamespaceMap = std::map<std::string, std::string>;

// Evaluates `expression` with `node` as context node and the prefixes of `namespaces`
// registered. The result belongs to the caller (xmlXPathFreeObject); null when libxml2
// cannot evaluate the expression. Throws "Failed to create new XPath context." when no
// context can be made (a null node included).
XIB_EXPORT _xmlXPathObject* executeXPathQuery(_xmlNode* const node, const std::string& expression,
                                              const NamespaceMap& namespaces);

// True when `expression` (no prefixes) selects no node from `context`; throws "failed to
// evaluate xpath expression" when it cannot be evaluated.
XIB_EXPORT bool isXPathResultEmpty(_xmlNode* context, const std::string& expression);

// The step selecting child elements named `name` in the standard's namespace.
XIB_EXPORT std::string makeElementStep(const std::string& name);

// "*[" namespace test, name test, predicate "]": suffix "" is the standard's namespace, "*"
// any namespace, anything else the standard's namespace + "/" + suffix; name "*" is any name.
// Pure text building: names and predicates are pasted as given, so text from outside belongs
// in xpathLiteral first.
XIB_EXPORT std::string makeNamespacedStep(const std::string& suffix, const std::string& name,
                                          const std::string& predicate);

// An XPath string literal denoting exactly `text`, whatever quotes it holds (concat() when it
// holds both kinds). Outside text goes into an expression only through this.
XIB_EXPORT std::string xpathLiteral(const std::string& text);

// Direct element children with local name `name` (every element child when empty), in
// document order, whatever their namespace.
XIB_EXPORT Util::SharedList<_xmlNode*> getChildElements(_xmlNode* parent, const std::string& name);

// As getChildElements, restricted to children whose namespace URI is exactly `namespaceURI`;
// children without a namespace are never taken.
XIB_EXPORT Util::SharedList<_xmlNode*> getChildElementsNS(_xmlNode* parent, const std::string& name,
                                                          const std::string& namespaceURI);

// The text of the first child getChildElementsNS selects; throws
// "Required element \"<ns>:<name>\" is absent" when there is none.
XIB_EXPORT std::string getRequiredChildText(_xmlNode* parent, const std::string& name,
                                            const std::string& namespaceURI);

// True when some element child has exactly `namespaceURI`.
XIB_EXPORT bool hasChildElementInNamespace(_xmlNode* parent, const std::string& namespaceURI);

// Sets `value` to the attribute's value (also when empty) when the element has the attribute;
// otherwise leaves `value` as it was. Never throws.
XIB_EXPORT void readOptionalAttribute(_xmlNode* element, const std::string& name,
                                      boost::optional<std::string>& value);
// The same operation under the name the descriptor model uses.
XIB_EXPORT void appendAttributeValue(_xmlNode* element, const std::string& name,
                                     boost::optional<std::string>& value);

// The element's own markup, without indentation, carrying the namespace declarations it needs.
// Throws "failed to dump temporary document" when libxml2 produces no output.
XIB_EXPORT std::string serializeElement(_xmlNode* element);

namespace XPathHelper {

// libxml2's process-wide start. The library's load sequence makes the one instance. libxml2 is
// shared with PHP's XML extensions in the same process, so its global state is never torn down.
class XIB_EXPORT ParserInitializer {
 public:
  ParserInitializer();
  virtual ~ParserInitializer();
};

// An XML text parsed in memory (the library's one reader: no network, no external entities)
// and queried with XPath relative to its root element. Copies share the document; node
// pointers stay valid while a copy lives.
class XIB_EXPORT XmlText {
 public:
  // Throws "failed to parse document" when the text is not a well-formed document.
  explicit XmlText(const std::string& text);

  // The text child of the first selected node when it is an element, the value of the first
  // selected attribute (read with its own namespace); otherwise, and for an expression that
  // cannot be evaluated, `defaultValue`.
  std::string getString(const std::string& expression, const NamespaceMap& namespaces,
                        const std::string& defaultValue) const;
  std::string getString(const std::string& expression, const std::string& defaultValue) const;
  // getString read as a base-10 number as strtol reads it: leading blanks skipped, stops at
  // the first non-digit, 0 without a digit.
  long getInt(const std::string& expression, long defaultValue) const;
  // The first selected node, or null.
  _xmlNode* getNode(const std::string& expression, const NamespaceMap& namespaces) const;
  bool exists(const std::string& expression) const;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::shared_ptr<_xmlDoc> doc_;
};

}  // namespace XPathHelper
}  // namespace Controller
}  // namespace Xib
