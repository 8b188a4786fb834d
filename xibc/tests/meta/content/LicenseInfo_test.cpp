/*
 * Checks the licence of a service and the change log entries, above all how a text is chosen for a
 * language. A descriptor string is parsed by a MetadataHelper, which makes a LicenseInfo from the
 * <service> element; class and must-accept are settled then, while the texts are read on the first
 * call of text(). They are kept in a map owned by the helper and keyed by the path of the
 * <license> element, so several LicenseInfo objects share them. The rules for change log texts
 * differ: entries of one language are joined, and a missing language can be an error.
 */
#include "xib/Meta/LicenseInfo.h"

#include "DescriptorTestUtil.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Meta/ChangeLogEntry.h"
#include "xib/Meta/LicenseText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using metatest::findElement;
using metatest::messageOf;
using metatest::versioned;
using Xib::Controller::MetadataHelper;
using Xib::Meta::ChangeLogEntry;
using Xib::Meta::LicenseInfo;
using Xib::Meta::LicenseText;

std::string service(const std::string& body) {
  return "<service id=\"svc\">" + body + "</service>";
}

// Takes the <service> element, not <license>, which is why a service without a licence can be
// asked as well.
LicenseInfo licenseOf(const MetadataHelper& helper) {
  return helper.createLicenseInfo(findElement(helper, "service"));
}

// Returns a copy of the name, so it suits comparisons of value; the tests of shared records take
// the address from name() directly.
std::string nameOf(const LicenseInfo& info, const std::string& language) {
  return info.text(language).name();
}

// No licence is a normal state, not an error: the class is unknown, nothing must be accepted and
// each text is empty.
TEST(LicenseInfoTest, ServiceWithoutLicence) {
  MetadataHelper helper(versioned("1.2", service("")));
  LicenseInfo info = licenseOf(helper);
  EXPECT_EQ(info.licenseClass(), LicenseInfo::CLASS_UNKNOWN);
  EXPECT_FALSE(info.mustAccept());
  LicenseText text = info.text("en");
  EXPECT_EQ(text.name(), "");
  EXPECT_EQ(text.file(), "");
  EXPECT_EQ(text.href(), "");
  // The process-wide empty text itself, for every language.
  EXPECT_EQ(&text.name(), &Xib::Meta::EMPTY_LICENSE_TEXT.name());
  // href() is compared by address, so equal but separate empty strings would not pass.
  EXPECT_EQ(&info.text("").href(), &Xib::Meta::EMPTY_LICENSE_TEXT.href());
}

// Just the exact spelling "true" sets the flag; "TRUE", "1" and an empty value count as false.
// Licence elements are matched without regard to namespace, and the first one decides: the
// x:license case gives free and true although an unprefixed licence follows it.
TEST(LicenseInfoTest, ClassAndMustAccept) {
  const struct {
    const char* license;
    LicenseInfo::class_type licenseClass;
    bool mustAccept;
  } cases[] = {
      {"<license must-accept=\"true\"><free/></license>", LicenseInfo::CLASS_FREE, true},
      {"<license must-accept=\"TRUE\"><commercial/></license>", LicenseInfo::CLASS_COMMERCIAL,
       false},
      {"<license must-accept=\"1\"><commercial/><free/></license>", LicenseInfo::CLASS_FREE, false},
      {"<license must-accept=\"\"/>", LicenseInfo::CLASS_UNKNOWN, false},
      {"<x:license xmlns:x=\"urn:x\" must-accept=\"true\"><x:free/></x:license>"
       "<license must-accept=\"false\"><commercial/></license>",
       LicenseInfo::CLASS_FREE, true},
  };
  for (const auto& c : cases) {
    MetadataHelper helper(versioned("1.2", service(c.license)));
    LicenseInfo info = licenseOf(helper);
    EXPECT_EQ(info.licenseClass(), c.licenseClass) << c.license;
    EXPECT_EQ(info.mustAccept(), c.mustAccept) << c.license;
  }
  // The attribute is required, and its absence is reported while the record is made, before any
  // getter is called.
  MetadataHelper missing(versioned("1.2", service("<license><free/></license>")));
  EXPECT_EQ(messageOf([&] { licenseOf(missing); }), "element with unspecified 'must-accept'");
}

