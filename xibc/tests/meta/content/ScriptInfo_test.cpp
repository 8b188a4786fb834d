/*
 * Checks how MetadataHelper turns the script and screenshot elements of a descriptor into
 * ScriptInfo and ScreenshotInfo records. Each test writes a small XML body, wraps it with
 * versioned() at a chosen descriptor version, finds a node and hands it to a creator method, then
 * compares the getters or the error message. The nodes belong to the helper's document, so a
 * helper has to stay alive until its creator has run. The XML bodies have no whitespace between
 * elements, because some lookups take a child by its position.
 */
#include "xib/Meta/ScriptInfo.h"

#include "DescriptorTestUtil.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Meta/ScreenshotInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using metatest::findElement;
using metatest::messageOf;
using metatest::versioned;
using Xib::Controller::MetadataHelper;
using Xib::Meta::ScreenshotInfo;
using Xib::Meta::ScriptInfo;

using Creator = ScriptInfo (MetadataHelper::*)(_xmlNode*) const;

// The strings are borrowed pointers, so their targets must live until the comparison is done. A
// value that should be absent is written as "", not null, because it is compared with a string.
struct Expected {
  ScriptInfo::Type type;
  const char* name;
  const char* language;
  // Rows fill these by position. Swapping two of them still compiles but silently changes what
  // each row demands.
  bool binary, privileged, structured, statusControl, sufficient;
  const char* pollInterval;
};

// The member pointer lets one loop drive all five script creators; a row has to pair it with the
// element kind that the creator reads.
struct Case {
  const char* version;
  const char* element;  // the script element, read by `creator`
  Creator creator;
  Expected expected;
};

// EXPECT is used instead of ASSERT so that one wrong field does not hide the rest, and the label
// tells which row failed.
void expectScript(const ScriptInfo& s, const Expected& e, const std::string& label) {
  EXPECT_EQ(s.type(), e.type) << label;
  EXPECT_EQ(s.name(), e.name) << label;
  EXPECT_EQ(s.language(), e.language) << label;
  EXPECT_EQ(s.isBinary(), e.binary) << label;
  EXPECT_EQ(s.isPrivileged(), e.privileged) << label;
  EXPECT_EQ(s.isStructuredOutput(), e.structured) << label;
  EXPECT_EQ(s.isStatusControl(), e.statusControl) << label;
  EXPECT_EQ(s.isSufficient(), e.sufficient) << label;
  EXPECT_EQ(s.pollInterval(), e.pollInterval) << label;
}

// The rows show that a flag element counts only for the kinds that read it. In 1.2 a configuration
// script with status-control, structured-output and sufficient reports the first two but not the
// third, while a backup script with the same three reports only sufficient. A binary-executable
// wins over a script-language beside it: the language comes back empty. Text is kept untrimmed, as
// in " php " and " 1e9 ", and the script-language element is accepted from a foreign namespace.
TEST(ScriptInfoTest, EachKindReadsItsOwnFlags) {
  const Case cases[] = {
      {"1.2",
       "<configuration-script name=\"configure.php\"><script-language>php</script-language>"
       "</configuration-script>",
       &MetadataHelper::createConfigurationScriptInfo,
       {ScriptInfo::TYPE_CONFIGURATION, "configure.php", "php", false, false, false, false, false,
        ""}},
      {"1.2",
       "<configuration-script name=\"c\" privileged=\"true\"><script-language> php "
       "</script-language><status-control/><structured-output/><sufficient/>"
       "</configuration-script>",
       &MetadataHelper::createConfigurationScriptInfo,
       {ScriptInfo::TYPE_CONFIGURATION, "c", " php ", false, true, true, true, false, ""}},
      {"1.1",
       "<configuration-script name=\"c\"><configuration-script-language>sh"
       "</configuration-script-language><status-control/></configuration-script>",
       &MetadataHelper::createConfigurationScriptInfo,
       {ScriptInfo::TYPE_CONFIGURATION, "c", "sh", false, false, false, true, false, ""}},
      {"1.2",
       "<backup-script name=\"b\" privileged=\"TRUE\"><script-language>sh</script-language>"
       "<sufficient/><structured-output/><status-control/></backup-script>",
       &MetadataHelper::createBackupScriptInfo,
       {ScriptInfo::TYPE_BACKUP, "b", "sh", false, false, false, false, true, ""}},
      {"1.2",
       "<verify-script name=\"v\"><script-language>php</script-language><status-control/>"
       "<structured-output/></verify-script>",
       &MetadataHelper::createVerifyScriptInfo,
       {ScriptInfo::TYPE_VERIFY, "v", "php", false, false, true, false, false, ""}},
      {"1.2",
       "<resource-script name=\"r\" poll-interval=\"30\"><binary-executable>x"
       "</binary-executable><script-language>php</script-language></resource-script>",
       &MetadataHelper::createResourceScriptInfo,
       {ScriptInfo::TYPE_RESOURCE, "r", "", true, false, false, false, false, "30"}},
      {"1.2",
       "<resource-script name=\"r\" poll-interval=\" 1e9 \"><script-language>php"
       "</script-language></resource-script>",
       &MetadataHelper::createResourceScriptInfo,
       {ScriptInfo::TYPE_RESOURCE, "r", "php", false, false, false, false, false, " 1e9 "}},
      {"1.2",
       "<license-script name=\"l\" privileged=\"true\"><x:script-language xmlns:x=\"urn:x\">"
       "perl</x:script-language><sufficient/></license-script>",
       &MetadataHelper::createLicenseScriptInfo,
       {ScriptInfo::TYPE_LICENSE, "l", "perl", false, true, false, false, false, ""}},
  };
  for (const Case& c : cases) {
    MetadataHelper helper(
        versioned(c.version, "<service id=\"s\">" + std::string(c.element) + "</service>"));
    // The script is the service's first child only because the body is joined without whitespace;
    // a line break there would put a text node first.
    xmlNode* element = findElement(helper, "service")->children;
    expectScript((helper.*c.creator)(element), c.expected, c.element);
  }
}

