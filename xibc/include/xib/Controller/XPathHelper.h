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
#include <string>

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

}  // namespace XPathHelper
}  // namespace Controller
}  // namespace Xib
