// The structured output of configuration scripts and the output of resource-usage scripts.
#include "MetaTestUtil.h"
#include "xib/Controller/ResourceUsageScriptOutput.h"
#include "xib/Controller/SettingsStructuredOutput.h"
#include "xib/Util/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Xib::Controller::ResourceUsageScriptOutput;
using Xib::Controller::SettingsStructuredOutput;
using Xib::Controller::StructuredOutputError;
using Xib::Controller::StructuredOutputSetting;
using Strings = std::vector<std::string>;

// Keeps only the message text; the first argument and the level are dropped, so expectations can't
// tell lines apart by them.
class Recorder : public Xib::Util::LogWriter {
 public:
  void write(const std::string&, Xib::Util::LogLevel, const std::string& text) override {
    lines.push_back(text);
  }
  Strings lines;
};

// Parsing runs in the constructor, so building the object is all it takes to provoke the failure.
// The result is the message to compare.
std::string settingsFailure(const std::string& text) {
  return metatest::messageOf([&] { SettingsStructuredOutput output(text); });
}
std::string usageFailure(const std::string& text) {
  return metatest::messageOf([&] { ResourceUsageScriptOutput output(text); });
}

TEST(StructuredOutputTest, ErrorsAndSettings) {
  // The document has a default namespace, yet its elements are found by their plain names. It also
  // mixes in repeated, empty and absent parts to fix how each is read.
  const SettingsStructuredOutput output(R"(<?xml version="1.0"?>
<result xmlns="urn:any">
  <errors>
    <error id="E1" setting-id="admin">
      <system>disk full</system><system>second</system>
      <message xml:lang="de">A</message>
      <message>B</message>
      <message xml:lang="de">ignored</message>
    </error>
    <error id="E2"/>
  </errors>
  <!-- a comment -->
  <settings>
    <setting id="a"><value>1</value><value/><value> 2 </value></setting>
    <setting>
      <value><![CDATA[cdata only]]></value>
      <choice id="c1"><name>One</name><name xml:lang="fr">Un</name></choice>
    </setting>
  </settings>
</result>)");
  ASSERT_EQ(2u, output.errors().size());
  const StructuredOutputError& first = *output.errors().begin();
  EXPECT_EQ("E1", first.id());
  EXPECT_EQ("admin", first.settingId());
  // Of the two system elements, the first supplies the text.
  EXPECT_EQ("disk full", first.systemErrorMessage());
  // Two messages are marked "de"; the first in document order wins, so "ignored" never appears.
  EXPECT_EQ("A", first.message("de"));
  // There is no "fr" message, so the one without a language is used. An empty language gives the
  // same result.
  EXPECT_EQ("B", first.message("fr"));
  EXPECT_EQ("B", first.message(""));
  const StructuredOutputError& second = *std::next(output.errors().begin());
  // Only id is required on an error. A missing setting-id, system or message reads as an empty
  // string rather than a failure.
  EXPECT_EQ("", second.settingId());
  EXPECT_EQ("", second.systemErrorMessage());
  EXPECT_EQ("", second.message("en"));

  ASSERT_EQ(2u, output.settings().size());
  const StructuredOutputSetting& a = *output.settings().begin();
  EXPECT_EQ("a", a.id());
  // An empty value element keeps its place as an empty string, and surrounding spaces are not
  // trimmed. Dropping the empty one would shift " 2 " from the third position to the second.
  EXPECT_EQ((Strings{"1", "", " 2 "}), Strings(a.values().begin(), a.values().end()));
  const StructuredOutputSetting& anonymous = *std::next(output.settings().begin());
  EXPECT_EQ("", anonymous.id());
  // The value element is counted, but its CDATA content is not read as text, so the result is one
  // empty string rather than "cdata only".
  EXPECT_EQ((Strings{""}), Strings(anonymous.values().begin(), anonymous.values().end()));
  ASSERT_EQ(1u, anonymous.choices().size());
  EXPECT_EQ("c1", anonymous.choices().begin()->id());
  EXPECT_EQ("Un", anonymous.choices().begin()->name("fr"));
  // No name is marked "de", so the choice falls back to the name without a language, just as
  // messages do.
  EXPECT_EQ("One", anonymous.choices().begin()->name("de"));
}

TEST(StructuredOutputTest, EmptyRootOfAnyName) {
  // Neither the root's name and prefix nor stray text inside it matters; without errors or
  // settings elements, both lists are simply empty.
  for (const std::string text : {"<output/>", "<x:anything xmlns:x=\"urn:y\">text</x:anything>"}) {
    const SettingsStructuredOutput output(text);
    EXPECT_TRUE(output.errors().empty());
    EXPECT_TRUE(output.settings().empty());
  }
}

