/*
 * Checks the helpers that build XPath steps and literals, run queries on a libxml2 tree, and read
 * attributes, text and children from its nodes. Tests that need a tree wrap a body in
 * descriptor(), parse it with MetadataHelper, and pass the root or a node from child() to the
 * function under test. The XmlText tests at the end parse their text directly and check lookups
 * that answer with a caller's fallback instead of throwing.
 */
#include "xib/Controller/XPathHelper.h"

#include "MetaTestUtil.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <functional>
#include <string>

namespace {

using namespace Xib::Controller;
using metatest::descriptor;
using metatest::ns;

using metatest::messageOf;

// The first element child of the root with local name `name`.
xmlNode* child(const MetadataHelper& helper, const char* name) {
  // The namespace is ignored. The result is null when nothing matches and the tests use it
  // unchecked, so a fixture must contain the name it asks for.
  for (xmlNode* n = xmlFirstElementChild(helper.getRootNode()); n; n = xmlNextElementSibling(n)) {
    if (xmlStrEqual(n->name, BAD_CAST name)) return n;
  }
  return nullptr;
}

TEST(XPathHelper, BuildsSteps) {
  const std::string NS = ns();
  EXPECT_EQ(makeElementStep("service"),
            "*[namespace-uri()='" + NS + "' and local-name()='service']");
  // The suffix picks the namespace test: "" means the base namespace, "licensing" extends it to NS
  // + "/licensing", and "*" drops the test and puts 1 in its place. In "1 and local-name() !=
  // 'when-chosen'" the 1 converts to true, so the second condition decides.
  const struct {
    const char* suffix;
    const char* name;
    const char* predicate;
    std::string expected;
  } cases[] = {
      {"", "service", "@id='a'",
       "*[namespace-uri()='" + NS + "' and local-name()='service' and @id='a']"},
      {"licensing", "license", "",
       "*[namespace-uri()='" + NS + "/licensing' and local-name()='license']"},
      {"*", "*", "local-name() != 'when-chosen'", "*[1 and local-name() != 'when-chosen']"},
      {"*", "*", "", "*[1]"},
      {"", "*", "", "*[namespace-uri()='" + NS + "']"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(makeNamespacedStep(c.suffix, c.name, c.predicate), c.expected);
  }
}

// XPath 1.0 string literals have no escape for quotes, so a value holding both kinds cannot be
// written as one literal. If "' or '1'='1" ended its literal early, the predicate would hold for
// other items too and the count of exactly one would fail. The values must therefore stay
// distinct.
TEST(XPathHelper, LiteralsCannotBeBrokenOutOf) {
  const char* values[] = {
      "plain",  "it's", "say \"hi\"", "both ' and \"", "' or '1'='1", "\" or \"1\"=\"1", "'",
      "''\"\"", ""};
  std::string body;
  for (const char* v : values) {
    xmlChar* escaped = xmlEncodeSpecialChars(nullptr, BAD_CAST v);
    body += std::string("<item v=\"") + reinterpret_cast<char*>(escaped) + "\"/>";
    xmlFree(escaped);
  }
  MetadataHelper helper(descriptor(body));
  for (const char* v : values) {
    xmlXPathObject* result =
        executeXPathQuery(helper.getRootNode(), "*[@v=" + xpathLiteral(v) + "]", NamespaceMap());
    ASSERT_NE(result, nullptr) << v;
    ASSERT_NE(result->nodesetval, nullptr) << v;
    ASSERT_EQ(result->nodesetval->nodeNr, 1) << v;
    EXPECT_EQ(MetadataHelper::nodeattr(result->nodesetval->nodeTab[0], "v", true), v);
    xmlXPathFreeObject(result);
  }
}

// The document uses a default namespace, but an unprefixed XPath 1.0 name matches only elements
// without one, so the query binds its own prefix, sa. The // also reaches the nested service 'b',
// which makes two.
TEST(XPathHelper, EvaluatesWithNamespaceBindings) {
  MetadataHelper helper(descriptor("<service id='a'/><group><service id='b'/></group>"));
  xmlXPathObject* bound = executeXPathQuery(helper.getRootNode(), "//sa:service", {{"sa", ns()}});
  ASSERT_NE(bound, nullptr);
  ASSERT_NE(bound->nodesetval, nullptr);
  EXPECT_EQ(bound->nodesetval->nodeNr, 2);
  xmlXPathFreeObject(bound);

  testing::internal::CaptureStderr();
  // An unbound prefix and a malformed expression both yield null, without libxml2 printing to
  // stderr, so callers must test the result. A null context node, checked below, throws instead.
  EXPECT_EQ(executeXPathQuery(helper.getRootNode(), "//sa:service", NamespaceMap()), nullptr);
  EXPECT_EQ(executeXPathQuery(helper.getRootNode(), "*[", NamespaceMap()), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(messageOf([] { executeXPathQuery(nullptr, "*", NamespaceMap()); }),
            "Failed to create new XPath context.");
}

int callsOfHostHandler = 0;
void hostHandler(void*, const char*, ...) { ++callsOfHostHandler; }

// A host program may have installed its own libxml2 error handler. A failing query and a failing
// parse must neither report to it nor leave another one in its place, which the zero count and the
// comparison with xmlGenericError check.
TEST(XPathHelper, LeavesTheThreadsErrorHandlersAsTheyWere) {
  MetadataHelper helper(descriptor("<a/>"));
  xmlSetGenericErrorFunc(nullptr, &hostHandler);
  callsOfHostHandler = 0;
  EXPECT_EQ(executeXPathQuery(helper.getRootNode(), "*[", NamespaceMap()), nullptr);
  EXPECT_THROW(MetadataHelper("<broken"), Xib::Util::Exception);
  EXPECT_EQ(callsOfHostHandler, 0);
  EXPECT_EQ(xmlGenericError, &hostHandler);
  // A null function selects libxml2's default handler again, so hostHandler does not stay active
  // for later tests.
  xmlSetGenericErrorFunc(nullptr, nullptr);
}

TEST(XPathHelper, ReadsAttributes) {
  MetadataHelper helper(descriptor("<e id='' o:x='1&amp;2' xml:lang='de' xmlns:o='urn:o'/><f/>"));
  xmlNode* e = child(helper, "e");
  xmlNode* f = child(helper, "f");
  // A present but empty attribute satisfies the required flag; the missing id of f throws further
  // down.
  EXPECT_EQ(MetadataHelper::nodeattr(e, "id", true), "");
  EXPECT_EQ(MetadataHelper::nodeattr(e, "x", true), "1&2");
  // Lookup goes by local name: "xml:lang" finds nothing although "lang" does.
  EXPECT_EQ(MetadataHelper::nodeattr(e, "xml:lang", false), "");
  EXPECT_EQ(MetadataHelper::nodeattr(e, "lang", false), "de");
  EXPECT_EQ(MetadataHelper::nodeattr(f, "id", false), "");
  EXPECT_EQ(messageOf([&] { MetadataHelper::nodeattr(f, "id", true); }),
            "element with unspecified 'id'");

  // The attribute list holds id and then o:x. libxml2 keeps the xmlns:o declaration in nsDef, not
  // among the properties.
  xmlAttr* x = e->properties->next;
  EXPECT_EQ(MetadataHelper::getXmlAttributeName(x), "x");
  EXPECT_EQ(MetadataHelper::getXmlAttributeValue(x), "1&2");
  EXPECT_EQ(MetadataHelper::nodetext(reinterpret_cast<xmlNode*>(x)), "1&2");

  // An absent attribute leaves the earlier value alone, while a present empty one overwrites it
  // with "". The append then starts from that empty string, so "1&2" comes out with no separator
  // in front.
  boost::optional<std::string> value = std::string("kept");
  readOptionalAttribute(f, "id", value);
  EXPECT_EQ(value.value_or("<none>"), "kept");
  readOptionalAttribute(e, "id", value);
  EXPECT_EQ(value.value_or("<none>"), "");
  appendAttributeValue(e, "x", value);
  EXPECT_EQ(value.value_or("<none>"), "1&2");
}

TEST(XPathHelper, ReadsAnAttributeDefaultedByTheDocumentType) {
  std::string text = descriptor("<e/>");
  // A document type declaration must stand between the XML declaration and the root, hence the
  // position after "?>". The element itself carries no mode, so "auto" can come only from the
  // ATTLIST default.
  text.insert(text.find("?>") + 2, "<!DOCTYPE application [<!ATTLIST e mode CDATA \"auto\">]>");
  MetadataHelper helper(text);
  boost::optional<std::string> value;
  readOptionalAttribute(child(helper, "e"), "mode", value);
  EXPECT_EQ(value.value_or("<none>"), "auto");
}

TEST(XPathHelper, ReadsTheFirstTextChild) {
  // In a, the comment is skipped and the "y" after b is not added; in c, the CDATA section does
  // not count as text; in d, the whitespace is kept. For c and g nodetext gives "", and only
  // nodetextOptional shows that no text was there.
  MetadataHelper helper(descriptor("<a><!--c-->x<b/>y</a><c><![CDATA[x]]></c><d>\n  <e/></d><g/>"));
  const struct {
    const char* element;
    std::string text;
    bool present;
  } cases[] = {{"a", "x", true}, {"c", "", false}, {"d", "\n  ", true}, {"g", "", false}};
  for (const auto& c : cases) {
    xmlNode* element = child(helper, c.element);
    EXPECT_EQ(MetadataHelper::nodetext(element), c.text) << c.element;
    EXPECT_EQ(MetadataHelper::nodetextOptional(element).is_initialized(), c.present) << c.element;
    EXPECT_EQ(MetadataHelper::nodetextOptional(element).value_or(""), c.text) << c.element;
  }
  xmlNode* comment = child(helper, "a")->children;
  EXPECT_EQ(MetadataHelper::nodetext(comment), "");
  EXPECT_FALSE(MetadataHelper::nodetextOptional(comment));
}

TEST(XPathHelper, ReadsTextThroughAnExpression) {
  MetadataHelper helper(
      descriptor("<name>one</name><name>two</name><o:name xmlns:o='urn:o'>x</o:name>"));
  xmlNode* root = helper.getRootNode();
  EXPECT_EQ(MetadataHelper::nodetext(root, makeElementStep("name")), "one");
  EXPECT_EQ(MetadataHelper::nodetext(root, makeElementStep("missing")), "");
  EXPECT_EQ(
      MetadataHelper::nodetext(root, makeElementStep("missing") + "|" + makeElementStep("name")),
      "one");
  // A valid expression that yields a number gets its own message. For "*[" these functions throw,
  // whereas executeXPathQuery returns null for the same text.
  EXPECT_EQ(messageOf([&] { MetadataHelper::nodetext(root, "count(*)"); }),
            "unsupported type of xpath evaluation result, must be nodeset");
  testing::internal::CaptureStderr();
  EXPECT_EQ(messageOf([&] { MetadataHelper::nodetext(root, "*["); }),
            "failed to evaluate xpath expression");
  EXPECT_EQ(messageOf([&] { isXPathResultEmpty(root, "*["); }),
            "failed to evaluate xpath expression");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(isXPathResultEmpty(root, makeElementStep("missing")));
  EXPECT_FALSE(isXPathResultEmpty(root, makeElementStep("name")));
}

TEST(XPathHelper, FindsChildren) {
  // The children of p are a text node, x in the default namespace, a comment, o:x, y in the
  // default namespace, and x in none. That gives three x among four elements; within ns() there is
  // one x, and two elements when the name is "".
  MetadataHelper helper(
      descriptor("<p>text<x/><!--c--><o:x xmlns:o='urn:o'/><y/><x xmlns=''/></p><empty/>"));
  xmlNode* p = child(helper, "p");
  xmlNode* empty = child(helper, "empty");

  EXPECT_EQ(getChildElements(p, "x").size(), 3u);
  EXPECT_EQ(getChildElements(p, "").size(), 4u);
  EXPECT_EQ(getChildElementsNS(p, "x", ns()).size(), 1u);
  EXPECT_EQ(getChildElementsNS(p, "", ns()).size(), 2u);
  EXPECT_EQ(getChildElementsNS(p, "x", "urn:o").size(), 1u);
  // Children without a namespace are never taken, not even for "".
  EXPECT_EQ(getChildElementsNS(p, "x", "").size(), 0u);
  EXPECT_EQ(getChildElementsNS(p, "", "").size(), 0u);

  EXPECT_TRUE(hasChildElementInNamespace(p, "urn:o"));
  EXPECT_FALSE(hasChildElementInNamespace(p, ""));
  EXPECT_FALSE(hasChildElementInNamespace(empty, ns()));

  EXPECT_EQ(MetadataHelper::getXmlNodeChild(empty, "x"), nullptr);
  // Unlike getChildElements, this lookup also considers nodes that are not elements: "" returns
  // the first child, here the text, and "comment" matches because libxml2 gives comment nodes that
  // name.
  EXPECT_EQ(MetadataHelper::getXmlNodeChild(p, "")->type, XML_TEXT_NODE);
  EXPECT_EQ(MetadataHelper::getXmlNodeChild(p, "comment")->type, XML_COMMENT_NODE);
  EXPECT_EQ(MetadataHelper::getXmlNodeChild(p, "y"), xmlLastElementChild(p)->prev);
  EXPECT_EQ(MetadataHelper::getXmlNodeNamespaceURI(xmlLastElementChild(p)), "");
  EXPECT_EQ(MetadataHelper::getXmlNodeNamespaceURI(nullptr), "");
  EXPECT_EQ(MetadataHelper::getXmlNodeNamespaceURI(p), ns());

  EXPECT_EQ(getRequiredChildText(helper.getRootNode(), "p", ns()), "text");
  EXPECT_EQ(messageOf([&] { getRequiredChildText(helper.getRootNode(), "id", ns()); }),
            "Required element \"" + ns() + ":id\" is absent");
}

TEST(XPathHelper, SerializesAnElementWithItsNamespaces) {
  // The php prefix is declared on the root, outside the handler. Serializing the handler has to
  // add that declaration to its start tag, and the nested php:extension then relies on it without
  // repeating it.
  const std::string text = descriptor(
      "<service id='s'>\n  <php:handler a='1'><php:extension>php</php:extension></php:handler>"
      "</service>",
      "xmlns:php='" + ns("php") + "'");
  MetadataHelper helper(text);
  xmlNode* service = child(helper, "service");
  const std::string markup = serializeElement(xmlFirstElementChild(service));
  EXPECT_EQ(markup, "<php:handler xmlns:php=\"" + ns("php") +
                        "\" a=\"1\"><php:extension>php</php:extension></php:handler>");
  // The markup parses again on its own.
  EXPECT_NO_THROW(MetadataHelper{markup});
  const std::string whole = serializeElement(service);
  EXPECT_EQ(whole.find("<service xmlns=\"" + ns() + "\""), 0u) << whole;
  // The source document is unchanged.
  EXPECT_EQ(MetadataHelper::getXmlNodeNamespaceURI(xmlFirstElementChild(service)), ns("php"));
  // Declarations written into the markup must not be left behind on the source element, which
  // declares none itself.
  EXPECT_EQ(service->nsDef, nullptr);
}

TEST(XmlText, ReadsTextAttributesNumbersAndNodes) {
  // Relative expressions start at the root element config, not at the comment before it. CDATA is
  // returned as text here, while MetadataHelper::nodetext gives "" for an element holding only
  // CDATA.
  const XPathHelper::XmlText doc(
      "<?xml version='1.0'?><!-- before the root --><config xmlns:k='urn:k' k:mode='fast' "
      "plain='yes'><name>site one</name><count> 42abc</count><none>x1</none><empty/>"
      "<k:item>typed</k:item><raw><![CDATA[a<b]]></raw></config>");
  const NamespaceMap k{{"k", "urn:k"}};
  const struct {
    const char* expression;
    const NamespaceMap* namespaces;
    std::string expected;
  } strings[] = {
      {"name", nullptr, "site one"},
      {"@plain", nullptr, "yes"},
      {"@k:mode", &k, "fast"},
      {"k:item", &k, "typed"},
      {"raw", nullptr, "a<b"},
      {"empty", nullptr, "-"},                // an element without text
      {"missing", nullptr, "-"},              // nothing selected
      {"count(name)", nullptr, "-"},          // not a node set
      {"name[", nullptr, "-"},                // cannot be evaluated
      {"k:item", nullptr, "-"},               // unknown prefix
      {"/config/name/text()", nullptr, "-"},  // a text node itself
  };
  for (const auto& c : strings) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(doc.getString(c.expression, c.namespaces ? *c.namespaces : NamespaceMap(), "-"),
              c.expected);
  }
  EXPECT_EQ(doc.getString("name", "-"), "site one");

  // Conversion skips the leading space and stops at the first non-digit, so " 42abc" becomes 42.
  // Text that does not start with a number gives 0; the fallback appears only when nothing was
  // selected.
  EXPECT_EQ(doc.getInt("count", 7), 42);
  EXPECT_EQ(doc.getInt("none", 7), 0);
  EXPECT_EQ(doc.getInt("missing", -7), -7);
  EXPECT_EQ(doc.getInt("name", 7), 0);

  EXPECT_TRUE(doc.exists("name"));
  EXPECT_TRUE(doc.exists("empty"));
  EXPECT_FALSE(doc.exists("missing"));
  EXPECT_FALSE(doc.exists("name["));
  xmlNode* item = doc.getNode("k:item", k);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(xmlStrEqual(item->name, BAD_CAST "item"));
  EXPECT_EQ(doc.getNode("k:item", NamespaceMap()), nullptr);

  // Copies share one document.
  xmlNode* fromCopy = nullptr;
  {
    // The node found through the copy is compared after the copy is gone. It must be the same node
    // that doc finds, so destroying a copy must not free the tree.
    XPathHelper::XmlText copy(doc);
    fromCopy = copy.getNode("name", NamespaceMap());
  }
  EXPECT_EQ(fromCopy, doc.getNode("name", NamespaceMap()));
}

TEST(XmlText, RefusesTextThatIsNotADocument) {
  for (const char* text : {"", "<a>", "plain", "<a></b>", "<a/><b/>"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(messageOf([&] { XPathHelper::XmlText{text}; }), "failed to parse document");
  }
  // External entities are never fetched: the reference stays unexpanded.
  const XPathHelper::XmlText doc(
      "<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a><b>&x;</b></a>");
  EXPECT_EQ(doc.getString("b", "-").find("root:"), std::string::npos);
}

}  // namespace