// The language element was renamed between versions: 1.1 reads only configuration-script-language,
// while 1.2 and 1.3 read script-language. Using the wrong name for the version gives the same
// error as having no language at all.
TEST(ScriptInfoTest, LanguageElementOfEachVersion) {
  // Kept in a named string because the table stores its c_str() pointers, which must stay valid
  // through the loop.
  const std::string missing =
      "A script shall contain either <script-language> or <binary-executable> tag.";
  const struct {
    const char* version;
    const char* language;
    const char* message;  // null: reads
  } cases[] = {
      {"1.1", "script-language", missing.c_str()},
      {"1.1", "configuration-script-language", nullptr},
      {"1.2", "configuration-script-language", missing.c_str()},
      {"1.2", "script-language", nullptr},
      {"1.3", "script-language", nullptr},
  };
  for (const auto& c : cases) {
    const std::string language = c.language;
    MetadataHelper helper(versioned(c.version, "<service id=\"s\"><backup-script name=\"b\"><" +
                                                   language + ">sh</" + language +
                                                   "></backup-script></service>"));
    xmlNode* element = findElement(helper, "backup-script");
    if (c.message == nullptr) {
      EXPECT_EQ(helper.createBackupScriptInfo(element).language(), "sh") << c.version;
    } else {
      EXPECT_EQ(messageOf([&] { helper.createBackupScriptInfo(element); }), c.message)
          << c.version << " " << language;
    }
  }
  // The binary-executable satisfies the language rule, so the missing name is the only thing left
  // to fail.
  MetadataHelper noName(versioned(
      "1.2", "<service id=\"s\"><verify-script><binary-executable/></verify-script></service>"));
  EXPECT_EQ(messageOf([&] { noName.createVerifyScriptInfo(findElement(noName, "verify-script")); }),
            "element with unspecified 'name'");
}

// In 1.0 the language elements sit directly under the root and each one makes a script of its own.
// The name is then the fixed "configure", and the second element shows that neither its privileged
// attribute nor its status-control child is read.
TEST(ScriptInfoTest, Version10ConfigurationLanguagesOfTheRoot) {
  MetadataHelper helper(
      versioned("1.0",
                "<configuration-script-language>php</configuration-script-language>"
                "<configuration-script-language privileged=\"true\">perl"
                "<status-control/></configuration-script-language>"));
  std::vector<std::string> languages;
  for (xmlNode* node = helper.getRootNode()->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE ||
        MetadataHelper::getXmlNodeName(node) != "configuration-script-language") {
      continue;
    }
    ScriptInfo script = helper.createConfigurationScriptInfo(node);
    // The expected language is taken from the record itself, so the languages are really checked
    // by the list compared after the loop.
    expectScript(script,
                 {ScriptInfo::TYPE_CONFIGURATION, "configure", script.language().c_str(), false,
                  false, false, false, false, ""},
                 "1.0");
    languages.push_back(script.language());
  }
  EXPECT_EQ(languages, (std::vector<std::string>{"php", "perl"}));
}

// The helper is destroyed when the lambda returns, so the record and its copy must hold their own
// text instead of pointing into the document.
TEST(ScriptInfoTest, RecordOutlivesItsDescriptor) {
  ScriptInfo script = [] {
    MetadataHelper helper(
        versioned("1.2",
                  "<service id=\"s\"><verify-script name=\"v\"><script-language>php"
                  "</script-language></verify-script></service>"));
    return helper.createVerifyScriptInfo(findElement(helper, "verify-script"));
  }();
  ScriptInfo copy = script;
  EXPECT_EQ(copy.name(), "v");
  EXPECT_EQ(copy.language(), "php");
}

TEST(ScreenshotInfoTest, PathAndLocalizedDescription) {
  MetadataHelper helper(
      versioned("1.2",
                "<presentation><screenshot path=\"a.png\"><description>Main</description>"
                "<description xml:lang=\"de\">Haupt</description></screenshot>"
                "<screenshot path=\"\"/><screenshot/></presentation>"));
  std::vector<xmlNode*> shots;
  // Every child is collected without a type check, so the indexes match the three screenshots only
  // while no text lies between them.
  for (xmlNode* node = findElement(helper, "presentation")->children; node; node = node->next) {
    shots.push_back(node);
  }
  ScreenshotInfo first = helper.createScreenshotInfo(shots[0]);
  EXPECT_EQ(first.path(), "a.png");
  EXPECT_EQ(first.description("de"), "Haupt");
  // There is no French description, so the one without a language is returned.
  EXPECT_EQ(first.description("fr"), "Main");

  // An empty path is accepted while a missing one is refused. The absent description does not stop
  // creation either; it fails only when it is asked for.
  ScreenshotInfo bare = helper.createScreenshotInfo(shots[1]);
  EXPECT_EQ(bare.path(), "");
  EXPECT_NE(messageOf([&] { bare.description("en"); }).find("cannot be found"), std::string::npos);
  EXPECT_EQ(messageOf([&] { helper.createScreenshotInfo(shots[2]); }),
            "element with unspecified 'path'");
}

}  // namespace