// A lookup tries the exact language first and then the default entry. With texts "de" and one
// without a language, "de" finds its own text, while "fr" finds nothing and gets "none".
TEST(LicenseInfoTest, LanguageFallback) {
  const struct {
    const char* texts;
    const char* language;
    const char* expected;
  } cases[] = {
      // A text without a language is the default.
      {"<text xml:lang=\"de\"><name>de</name></text><text><name>none</name></text>", "de", "de"},
      {"<text xml:lang=\"de\"><name>de</name></text><text><name>none</name></text>", "fr", "none"},
      // Without one, the first text with a language is.
      {"<text xml:lang=\"de\"><name>de</name></text><text xml:lang=\"en\"><name>en</name></text>",
       "fr", "de"},
      {"<text xml:lang=\"de\"><name>de</name></text><text xml:lang=\"en\"><name>en</name></text>",
       "en", "en"},
      // Two texts of one language: the first wins; likewise two without a language.
      {"<text xml:lang=\"de\"><name>first</name></text><text xml:lang=\"de\"><name>second</name>"
       "</text>",
       "de", "first"},
      {"<text><name>first</name></text><text><name>second</name></text>", "it", "first"},
      // An empty xml:lang is no language, but may become the default.
      {"<text xml:lang=\"\"><name>empty</name></text><text xml:lang=\"en\"><name>en</name></text>",
       "fr", "empty"},
      {"<text xml:lang=\"\"><name>empty</name></text><text xml:lang=\"en\"><name>en</name></text>",
       "", "empty"},
      {"<text xml:lang=\"en\"><name>en</name></text><text xml:lang=\"\"><name>empty</name></text>",
       "", "en"},
      // Language tags are compared exactly.
      {"<text xml:lang=\"de\"><name>de</name></text><text><name>none</name></text>", "DE", "none"},
      // A "lang" attribute outside the XML namespace is not a language.
      {"<text lang=\"de\"><name>plain</name></text><text xml:lang=\"de\"><name>de</name></text>",
       "fr", "plain"},
  };
  for (const auto& c : cases) {
    MetadataHelper helper(versioned(
        "1.2", service(std::string("<license must-accept=\"true\">") + c.texts + "</license>")));
    EXPECT_EQ(nameOf(licenseOf(helper), c.language), c.expected) << c.texts << " / " << c.language;
  }
}

// Within one text a repeated tag overwrites the earlier value, so the file is "b.txt". This is the
// reverse of repeated texts for a language, where the first one stays.
TEST(LicenseInfoTest, TextRecord) {
  MetadataHelper helper(versioned(
      "1.2", service("<license must-accept=\"true\"><text><name>GPL</name><file>a.txt</file>"
                     "<url>http://x/</url><file>b.txt</file></text></license>")));
  LicenseText text = licenseOf(helper).text("en");
  EXPECT_EQ(text.name(), "GPL");
  EXPECT_EQ(text.file(), "b.txt");
  EXPECT_EQ(text.href(), "http://x/");
}

// The record itself is made without complaint; the failure comes from text(), and the second round
// shows that it is not remembered as an empty success.
TEST(LicenseInfoTest, BadTextsFailEveryCallAndLeaveTheSharedMapEmpty) {
  const struct {
    const char* license;
    const char* message;
  } cases[] = {
      {"<license must-accept=\"true\"><free/></license>",
       "No text elements specified for the license."},
      {"<license must-accept=\"true\"><text xml:lang=\"de\"><name>de</name></text>"
       "<text><name>x</name><title>t</title></text></license>",
       "Unsupported license text tag: title"},
  };
  for (const auto& c : cases) {
    MetadataHelper helper(versioned("1.2", service(c.license)));
    LicenseInfo info = licenseOf(helper);
    for (int i = 0; i < 2; ++i) {
      // The German text read before the failure is not found half-read.
      EXPECT_EQ(messageOf([&] { info.text("de"); }), c.message) << c.license;
    }
    // libxml2 allocates the path string, so it has to be released with xmlFree. The same path is
    // the key under which the helper keeps the texts.
    xmlChar* path = xmlGetNodePath(findElement(helper, "license"));
    // Looks into the shared map directly: in the second case a valid German text came before the
    // bad one, yet it must not have been stored.
    EXPECT_TRUE(helper.getLocalizedLicenseTextMap(reinterpret_cast<char*>(path)).empty());
    xmlFree(path);
  }
}

TEST(LicenseInfoTest, LicencesOfOneElementShareTheHelpersMap) {
  MetadataHelper helper(versioned(
      "1.2", service("<license must-accept=\"true\"><text xml:lang=\"en\"><name>en</name></text>"
                     "</license>")));
  LicenseInfo first = licenseOf(helper);
  LicenseInfo second = licenseOf(helper);
  // Two separately made records return the same string object, which shows that the texts belong
  // to the helper's map and not to either record.
  EXPECT_EQ(&first.text("en").name(), &second.text("en").name());

  xmlChar* path = xmlGetNodePath(findElement(helper, "license"));
  auto map = helper.getLocalizedLicenseTextMap(reinterpret_cast<char*>(path));
  // Freed after the lookup, which is the last use of the path.
  xmlFree(path);
  ASSERT_EQ(map.size(), 2u);  // "en" and the default
  EXPECT_EQ(&map["en"].name(), &first.text("en").name());
  // The default is stored under the empty key. French has no text, so the lookup ends at that
  // entry.
  EXPECT_EQ(&map[""].name(), &first.text("fr").name());

  // The map is shared by key.
  auto a = helper.getLocalizedLicenseTextMap("k");
  auto b = helper.getLocalizedLicenseTextMap("k");
  // Inserting through one handle is seen through the other, because both refer to the map for "k";
  // a different key gives a separate, empty map.
  a.insert("x", first.text("en"));
  EXPECT_EQ(b.size(), 1u);
  EXPECT_TRUE(helper.getLocalizedLicenseTextMap("other").empty());
}