TEST(StructuredOutputTest, Failures) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Expected texts are compared exactly, including the space that ends the parse message.
  // Malformed input shares that one message, while well-formed input with a wrong structure names
  // the element concerned. In the entity case each entity repeats the previous one many times, so
  // a short document would expand to a very long value.
  const Case cases[] = {
      {"", "Failed to parse structured output. "},
      {"<output>", "Failed to parse structured output. "},
      {"not xml", "Failed to parse structured output. "},
      {"<output><settings/><settings/></output>",
       "XML structured output shall have at most one <settings> tag."},
      {"<output><errors><error/></errors></output>",
       "The required attribute \"id\" of the element \"error\" is missing"},
      {"<output><settings><setting><choice/></setting></settings></output>",
       "The required attribute \"id\" of the element \"choice\" is missing"},
      // The id of the XML namespace is not the attribute asked for.
      {"<output><errors><error xml:id=\"e\"/></errors></output>",
       "The required attribute \"id\" of the element \"error\" is missing"},
      // Entities that would expand without bound are refused.
      {"<!DOCTYPE o [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
       "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
       "<output><settings><setting><value>&d;&d;&d;&d;</value></setting></settings></output>",
       "Failed to parse structured output. "},
  };
  // The input is streamed into the assertion, so a failure shows which case it came from.
  for (const Case& c : cases) EXPECT_EQ(c.message, settingsFailure(c.text)) << c.text;
}

TEST(StructuredOutputTest, TwoErrorsElementsGoToTheLogNotToStandardOutput) {
  Recorder recorder;
  // The level set here would carry over into later tests, so it is kept and put back at the end.
  const int saved = Xib::Util::logger().level();
  Xib::Util::logger().setLevel(Platform::Logger::Debug);
  // The writer is passed as a pointer to a local object and must be unset before the recorder is
  // destroyed. The checks below are EXPECTs, which carry on after a failure; an ASSERT returning
  // early could skip the clean-up.
  Xib::Util::setLogWriter(&recorder);
  testing::internal::CaptureStdout();
  const std::string message = settingsFailure("<output><errors/><a/><errors/></output>");
  const std::string printed = testing::internal::GetCapturedStdout();
  Xib::Util::setLogWriter(nullptr);
  EXPECT_EQ("XML structured output shall have at most one <errors> tag.", message);
  EXPECT_EQ("", printed);
  // One line for each errors element; the unrelated element between them leaves no trace.
  EXPECT_EQ((Strings{">>> errors", ">>> errors"}), recorder.lines);

  recorder.lines.clear();
  Xib::Util::setLogWriter(&recorder);
  settingsFailure("<output><settings/><settings/></output>");
  Xib::Util::setLogWriter(nullptr);
  Xib::Util::logger().setLevel(saved);
  // A repeated settings element fails too, but writes nothing to the log, unlike repeated errors
  // elements.
  EXPECT_TRUE(recorder.lines.empty());
}

TEST(StructuredOutputTest, ResourceUsage) {
  const ResourceUsageScriptOutput output(R"(<usage>
    <resource id="disk" value="10" period="day"/>
    <resource id="disk" value="99"/>
    <resource id="mail" value=""/>
  </usage>)");
  const auto counters = output.counters();
  // Three resource elements give two counters because "disk" occurs twice. The first occurrence is
  // kept, so its value stays "10" and its period "day"; the later "99" is dropped.
  ASSERT_EQ(2u, counters.size());
  EXPECT_EQ("10", counters["disk"].value());
  EXPECT_EQ("day", counters["disk"].period());
  EXPECT_EQ("disk", counters["disk"].id());
  // A value attribute that is present but empty is accepted. Leaving it out is an error, as the
  // last case below shows.
  EXPECT_EQ("", counters["mail"].value());
  EXPECT_EQ("", counters["mail"].period());

  struct Case {
    std::string text;
    std::string message;
  };
  // A usage element holding only elements of another name, such as "resources", counts as having
  // no resources and gives the same message as an empty one.
  const Case cases[] = {
      {"", "Failed to parse resource script output."},
      {"<usage><resource id=\"a\" value=\"1\"></usage>", "Failed to parse resource script output."},
      {"<usage/>", "No resources specified in resource script output."},
      {"<usage><resources id=\"a\" value=\"1\"/></usage>",
       "No resources specified in resource script output."},
      {"<usage><resource value=\"1\"/></usage>",
       "The required attribute \"id\" of the element \"resource\" is missing"},
      {"<usage><resource id=\"a\"/></usage>",
       "The required attribute \"value\" of the element \"resource\" is missing"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, usageFailure(c.text)) << c.text;
}

TEST(StructuredOutputTest, EncodingOfTheDeclaration) {
  // The escape \xe9 puts a single Latin-1 byte into the input. It ends there because the next
  // character, "<", is not a hexadecimal digit.
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><output><settings><setting id=\"s\">"
      "<value>caf\xe9</value></setting></settings></output>";
  const SettingsStructuredOutput output(latin1);
  // Values come out as UTF-8 whatever encoding the document declares here: the one byte E9 becomes
  // the two bytes C3 A9.
  EXPECT_EQ("caf\xc3\xa9", *output.settings().begin()->values().begin());
}

}  // namespace
