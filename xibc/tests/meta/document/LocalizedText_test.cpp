/*
 * Checks how LocalizedText picks one text among sibling elements that differ in xml:lang and
 * namespace. The fixture parses one small descriptor, and the tests build LocalizedText holders
 * over its first element child. Found texts go into a map kept by the helper and shared by holders
 * of the same path and name, so an earlier lookup can decide a later one within a test.
 */
#include "meta/document/LocalizedText.h"

#include "MetaTestUtil.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <functional>
#include <string>

namespace {

using metatest::descriptor;
using metatest::ns;
using Xib::Controller::MetadataHelper;
using Xib::Meta::LocalizedText;

class LocalizedTextTest : public testing::Test {
 protected:
  LocalizedTextTest()
      : helper_(
            descriptor("<presentation>"
                       "<summary>Default</summary>"
                       "<summary xml:lang='de'>Deutsch</summary>"
                       "<summary xml:lang=\"it's\">quoted</summary>"
                       "<summary xml:lang='fr'>un</summary><summary xml:lang='fr'>deux</summary>"
                       "<o:summary xmlns:o='urn:o' xml:lang='en'>other</o:summary>"
                       "<l:title xmlns:l='" +
                       ns("licensing") +
                       "'>licence</l:title>"
                       "</presentation>")),
        presentation_(xmlFirstElementChild(helper_.getRootNode())) {}

  LocalizedText text(const std::string& name, bool required, bool multiple,
                     const std::string& suffix = "") {
    return LocalizedText(helper_, presentation_, name, required, multiple, suffix);
  }

  // Must stay declared ahead of presentation_: members are initialised in declaration order, and
  // that node is taken from this helper's tree.
  MetadataHelper helper_;
  xmlNode* presentation_;
};

TEST_F(LocalizedTextTest, PicksTheLanguageThenTheDefault) {
  LocalizedText summary = text("summary", false, false);
  // Languages are compared exactly, so DE falls back to the text without xml:lang. The last one
  // would match any summary if it were pasted between quotes into an XPath expression, yet it gets
  // the default too.
  const struct {
    const char* language;
    const char* expected;
  } cases[] = {{"de", "Deutsch"},  {"en", "Default"}, {"", "Default"},           {"DE", "Default"},
               {"it's", "quoted"}, {"fr", "un"},      {"' or '1'='1", "Default"}};
  for (const auto& c : cases) EXPECT_EQ(summary.get(c.language), c.expected) << c.language;
}

TEST_F(LocalizedTextTest, JoinsEveryMatchWhenMultiple) {
  EXPECT_EQ(text("summary", false, true).get("fr"), "un\ndeux");
  EXPECT_EQ(text("summary", false, true).get("en"), "Default");
}

TEST_F(LocalizedTextTest, SelectsTheNamespace) {
  EXPECT_EQ(text("summary", false, false, "*").get("en"), "other");
  EXPECT_EQ(text("title", false, false, "licensing").get("en"), "licence");
  // Holders of one element text share one cache whatever their namespace, hence another language.
  EXPECT_EQ(text("title", false, false).get("it"), "");
}

TEST_F(LocalizedTextTest, MissingTextIsEmptyOrAnError) {
  EXPECT_EQ(text("description", false, false).get("en"), "");
  // Building the holder does not throw for a missing text; the error comes from get(), hence the
  // construction outside the try block.
  LocalizedText required = text("description", true, false);
  try {
    required.get("de");
    FAIL() << "no exception";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ(e.what(), "XPath \"/*/*description\" cannot be found");
  }
}

TEST_F(LocalizedTextTest, HoldersOfOneTextShareTheirCache) {
  LocalizedText first = text("summary", false, false);
  const std::string& de = first.get("de");
  EXPECT_EQ(de, "Deutsch");
  // The shared map is keyed by the element's path and the text's name.
  auto map = helper_.getLocalisedMap("/*/*summary");
  ASSERT_NE(map.find("de"), map.end());
  // No summary has this language, so without the shared entry the lookup below would give Default.
  map.insert("xx", "from the cache");
  EXPECT_EQ(text("summary", false, false).get("xx"), "from the cache");
  EXPECT_EQ(&first.get("de"), &de);
}

}  // namespace
