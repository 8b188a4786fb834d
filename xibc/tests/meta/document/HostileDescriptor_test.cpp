// Descriptor text is uploaded by panel users: hostile documents, and other libxml2 users in the
// same process that change the library's defaults, must not change what is read.
#include "MetaTestUtil.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using metatest::descriptor;
using metatest::messageOf;
using metatest::ns;
using Xib::Controller::MetadataHelper;
using Xib::Controller::serializeElement;

// `text` with a document type declaration after its XML declaration.
std::string withDoctype(std::string text, const std::string& doctype) {
  return text.insert(text.find("?>") + 2, doctype);
}

// The first element child of the root with local name `name`.
xmlNode* child(const MetadataHelper& helper, const char* name) {
  for (xmlNode* n = xmlFirstElementChild(helper.getRootNode()); n; n = xmlNextElementSibling(n)) {
    if (xmlStrEqual(n->name, BAD_CAST name)) return n;
  }
  return nullptr;
}

// The defaults that other libxml2 users of the process (PHP's XML extensions) set on this
// thread, restored at the end of the test.
class ForeignParserDefaults {
 public:
  ForeignParserDefaults()
      : substitute_(xmlSubstituteEntitiesDefault(1)),
        indent_(xmlIndentTreeOutput),
        keepBlanks_(xmlKeepBlanksDefault(0)),
        loadExtDtd_(xmlLoadExtDtdDefaultValue) {
    xmlLoadExtDtdDefaultValue = XML_DETECT_IDS | XML_COMPLETE_ATTRS;
  }
  ~ForeignParserDefaults() {
    xmlSubstituteEntitiesDefault(substitute_);
    xmlKeepBlanksDefault(keepBlanks_);
    xmlIndentTreeOutput = indent_;
    xmlLoadExtDtdDefaultValue = loadExtDtd_;
  }

 private:
  int substitute_;
  int indent_;
  int keepBlanks_;
  int loadExtDtd_;
};

// A file of this run that a descriptor could try to read.
class TempFile {
 public:
  TempFile(const std::string& suffix, const std::string& content) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir ? dir : "/tmp") + "/xib-hostile-" + std::to_string(getpid()) + "-" +
            std::to_string(counter_++) + suffix;
    std::ofstream(path_) << content;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  std::string uri() const { return "file://" + path_; }

 private:
  static int counter_;
  std::string path_;
};
int TempFile::counter_ = 0;

// An internal entity of a few KiB referenced thousands of times expands to megabytes from a
// small document: refused while parsing, before any value is read.
TEST(HostileDescriptor, QuadraticEntityExpansionIsRefused) {
  const std::string decl =
      "<!DOCTYPE application [<!ENTITY big \"" + std::string(4096, 'x') + "\">]>";
  std::string refs;
  for (int i = 0; i < 5000; ++i) refs += "&big;";
  const std::string inAttribute = withDoctype(descriptor("", "version='" + refs + "'"), decl);
  const std::string inElement = withDoctype(descriptor("<name>" + refs + "</name>"), decl);
  for (const std::string& text : {inAttribute, inElement}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(messageOf([&] {
                MetadataHelper helper(text);
                helper.getXibVersion();
                helper.getApplicationName();
              }),
              "Failed to parse metadata");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

// Entities a descriptor may legitimately use still expand where they are read.
TEST(HostileDescriptor, ModestInternalEntitiesAreRead) {
  std::string refs;
  for (int i = 0; i < 200; ++i) refs += "&co;";
  const std::string text =
      withDoctype(descriptor("<id>&co;</id><name>" + refs + "</name>", "version='&v;'"),
                  "<!DOCTYPE application [<!ENTITY co \"Acme &amp; Sons\"><!ENTITY v \"1.2\">]>");
  MetadataHelper helper(text);
  EXPECT_EQ(helper.getXibVersion(), "1.2");
  EXPECT_EQ(helper.getXibVersionAsInt(), 10200);
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "Acme & Sons";
  xmlChar* name = xmlNodeGetContent(child(helper, "name"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name)), expected);
  xmlFree(name);
}

TEST(HostileDescriptor, ForeignParserDefaultsChangeNothingThatIsRead) {
  const TempFile secret(".txt", "LEAKED");
  const TempFile dtd(".dtd",
                     "<!ATTLIST application version CDATA \"9.9\">"
                     "<!ENTITY fromDtd \"LEAKED\">");
  const std::string external =
      withDoctype(descriptor("\n  <id>i&x;</id>\n  <name>n&x;&fromDtd;</name>\n"),
                  "<!DOCTYPE application SYSTEM \"" + dtd.uri() + "\" [<!ENTITY x SYSTEM \"" +
                      secret.uri() + "\">]>");

  ForeignParserDefaults foreign;
  MetadataHelper helper(external);
  EXPECT_EQ(helper.getApplicationUID(), "i");
  EXPECT_EQ(helper.getApplicationName(), "n");
  EXPECT_EQ(helper.getXibVersion(), "1.0");
  // White-space text stays where it stood.
  xmlNode* first = helper.getRootNode()->children;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->type, XML_TEXT_NODE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->content)), "\n  ");
  const std::string markup = serializeElement(helper.getRootNode());
  EXPECT_NE(markup.find(">\n  <id>"), std::string::npos) << markup;
  EXPECT_EQ(markup.find("LEAKED"), std::string::npos) << markup;
}

TEST(HostileDescriptor, SerializesElementsHoldingInternalEntityReferences) {
  const std::string text =
      withDoctype(descriptor("<name a='x&co;y'>Blog by &co;<b>&nested;</b></name>"),
                  "<!DOCTYPE application [<!ENTITY co \"Acme &amp; Sons\">"
                  "<!ENTITY nested \"[&co;]<i>&co;</i>\">]>");
  MetadataHelper helper(text);
  const std::string markup = serializeElement(child(helper, "name"));
  EXPECT_EQ(markup, "<name xmlns=\"" + ns() +
                        "\" a=\"xAcme &amp; Sonsy\">Blog by Acme &amp; Sons<b>[Acme &amp; "
                        "Sons]<i>Acme &amp; Sons</i></b></name>");
  // The markup stands on its own.
  EXPECT_NO_THROW(MetadataHelper{markup});
}

TEST(HostileDescriptor, OverflowingVersionPartsAreRefused) {
  for (const char* version : {"1.99999999999", "1.2.99999999999", "1.2147483648", "1.0.2147483648",
                              "99999999999.0", "1.99999999999999999999999"}) {
    MetadataHelper helper(descriptor("", std::string("version='") + version + "'"));
    EXPECT_EQ(messageOf([&] { helper.getXibVersionAsInt(); }),
              std::string("Cannot parse Xib version: \"") + version + "\"");
  }
}

// The throw sites of the library name their file relative to the source root, whatever the
// directory it was built in.
TEST(HostileDescriptor, ExceptionDebugTextHasARelativePath) {
  try {
    MetadataHelper helper("not xml");
    FAIL() << "no exception";
  } catch (const Xib::Util::Exception& e) {
    const std::string debug = e.debug_info();
    EXPECT_EQ(debug.rfind("[xibc/lib/meta/document/MetadataHelper.cpp:", 0), 0u) << debug;
  }
}

}  // namespace
