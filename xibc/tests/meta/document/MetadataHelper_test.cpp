/*
 * Parses small descriptors with MetadataHelper and checks the basic reads: version, application id
 * and name, the namespaces used besides the standard one, and the maps that cache localised texts.
 * The version and namespace tests run through tables of descriptor texts with their expected
 * results. Text that cannot be parsed is refused by the constructor, whereas an unusable version
 * is reported when it is asked for as a number. Later tests check that a copy keeps the parsed
 * tree alive and that repeated reads reach the same stored objects.
 */
#include "xib/Controller/MetadataHelper.h"

#include "MetaTestUtil.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using metatest::descriptor;
using metatest::ns;
using Xib::Controller::MetadataHelper;

using metatest::messageOf;

// The number is major * 10000 + minor * 100 + third part, with absent parts as 0: 1.2.3 gives
// 10203 and 1 gives 10000. Without a version attribute the text depends on the standard's service
// elements: 1.1 if there is one, else 1.0.
TEST(MetadataHelper, TellsTheStandardVersion) {
  const struct {
    std::string text;
    std::string version;
    int number;  // 0: getXibVersionAsInt throws
  } cases[] = {
      {descriptor("<id>x</id>"), "1.0", 10000},
      {descriptor("<id>x</id><service id='a'/>"), "1.1", 10100},
      // Services anywhere count, services of other namespaces do not.
      {descriptor("<group><service id='a'/></group>"), "1.1", 10100},
      {descriptor("<o:service xmlns:o='urn:other'/>"), "1.0", 10000},
      {descriptor("", "version='1.2'"), "1.2", 10200},
      {descriptor("", "version='1.2.3'"), "1.2.3", 10203},
      {descriptor("", "version='1.0.1'"), "1.0.1", 10001},
      {descriptor("", "version='1'"), "1", 10000},
      {descriptor("", "version='2.0'"), "2.0", 20000},
      {descriptor("", "version='1.2 beta'"), "1.2 beta", 10200},
      {descriptor("", "version='abc'"), "abc", 0},
      {descriptor("", "version='0.9'"), "0.9", 0},
      {descriptor("", "version=''"), "", 0},
      {descriptor("", "version='99999999.0'"), "99999999.0", 0},
      // Only an unqualified attribute of the standard's root names the version.
      {descriptor("<service/>", "xmlns:o='urn:other' o:version='1.2'"), "1.1", 10100},
      {"<application version='1.2'><service/></application>", "1.0", 10000},
  };
  for (const auto& c : cases) {
    MetadataHelper helper(c.text);
    // The text is returned as written even where it is no usable number, as for abc or the empty
    // attribute.
    EXPECT_EQ(helper.getXibVersion(), c.version) << c.text;
    if (c.number != 0) {
      EXPECT_EQ(helper.getXibVersionAsInt(), c.number) << c.text;
    } else {
      const std::string expected = "Cannot parse Xib version: \"" + c.version + "\"";
      // A failed parse is not kept: every call reports it.
      EXPECT_EQ(messageOf([&] { helper.getXibVersionAsInt(); }), expected) << c.text;
      EXPECT_EQ(messageOf([&] { helper.getXibVersionAsInt(); }), expected) << c.text;
    }
  }
}

// An empty text and a lone XML declaration have no root element, and the last case has two.
// libxml2 prints parse errors to stderr by default, so the capture proves that they are held back.
TEST(MetadataHelper, RefusesTextThatIsNotWellFormedWithoutWritingToStderr) {
  const char* cases[] = {"",        "not xml", "<application>", "<a></b>", "<?xml version='1.0'?>",
                         "<a/><b/>"};
  for (const char* text : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageOf([&] { MetadataHelper helper(text); }), "Failed to parse metadata") << text;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << text;
  }
}

// `text` with a document type declaration after its XML declaration.
std::string withDoctype(std::string text, const std::string& doctype) {
  // The text must hold an XML declaration: if find() gave npos, adding 2 would wrap to 1 and the
  // insertion would land just after the first character.
  return text.insert(text.find("?>") + 2, doctype);
}