// Several threads ask for texts that have not been read yet. All must get the same record,
// whichever of them does the reading.
TEST(LicenseInfoTest, ThreadsReadingTextsAtOnceGetOneRecord) {
  // The languages run from l0 to l99 and no text lacks one, so the first, named "n0", becomes the
  // default.
  std::string texts;
  for (int i = 0; i < 100; ++i) {
    texts += "<text xml:lang=\"l" + std::to_string(i) + "\"><name>n" + std::to_string(i) +
             "</name></text>";
  }
  for (int round = 0; round < 5; ++round) {
    // A new helper for each round is essential: the texts stay in the helper's map, so with an old
    // one they would already be read and the threads would not compete.
    MetadataHelper helper(
        versioned("1.2", service("<license must-accept=\"true\">" + texts + "</license>")));
    std::vector<LicenseInfo> infos;
    // One record per thread, made beforehand, so what the threads share is the helper's map rather
    // than a single LicenseInfo.
    for (int t = 0; t < 8; ++t) infos.push_back(licenseOf(helper));
    std::vector<const std::string*> names(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        // Keeps an address beyond the life of the temporary text. It stays usable because the
        // string lies in the shared record, and the helper and the infos outlive the checks below.
        names[t] = &infos[t].text("l99").name();
        // An unknown language takes the default path during the same race and must find the first
        // text, not a half-built map.
        EXPECT_EQ(infos[t].text("zz").name(), "n0");
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(*names[t], "n99");
      EXPECT_EQ(names[t], names[0]);
    }
  }
}

// ---- change log ----

ChangeLogEntry entryOf(const MetadataHelper& helper, const std::string& version) {
  // A missing attribute does not throw in this search, because nodeattr is called with false, and
  // it compares equal to "". Asking for "" therefore finds the <version> that has no version
  // attribute.
  for (xmlNode* node = findElement(helper, "changelog")->children; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE &&
        MetadataHelper::nodeattr(node, "version", false) == version) {
      // This is where the required attributes are enforced, so the tests for missing ones pass
      // through the search first.
      return helper.createChangeLogEntry(node);
    }
  }
  throw std::runtime_error("no such version");
}

TEST(ChangeLogEntryTest, AttributesAndTexts) {
  MetadataHelper helper(versioned(
      "1.2",
      "<presentation><changelog>"
      "<version version=\"2.0\" release=\"3\" date=\"2014-01-02\">"
      "<entry xml:lang=\"en\">one</entry><entry>plain</entry>"
      "<entry xml:lang=\"en\">two</entry><x:entry xmlns:x=\"urn:x\">foreign</x:entry>"
      "</version>"
      "<version version=\"1.0\" release=\"1\"><entry>a</entry><entry>b</entry></version>"
      "<version version=\"0.9\" release=\"1\"><entry xml:lang=\"de\">nur</entry></version>"
      "<version release=\"1\"/><version version=\"0.1\"/>"
      "</changelog></presentation>"));
  ChangeLogEntry latest = entryOf(helper, "2.0");
  EXPECT_EQ(latest.version(), "2.0");
  EXPECT_EQ(latest.release(), "3");
  EXPECT_EQ(latest.date(), "2014-01-02");
  // The two English entries are joined although an entry without a language stands between them.
  EXPECT_EQ(latest.text("en"), "one\ntwo");
  // German falls back to the entry without a language. The one from the foreign namespace is left
  // out, otherwise its text would be joined to "plain".
  EXPECT_EQ(latest.text("de"), "plain");

  ChangeLogEntry first = entryOf(helper, "1.0");
  // The date is optional and reads as empty, whereas version and release are required.
  EXPECT_EQ(first.date(), "");
  EXPECT_EQ(first.text("en"), "a\nb");
  EXPECT_EQ(first.text("fr"), "a\nb");

  ChangeLogEntry german = entryOf(helper, "0.9");
  EXPECT_EQ(german.text("de"), "nur");
  // Unlike a licence, a change log does not promote its first language to the default: with German
  // alone, asking for English throws.
  EXPECT_NE(messageOf([&] { german.text("en"); }).find("cannot be found"), std::string::npos);

  EXPECT_EQ(messageOf([&] { entryOf(helper, ""); }), "element with unspecified 'version'");
  // This element has a version but no release, so the search succeeds and the error comes from
  // making the entry.
  EXPECT_EQ(messageOf([&] { entryOf(helper, "0.1"); }), "element with unspecified 'release'");
}

}  // namespace