TEST(MetadataHelper, NeitherExpandsEntityBombsNorReadsExternalEntities) {
  // Entity a is 10 characters long and each later one repeats its predecessor ten times, so i, the
  // ninth, would expand to 10^9 characters from a few hundred characters of declarations.
  std::string entities = "<!ENTITY a \"aaaaaaaaaa\">";
  for (char e = 'b'; e <= 'i'; ++e) {
    const std::string ref = std::string("&") + static_cast<char>(e - 1) + ";";
    std::string value;
    for (int i = 0; i < 10; ++i) value += ref;
    entities += std::string("<!ENTITY ") + e + " \"" + value + "\">";
  }
  const std::string bomb = withDoctype(descriptor("<id>&i;</id>", "version='&i;'"),
                                       "<!DOCTYPE application [" + entities + "]>");
  testing::internal::CaptureStderr();
  EXPECT_EQ(messageOf([&] { MetadataHelper helper(bomb); }), "Failed to parse metadata");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const std::string external =
      withDoctype(descriptor("<id>&x;</id><name>n&x;</name>"),
                  "<!DOCTYPE application [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>");
  // An external entity does not make parsing fail; its reference adds nothing to the text, so the
  // name n followed by the reference reads as n.
  MetadataHelper helper(external);
  EXPECT_EQ(helper.getApplicationUID(), "");
  EXPECT_EQ(helper.getApplicationName(), "n");
}

TEST(MetadataHelper, ReadsApplicationIdAndName) {
  MetadataHelper full(descriptor("\n  <id>0a1b</id>\n  <name>Blog</name>"));
  EXPECT_EQ(full.getApplicationUID(), "0a1b");
  EXPECT_EQ(full.getApplicationName(), "Blog");

  MetadataHelper bare(descriptor("<o:id xmlns:o='urn:other'>no</o:id>"));
  EXPECT_EQ(bare.getApplicationUID(), "");
  EXPECT_EQ(bare.getApplicationName(), "");
  EXPECT_EQ(MetadataHelper::getXmlNodeName(bare.getRootNode()), "application");
}

struct Aspect {
  std::string ns;
  bool alternative;
  bool operator==(const Aspect& other) const {
    return ns == other.ns && alternative == other.alternative;
  }
};

// Lets gtest print the lists when a comparison fails. It is found by argument-dependent lookup, so
// it must stay in the namespace of Aspect.
std::ostream& operator<<(std::ostream& out, const Aspect& a) {
  return out << a.ns << '/' << (a.alternative ? "true" : "false");
}

// Copies what it needs into Aspect values, because the helper ends with this function.
std::vector<Aspect> aspectsOf(const std::string& text) {
  std::vector<Aspect> result;
  MetadataHelper helper(text);
  for (const Xib::Meta::AspectInfo& aspect : helper.aspects()) {
    EXPECT_FALSE(aspect.isOptional());
    result.push_back({aspect.ns(), aspect.isAlternative()});
  }
  return result;
}

// The expected order follows two passes. The first takes the namespaces of elements whose parent
// is not a choice of the standard and marks them false; the second adds namespaces found only
// directly inside a choice and marks them true. With db:x in a choice and mail:y inside db:x, mail
// comes first with false, since its parent is db:x, and db follows with true.
TEST(MetadataHelper, CollectsOneAspectPerForeignNamespace) {
  const std::string decl =
      "xmlns:mail='" + ns("mail") + "' xmlns:db='" + ns("db") + "' xmlns:php='" + ns("php") + "'";
  const struct {
    std::string body;
    std::vector<Aspect> expected;
  } cases[] = {
      // mail outside choices (twice), db only inside one.
      {"<requirements><mail:mailbox/><choice><db:db/></choice><mail:outgoing/></requirements>",
       {{ns("mail"), false}, {ns("db"), true}}},
      // Inside-only namespaces follow every outside one, whatever comes first.
      {"<choice><db:db/></choice><mail:mailbox/>", {{ns("mail"), false}, {ns("db"), true}}},
      // Used both inside and outside: listed once, not alternative.
      {"<choice><php:php/></choice><php:php/>", {{ns("php"), false}}},
      // A child of a requirement that sits in a choice has a foreign parent: first pass.
      {"<choice><php:php><php:extension/></php:php></choice>", {{ns("php"), false}}},
      // Any depth below a choice counts for the second pass.
      {"<choice><group><db:db/></group></choice>", {{ns("db"), false}}},
      {"<choice><db:x><mail:y/></db:x></choice>", {{ns("mail"), false}, {ns("db"), true}}},
      // A choice of another namespace is no choice.
      {"<db:choice><mail:y/></db:choice>", {{ns("db"), false}, {ns("mail"), false}}},
      // Elements without a namespace are an aspect "".
      {"<plain xmlns=''/>", {{"", false}}},
      {"<id>x</id>", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aspectsOf(descriptor(c.body, decl)), c.expected) << c.body;
  }
}

TEST(MetadataHelper, SharesTheAspectListAndLocalisedMaps) {
  MetadataHelper helper(descriptor("<m:x xmlns:m='urn:m'/>"));
  EXPECT_EQ(helper.aspects().begin()->ns(), helper.aspects().begin()->ns());
  EXPECT_EQ(&helper.aspects().begin()->ns(), &helper.aspects().begin()->ns());

  // The map comes back by value but acts as a handle: what goes in through one is found through
  // another got with the same path.
  auto first = helper.getLocalisedMap("/a/b");
  first.insert("en", "hello");
  auto second = helper.getLocalisedMap("/a/b");
  ASSERT_NE(second.find("en"), second.end());
  EXPECT_EQ(second.find("en")->second, "hello");
  EXPECT_TRUE(helper.getLocalisedMap("/a/c").empty());

  MetadataHelper copy(helper);
  EXPECT_EQ(copy.getLocalisedMap("/a/b").size(), 1u);
}

// The original is on the heap so that it can be deleted while its copy is in use; the root node
// got from it must stay valid as long as a copy holds the document.
TEST(MetadataHelper, CopyOutlivesTheOriginalWithItsNodes) {
  auto* original = new MetadataHelper(descriptor("<id>abc</id><name>n</name>"));
  MetadataHelper copy(*original);
  xmlNode* root = original->getRootNode();
  delete original;
  EXPECT_EQ(copy.getRootNode(), root);
  EXPECT_EQ(MetadataHelper::nodetext(root, "*[local-name()='name']"), "n");
  EXPECT_EQ(copy.getApplicationUID(), "abc");

  MetadataHelper other(descriptor("<id>other</id>"));
  other = copy;
  EXPECT_EQ(other.getApplicationUID(), "abc");
}

TEST(MetadataHelper, CreatesAspectInfoFromAnElement) {
  MetadataHelper helper(descriptor("<m:x xmlns:m='urn:m'/><plain xmlns=''/>"));
  xmlNode* foreign = xmlFirstElementChild(helper.getRootNode());
  xmlNode* plain = xmlNextElementSibling(foreign);
  // The flag comes from the caller, not from the element's place: this element stands in no choice
  // and is still marked alternative.
  Xib::Meta::AspectInfo a = helper.createAspectInfo(foreign, true);
  EXPECT_EQ(a.ns(), "urn:m");
  EXPECT_TRUE(a.isAlternative());
  EXPECT_FALSE(a.isOptional());
  Xib::Meta::AspectInfo b = helper.createAspectInfo(plain, false);
  EXPECT_EQ(b.ns(), "");
  EXPECT_FALSE(b.isAlternative());
}

TEST(MetadataHelper, KeepsItsConstants) {
  EXPECT_EQ(MetadataHelper::ACCOUNT_PROP_LOCALE, "locale");
  EXPECT_EQ(MetadataHelper::ACCOUNT_PROP_LOGIN, "login");
  EXPECT_EQ(MetadataHelper::ACCOUNT_PROP_PASSWORD, "password");
  EXPECT_EQ(MetadataHelper::ACCOUNT_PROP_SUBSCRIPTION_ID, "subscription_id");
  EXPECT_EQ(MetadataHelper::SETTING_LIST_ORDER_CUSTOM, "custom");
  EXPECT_EQ(MetadataHelper::SETTING_LIST_ORDER_ID, "id");
  EXPECT_EQ(MetadataHelper::SETTING_LIST_ORDER_NAME, "name");
  EXPECT_EQ(MetadataHelper::TRUE_TEXT, "true");
  EXPECT_EQ(MetadataHelper::FALSE_TEXT, "false");
}

}  // namespace
