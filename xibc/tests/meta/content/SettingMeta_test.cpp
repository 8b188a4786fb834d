/*
 * Checks how MetadataHelper builds SettingMeta and SettingGroup objects from descriptor XML, and
 * how the rules differ between descriptor versions. Most tests put settings into a service, wrap
 * them with versioned(), find the element and create the object, then compare its getters or the
 * error message. Attributes are judged when the object is created, while choices and group
 * contents are read on the first call and then shared, so their errors appear later. The threaded
 * tests compare addresses, not just values, to prove that concurrent first readers end up with one
 * shared result.
 */
#include "xib/Controller/SettingMeta.h"

#include "DescriptorTestUtil.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Meta/SettingGroup.h"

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
using Xib::Controller::SettingChoice;
using Xib::Controller::SettingMeta;
using Xib::Meta::SettingGroup;

// A service "svc1" holding `settings` in its settings element.
std::string inService(const std::string& settings) {
  return "<service id=\"svc1\"><settings>" + settings + "</settings></service>";
}

// Looks the element up by id and builds a new SettingMeta on every call, always with the global
// argument false. The serviceId is passed on as given and need not match the enclosing service
// element.
SettingMeta settingOf(const MetadataHelper& helper, const std::string& id,
                      const std::string& serviceId = "svc1") {
  return helper.createSettingMeta(findElement(helper, "setting", id), serviceId, false);
}

// Copies the list into a vector so that it can be compared with the vectors written in the tests.
std::vector<std::string> listOf(const std::list<std::string>& values) {
  return std::vector<std::string>(values.begin(), values.end());
}

// For a list the default-value attribute is ignored and the children supply the values in document
// order. The x:default-value child is skipped because of its namespace, so three of the four
// children remain, and " c " keeps its spaces. The reported type is the element-type, not "list".
TEST(SettingMetaTest, ListSettingTakesDefaultValueChildrenOfTheStandardNamespace) {
  MetadataHelper helper(versioned(
      "1.2",
      inService("<setting id=\"l\" type=\"list\" element-type=\"string\" default-value=\"attr\" "
                "min-items=\"1\" max-items=\"3\" list-order=\"custom\">"
                "<default-value>a</default-value><x:default-value>foreign</x:default-value>"
                "<default-value>b</default-value><default-value> c </default-value></setting>"),
      "xmlns:x=\"urn:other\""));
  SettingMeta meta = settingOf(helper, "l");
  EXPECT_TRUE(meta.isMultiValue());
  EXPECT_EQ(listOf(meta.defaultValues()), (std::vector<std::string>{"a", "b", " c "}));
  EXPECT_EQ(meta.type(), "string");
  EXPECT_EQ(meta.min_items(), "1");
  EXPECT_EQ(meta.max_items(), "3");
  EXPECT_EQ(meta.list_order(), "custom");
}

// A setting that is not a list always yields one default value, which is "" when the attribute is
// missing, so an absent default cannot be told from an empty one here. A list without
// default-value children yields no values at all. The list-only max-items is dropped on a string
// setting, and a list without an element-type reports an empty type.
TEST(SettingMetaTest, DefaultValuesOfOtherSettings) {
  MetadataHelper helper(
      versioned("1.2", inService("<setting id=\"none\" type=\"string\" max-items=\"4\"/>"
                                 "<setting id=\"empty\" type=\"string\" default-value=\"\"/>"
                                 "<setting id=\"one\" type=\"integer\" default-value=\"5\"/>"
                                 "<setting id=\"bare\" type=\"list\"/>")));
  EXPECT_EQ(listOf(settingOf(helper, "none").defaultValues()), std::vector<std::string>{""});
  EXPECT_EQ(settingOf(helper, "none").max_items(), "");
  EXPECT_EQ(listOf(settingOf(helper, "empty").defaultValues()), std::vector<std::string>{""});
  EXPECT_EQ(listOf(settingOf(helper, "one").defaultValues()), std::vector<std::string>{"5"});
  EXPECT_TRUE(settingOf(helper, "bare").defaultValues().empty());
  EXPECT_EQ(settingOf(helper, "bare").type(), "");
}

TEST(SettingMetaTest, VisibilityIsHiddenOnlyForTheExactText) {
  const struct {
    const char* attribute;
    SettingMeta::visibility_t expected;
  } cases[] = {
      {" visibility=\"hidden\"", SettingMeta::VISIBILITY_HIDDEN},
      {" visibility=\"Hidden\"", SettingMeta::VISIBILITY_VISIBLE},
      {" visibility=\"no\"", SettingMeta::VISIBILITY_VISIBLE},
      {" visibility=\"\"", SettingMeta::VISIBILITY_VISIBLE},
      {"", SettingMeta::VISIBILITY_VISIBLE},
  };
  for (const auto& c : cases) {
    // Each attribute text brings its own leading space, so the empty row leaves the attribute out
    // entirely.
    MetadataHelper helper(versioned(
        "1.2", inService(std::string("<setting id=\"s\" type=\"string\"") + c.attribute + "/>")));
    EXPECT_EQ(settingOf(helper, "s").visibility(), c.expected) << c.attribute;
  }
}

// Four flags share one rule, an exact, case-sensitive match with "true". "TRUE", "1" and an empty
// value all read as false without an error.
TEST(SettingMetaTest, FlagsAreTrueOnlyForTheExactTextTrue) {
  for (const char* text : {"true", "TRUE", "True", "1", "yes", ""}) {
    const std::string value = text;
    MetadataHelper helper(
        versioned("1.2", inService("<setting id=\"s\" type=\"string\" optional=\"" + value +
                                   "\" protected=\"" + value + "\" track-old-value=\"" + value +
                                   "\" installation-only=\"" + value + "\"/>")));
    SettingMeta meta = settingOf(helper, "s");
    const bool expected = value == "true";
    EXPECT_EQ(meta.isOptional(), expected) << value;
    EXPECT_EQ(meta.isProtected(), expected) << value;
    EXPECT_EQ(meta.trackOldValue(), expected) << value;
    EXPECT_EQ(meta.isInstallationOnly(), expected) << value;
  }
}

// A missing and an empty attribute both mean no generation. The word for GEN_GUID is "uuid";
// "guid" is refused like any other unknown word.
TEST(SettingMetaTest, GenerateWords) {
  const struct {
    const char* attribute;
    SettingMeta::generate_t expected;
  } cases[] = {
      {"", SettingMeta::GEN_NO},
      {" generate=\"\"", SettingMeta::GEN_NO},
      {" generate=\"password\"", SettingMeta::GEN_PASSWORD},
      {" generate=\"random\"", SettingMeta::GEN_RANDOM},
      {" generate=\"uuid\"", SettingMeta::GEN_GUID},
      {" generate=\"sequence\"", SettingMeta::GEN_SEQUENCE},
  };
  for (const auto& c : cases) {
    MetadataHelper helper(versioned(
        "1.2", inService(std::string("<setting id=\"s\" type=\"string\"") + c.attribute + "/>")));
    EXPECT_EQ(settingOf(helper, "s").generate(), c.expected) << c.attribute;
  }
  // Matching is exact in case and spacing, and an unknown word makes the creation itself fail. The
  // message quotes the word as written, including the leading space of " uuid".
  for (const char* word : {"UUID", "Password", "guid", " uuid"}) {
    MetadataHelper helper(versioned(
        "1.2",
        inService(std::string("<setting id=\"s\" type=\"string\" generate=\"") + word + "\"/>")));
    EXPECT_EQ(messageOf([&] { settingOf(helper, "s"); }),
              std::string("Unsupported generate attribute: \"") + word + "\"");
  }
}

TEST(SettingMetaTest, RequiredAttributes) {
  MetadataHelper helper(versioned(
      "1.2", inService("<setting type=\"string\" name=\"noid\"/><setting id=\"notype\"/>")));
  // This setting has no id to search by, so it is found as the first setting element, which is why
  // it must come first in the XML.
  EXPECT_EQ(
      messageOf([&] { helper.createSettingMeta(findElement(helper, "setting"), "svc1", false); }),
      "element with unspecified 'id'");
  EXPECT_EQ(messageOf([&] { settingOf(helper, "notype"); }), "element with unspecified 'type'");
}

// Only version 1.1 translates the two special types: static-text becomes a protected string and
// hidden becomes a string with hidden visibility. The other versions keep the type as written and
// leave both properties alone. The version must match exactly, since 1.1.1 does not translate, and
// so must the type, since Static-Text stays as it is.
TEST(SettingMetaTest, TypeRulesOfEachVersion) {
  const struct {
    const char* version;
    const char* type;
    const char* expectedType;
    bool isProtected;
    SettingMeta::visibility_t visibility;
  } cases[] = {
      {"1.1", "static-text", "string", true, SettingMeta::VISIBILITY_VISIBLE},
      {"1.1", "hidden", "string", false, SettingMeta::VISIBILITY_HIDDEN},
      {"1.1", "Static-Text", "Static-Text", false, SettingMeta::VISIBILITY_VISIBLE},
      {"1.2", "static-text", "static-text", false, SettingMeta::VISIBILITY_VISIBLE},
      {"1.2", "hidden", "hidden", false, SettingMeta::VISIBILITY_VISIBLE},
      {"1.0", "static-text", "static-text", false, SettingMeta::VISIBILITY_VISIBLE},
      {"1.1.1", "static-text", "static-text", false, SettingMeta::VISIBILITY_VISIBLE},
  };
  for (const auto& c : cases) {
    const std::string setting =
        std::string("<setting id=\"s\" type=\"") + c.type + "\" class=\"c\"/>";
    // A 1.0 descriptor keeps its settings in groups under the root, while the later versions keep
    // them inside a service.
    const std::string body = std::string(c.version) == "1.0"
                                 ? "<settings><group>" + setting + "</group></settings>"
                                 : inService(setting);
    MetadataHelper helper(versioned(c.version, body));
    SettingMeta meta = settingOf(helper, "s");
    EXPECT_EQ(meta.type(), c.expectedType) << c.version << " " << c.type;
    EXPECT_EQ(meta.isProtected(), c.isProtected) << c.version << " " << c.type;
    EXPECT_EQ(meta.visibility(), c.visibility) << c.version << " " << c.type;
  }
}

TEST(SettingMetaTest, UnparsableVersionFailsConstruction) {
  // Building the helper with a bad version must succeed, because it happens outside messageOf; the
  // error is expected only when a setting is created.
  MetadataHelper helper(versioned("abc", inService("<setting id=\"s\" type=\"string\"/>")));
  EXPECT_EQ(messageOf([&] { settingOf(helper, "s"); }), "Cannot parse Xib version: \"abc\"");
}

// The uniq scope decides whether a uuid is reported at all: without one even the written "u-2"
// comes back empty. With a scope, a non-empty uuid is used as it is, and a missing or empty one is
// built from service id, setting id and "app-7", giving svc1_derived_app-7.
TEST(SettingMetaTest, UuidIsDerivedOnlyForSettingsWithAScope) {
  MetadataHelper helper(versioned(
      "1.2", inService("<setting id=\"derived\" type=\"string\" uniq=\"application\"/>"
                       "<setting id=\"given\" type=\"string\" uniq=\"global\" uuid=\"u-1\"/>"
                       "<setting id=\"emptyuuid\" type=\"string\" uniq=\"global\" uuid=\"\"/>"
                       "<setting id=\"noscope\" type=\"string\" uuid=\"u-2\"/>")));
  EXPECT_EQ(settingOf(helper, "derived").uuid(), "svc1_derived_app-7");
  EXPECT_EQ(settingOf(helper, "derived").unique(), "application");
  EXPECT_EQ(settingOf(helper, "given").uuid(), "u-1");
  EXPECT_EQ(settingOf(helper, "emptyuuid").uuid(), "svc1_emptyuuid_app-7");
  EXPECT_EQ(settingOf(helper, "noscope").uuid(), "");
  // The first part comes from the caller's argument, not from the enclosing service, so the same
  // element gives a different uuid under "pkg".
  EXPECT_EQ(settingOf(helper, "derived", "pkg").uuid(), "pkg_derived_app-7");
}

// The service id and the global flag come from the creator's arguments, even though the element
// sits in svc1 and has no global attribute. Numeric limits stay text, the title is read from the
// description element, and an empty uniq or value-of-setting does not make creation fail.
TEST(SettingMetaTest, PlainAttributesAndCreatorArguments) {
  MetadataHelper helper(versioned(
      "1.2", inService("<setting id=\"s\" type=\"integer\" min=\"1\" max=\"9\" min-length=\"2\" "
                       "max-length=\"3\" regex=\"[0-9]+\" class=\"port\" uniq=\"\" "
                       "value-of-setting=\"\">"
                       "<name>Port</name><name xml:lang=\"de\">Anschluss</name>"
                       "<description>The port</description>"
                       "<error-message>Digits only</error-message></setting>")));
  SettingMeta meta =
      helper.createSettingMeta(findElement(helper, "setting", "s"), "pkg-9", /*global=*/true);
  EXPECT_EQ(meta.id(), "s");
  EXPECT_EQ(meta.min(), "1");
  EXPECT_EQ(meta.max(), "9");
  EXPECT_EQ(meta.min_length(), "2");
  EXPECT_EQ(meta.max_length(), "3");
  EXPECT_EQ(meta.regex(), "[0-9]+");
  EXPECT_EQ(meta.setting_class(), "port");
  EXPECT_EQ(meta.serviceId(), "pkg-9");
  EXPECT_TRUE(meta.isGlobal());
  EXPECT_EQ(meta.name("de"), "Anschluss");
  // No French name exists, so the name without a language is used.
  EXPECT_EQ(meta.name("fr"), "Port");
  EXPECT_EQ(meta.title("en"), "The port");
  EXPECT_EQ(meta.error_message(""), "Digits only");
  EXPECT_EQ(SettingMeta::SETTING_VALUE_TYPE_PASSWORD, "password");
  EXPECT_EQ(SettingMeta::SETTING_VALUE_TYPE_STRING, "string");
}

// Setting ids of a 1.0 descriptor's root settings group.
std::string version10Settings(const std::string& groups) {
  return versioned("1.0", "<settings>" + groups + "</settings>");
}

// In 1.0 the class "value" is replaced by the group's class, or failing that by the group's first
// name in document order, whatever its language or namespace: "datenbank" wins over "database".
// With neither, "value" stays. When no class results, a password or email type supplies it, and
// only then certain ids do, so admin_email of type password gives "password" while as a string it
// gives "email". Ids are case-sensitive, and any other written class is kept.
TEST(SettingMetaTest, Version10ClassRules) {
  const struct {
    const char* groups;
    const char* id;
    const char* expected;
  } cases[] = {
      {"<group class=\"email\"><name>Mail</name><setting id=\"a\" type=\"string\" "
       "class=\"value\"/></group>",
       "a", "email"},
      {"<group><name xml:lang=\"de\">datenbank</name><name>database</name>"
       "<setting id=\"a\" type=\"string\" class=\"value\"/></group>",
       "a", "datenbank"},
      {"<group><x:name xmlns:x=\"urn:x\">foreign</x:name>"
       "<setting id=\"a\" type=\"string\" class=\"value\"/></group>",
       "a", "foreign"},
      {"<group><setting id=\"a\" type=\"string\" class=\"value\"/></group>", "a", "value"},
      {"<group><name/><setting id=\"admin_email\" type=\"string\" class=\"value\"/></group>",
       "admin_email", "email"},
      {"<group><setting id=\"admin_password\" type=\"string\"/></group>", "admin_password",
       "password"},
      {"<group><setting id=\"x\" type=\"password\"/></group>", "x", "password"},
      {"<group><setting id=\"x\" type=\"email\"/></group>", "x", "email"},
      {"<group><setting id=\"x\" type=\"list\" element-type=\"password\"/></group>", "x", ""},
      {"<group><setting id=\"title\" type=\"string\"/></group>", "title", "organization-name"},
      {"<group><setting id=\"locale\" type=\"enum\"/></group>", "locale", "locale"},
      {"<group><setting id=\"admin_name\" type=\"string\"/></group>", "admin_name", "login"},
      {"<group><setting id=\"admin_email\" type=\"password\"/></group>", "admin_email", "password"},
      {"<group><setting id=\"Admin_name\" type=\"string\"/></group>", "Admin_name", ""},
      {"<group><setting id=\"admin_name\" type=\"string\" class=\"custom\"/></group>", "admin_name",
       "custom"},
  };
  for (const auto& c : cases) {
    MetadataHelper helper(version10Settings(c.groups));
    EXPECT_EQ(settingOf(helper, c.id).setting_class(), c.expected) << c.groups;
  }
}

// The error depends on where the setting is placed. Inside a group that has neither class nor name
// the same class is accepted and kept, but directly under settings there is no group to take it
// from.
TEST(SettingMetaTest, Version10ValueClassOutsideAGroupIsRefused) {
  MetadataHelper helper(
      versioned("1.0", "<settings><setting id=\"a\" type=\"string\" class=\"value\"/></settings>"));
  EXPECT_EQ(messageOf([&] { settingOf(helper, "a"); }),
            "Xib 1.0 setting with <value> class shall be in a group.");
  // In later versions the class stays as written.
  MetadataHelper later(
      versioned("1.2", inService("<setting id=\"a\" type=\"string\" class=\"value\"/>")));
  EXPECT_EQ(settingOf(later, "a").setting_class(), "value");
}

// A setting that refers to a password setting of the same service takes the type password itself,
// so it is treated like its source. The source may lie outside the referring setting's group, as
// pw does here. A reference to a plain string or to an id that does not exist leaves the type
// unchanged and raises no error.
TEST(SettingMetaTest, ValueOfAPasswordSettingMakesAPassword) {
  const std::string settings =
      "<setting id=\"pw\" type=\"password\"/><setting id=\"plain\" type=\"string\"/>"
      "<group><setting id=\"copy\" type=\"string\" value-of-setting=\"pw\"/>"
      "<setting id=\"copy_plain\" type=\"string\" value-of-setting=\"plain\"/>"
      "<setting id=\"dangling\" type=\"string\" value-of-setting=\"missing\"/></group>";
  for (const char* version : {"1.1", "1.2"}) {
    MetadataHelper helper(versioned(version, inService(settings)));
    EXPECT_EQ(settingOf(helper, "copy").type(), "password") << version;
    EXPECT_EQ(settingOf(helper, "copy").valueOfSetting(), "pw");
    EXPECT_EQ(settingOf(helper, "copy_plain").type(), "string") << version;
    EXPECT_EQ(settingOf(helper, "dangling").type(), "string") << version;
  }
  // Settings of another service do not count.
  MetadataHelper other(
      versioned("1.2", inService("<setting id=\"copy\" type=\"string\" value-of-setting=\"pw\"/>") +
                           "<service id=\"svc2\"><settings><setting id=\"pw\" type=\"password\"/>"
                           "</settings></service>"));
  EXPECT_EQ(settingOf(other, "copy").type(), "string");
}

// The referenced id is data: quotes and XPath syntax in it never widen the lookup.
TEST(SettingMetaTest, ValueOfSettingCannotChangeTheLookup) {
  // Pasted unescaped into a predicate such as [@id='...'], the first text would become a condition
  // that also matches by type and so finds pw. Reading type "string" for each reference shows that
  // nothing matched.
  for (const char* reference :
       {"nope' or @type='password", "nope\" or @type=\"password", "x' or '1'='1",
        "a'\"b' or @type='password", "pw']|//*[@id='pw", "pw' ", "]"}) {
    // Only the double quote needs escaping, since the attribute is delimited by double quotes and
    // none of these texts holds an ampersand or a less-than sign. The parser restores the quote,
    // so valueOfSetting() can be compared with the raw text.
    const std::string escaped = [&] {
      std::string out;
      for (char c : std::string(reference)) {
        if (c == '"')
          out += "&quot;";
        else
          out += c;
      }
      return out;
    }();
    MetadataHelper helper(
        versioned("1.2", inService("<setting id=\"pw\" type=\"password\"/>"
                                   "<setting id=\"copy\" type=\"string\" value-of-setting=\"" +
                                   escaped + "\"/>")));
    SettingMeta meta = settingOf(helper, "copy");
    EXPECT_EQ(meta.type(), "string") << reference;
    EXPECT_EQ(meta.valueOfSetting(), reference);
  }
  // An id that really holds quotes is still found.
  MetadataHelper quoted(versioned(
      "1.2", inService("<setting id=\"p'w&quot;\" type=\"password\"/>"
                       "<setting id=\"copy\" type=\"string\" value-of-setting=\"p'w&quot;\"/>")));
  // This id holds both kinds of quote, which no single XPath 1.0 string literal can contain, so
  // wrapping the id in one pair of quotes would not be enough to find it.
  EXPECT_EQ(settingOf(quoted, "copy").type(), "password");
}

// Unlike default-value children, a choice from a foreign namespace is included. Order follows the
// document, so "b" stays ahead of "a".
TEST(SettingMetaTest, ChoicesAreReadOnceInDocumentOrder) {
  MetadataHelper helper(
      versioned("1.2", inService("<setting id=\"e\" type=\"enum\"><choice id=\"b\"><name>Bee</name>"
                                 "<name xml:lang=\"de\">Biene</name></choice>"
                                 "<x:choice xmlns:x=\"urn:x\" id=\"a\"><name>A</name></x:choice>"
                                 "</setting><setting id=\"none\" type=\"string\"/>")));
  SettingMeta meta = settingOf(helper, "e");
  Xib::Util::SharedList<SettingChoice> choices = meta.choices();
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices.begin()->id(), "b");
  EXPECT_EQ(choices.begin()->name("de"), "Biene");
  EXPECT_EQ(choices.begin()->name("en"), "Bee");
  EXPECT_EQ(std::next(choices.begin())->id(), "a");
  // Equal addresses show that the second call returned the choices already read instead of parsing
  // them again.
  EXPECT_EQ(&*meta.choices().begin(), &*choices.begin());
  EXPECT_TRUE(settingOf(helper, "none").choices().empty());
}

// One choice without an id fails the whole list, even though the choice before it is valid. A
// choice without a name is accepted and fails only when its name is requested.
TEST(SettingMetaTest, ChoiceFailures) {
  MetadataHelper helper(versioned(
      "1.2", inService("<setting id=\"noid\" type=\"enum\"><choice id=\"ok\"><name>OK</name>"
                       "</choice><choice><name>no id</name></choice></setting>"
                       "<setting id=\"noname\" type=\"enum\"><choice id=\"n\"/></setting>")));
  SettingMeta noid = settingOf(helper, "noid");
  // A failed read publishes nothing: every call reads again and fails the same way.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(messageOf([&] { noid.choices(); }), "element with unspecified 'id'");
  }
  // The SettingMeta here is a temporary that is gone by the next line, so the returned list has to
  // keep its choices alive by itself.
  Xib::Util::SharedList<SettingChoice> choices = settingOf(helper, "noname").choices();
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_NE(messageOf([&] { choices.begin()->name("en"); }).find("cannot be found"),
            std::string::npos);
}

// If two threads each built and kept their own list, the first elements would have different
// addresses. The 200 choices make the read long enough for the threads to overlap.
TEST(SettingMetaTest, ThreadsReadingChoicesAtOnceShareOneList) {
  std::string settings = "<setting id=\"e\" type=\"enum\">";
  for (int i = 0; i < 200; ++i) {
    settings += "<choice id=\"c" + std::to_string(i) + "\"><name>n</name></choice>";
  }
  settings += "</setting>";
  MetadataHelper helper(versioned("1.2", inService(settings)));
  for (int round = 0; round < 5; ++round) {
    // Nothing calls choices() on this object before the threads start, so the first read on it is
    // left to them.
    SettingMeta meta = settingOf(helper, "e");
    // Sized in advance so that each thread writes only its own slot; no lock is needed, and the
    // joins make the results visible to the main thread.
    std::vector<const SettingChoice*> firsts(8);
    std::vector<unsigned> sizes(8);
    // Holds the threads back until all eight exist, so that their calls start close together.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // The index is captured by value because the loop changes t while earlier threads are still
      // running.
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        Xib::Util::SharedList<SettingChoice> list = meta.choices();
        sizes[t] = list.size();
        firsts[t] = &*list.begin();
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(sizes[t], 200u);
      EXPECT_EQ(firsts[t], firsts[0]);
    }
  }
}

// ---- groups ----

TEST(SettingGroupTest, DirectAndRecursiveSettings) {
  MetadataHelper helper(
      versioned("1.2",
                "<service id=\"svc1\"><settings><group class=\"top\"><name>Top</name>"
                "<setting id=\"a\" type=\"string\" default-value=\"first\"/>"
                "<setting id=\"a\" type=\"string\" default-value=\"second\"/>"
                "<setting id=\"b\" type=\"string\"/>"
                "<group><name>Inner one</name><setting id=\"b\" type=\"integer\"/>"
                "<setting id=\"c\" type=\"string\" default-value=\"inner-one\"/>"
                "<group><setting id=\"deep\" type=\"string\"/></group></group>"
                "<group><name>Empty</name><group/></group>"
                "<group><name>Inner two</name>"
                "<setting id=\"c\" type=\"string\" default-value=\"inner-two\"/></group>"
                "</group></settings></service>"));
  SettingGroup top = helper.createSettingGroup(findElement(helper, "group"), "svc1", false);
  EXPECT_EQ(top.groupClass(), "top");
  EXPECT_EQ(top.name("en"), "Top");

  auto direct = top.settingSetMeta();
  ASSERT_EQ(direct.size(), 2u);
  EXPECT_EQ(direct["a"].defaultValues().front(), "first");
  EXPECT_EQ(direct["b"].type(), "string");

  auto all = top.settingSetMetaRecursive();
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(all["b"].type(), "string");
  EXPECT_EQ(all["c"].defaultValues().front(), "inner-one");
  // The service id and the global flag given for the top group are handed down to settings in
  // nested groups.
  EXPECT_EQ(all["deep"].serviceId(), "svc1");
  EXPECT_FALSE(all["deep"].isGlobal());

  auto groups = top.settingGroups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups.begin()->name(""), "Inner one");
  EXPECT_EQ(std::next(groups.begin())->name(""), "Inner two");
  // The same containers on every call.
  EXPECT_EQ(&top.settingSetMeta()["a"], &direct["a"]);
  EXPECT_EQ(&*top.settingGroups().begin(), &*groups.begin());
}

// In 1.0 the same element gives two different groups, depending on the global argument. Only the
// exact text "true" makes a setting global, so t with "TRUE" falls on the service side. A nested
// group left without settings by this split disappears, which is why each side has one subgroup
// instead of two.
TEST(SettingGroupTest, Version10GroupsSplitGlobalAndServiceSettings) {
  MetadataHelper helper(version10Settings(
      "<group><name>Mixed</name><setting id=\"g\" type=\"string\" global=\"true\"/>"
      "<setting id=\"s\" type=\"string\"/><setting id=\"t\" type=\"string\" global=\"TRUE\"/>"
      "<group><setting id=\"g2\" type=\"string\" global=\"true\"/></group>"
      "<group><setting id=\"s2\" type=\"string\"/></group></group>"));
  xmlNode* element = findElement(helper, "group");
  SettingGroup global = helper.createSettingGroup(element, "pkg", true);
  SettingGroup service = helper.createSettingGroup(element, "pkg", false);

  std::vector<std::string> globalIds;
  for (const auto& entry : global.settingSetMetaRecursive()) globalIds.push_back(entry.first);
  EXPECT_EQ(globalIds, (std::vector<std::string>{"g", "g2"}));
  EXPECT_TRUE(global.settingSetMetaRecursive()["g"].isGlobal());
  EXPECT_EQ(global.settingGroups().size(), 1u);

  std::vector<std::string> serviceIds;
  for (const auto& entry : service.settingSetMetaRecursive()) serviceIds.push_back(entry.first);
  // Entries come out in key order, not document order, so s2 stands before t although t is written
  // first.
  EXPECT_EQ(serviceIds, (std::vector<std::string>{"s", "s2", "t"}));
  EXPECT_EQ(service.settingGroups().size(), 1u);

  // Later versions take every setting.
  MetadataHelper later(
      versioned("1.2", inService("<group><setting id=\"g\" type=\"string\" global=\"true\"/>"
                                 "<setting id=\"s\" type=\"string\"/></group>")));
  EXPECT_EQ(later.createSettingGroup(findElement(later, "group"), "svc1", false)
                .settingSetMetaRecursive()
                .size(),
            2u);
}

// Creating the group succeeds because its contents are read later. The bad setting lies in a
// nested group, yet settingSetMeta() on the outer group fails too, although its own setting is
// valid. The second pass shows that a failed read is neither cached nor replaced by a partial
// result.
TEST(SettingGroupTest, AFailedReadLeavesNothingAndIsReadAgain) {
  MetadataHelper helper(versioned(
      "1.2", inService("<group><setting id=\"ok\" type=\"string\"/>"
                       "<group><setting id=\"bad\" type=\"string\" generate=\"UUID\"/></group>"
                       "</group>")));
  SettingGroup group = helper.createSettingGroup(findElement(helper, "group"), "svc1", false);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(messageOf([&] { group.settingSetMeta(); }),
              "Unsupported generate attribute: \"UUID\"");
    EXPECT_EQ(messageOf([&] { group.settingGroups(); }),
              "Unsupported generate attribute: \"UUID\"");
  }
}

// Ten subgroups of 20 settings give the 200 expected entries; the outer group has no direct
// settings of its own.
TEST(SettingGroupTest, ThreadsReadingAGroupAtOnceShareOneMap) {
  std::string settings = "<group>";
  for (int g = 0; g < 10; ++g) {
    settings += "<group>";
    for (int i = 0; i < 20; ++i) {
      settings +=
          "<setting id=\"s" + std::to_string(g) + "_" + std::to_string(i) + "\" type=\"string\"/>";
    }
    settings += "</group>";
  }
  settings += "</group>";
  MetadataHelper helper(versioned("1.2", inService(settings)));
  for (int round = 0; round < 5; ++round) {
    SettingGroup group = helper.createSettingGroup(findElement(helper, "group"), "svc1", false);
    std::vector<const SettingMeta*> firsts(8);
    std::vector<unsigned> sizes(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        // Even threads begin with the recursive map and odd ones with the direct map, so both
        // first reads compete. Odd threads then switch to the recursive map, because the direct
        // one is empty and has no first element to compare.
        auto all = t % 2 == 0 ? group.settingSetMetaRecursive() : group.settingSetMeta();
        if (t % 2 != 0) all = group.settingSetMetaRecursive();
        sizes[t] = all.size();
        firsts[t] = &all.begin()->second;
        group.settingGroups();
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(sizes[t], 200u);
      // Each thread held its own copy of the map object, so equal addresses mean that the copies
      // share one set of entries.
      EXPECT_EQ(firsts[t], firsts[0]);
    }
  }
}

}  // namespace

namespace {

// Checks that threads asking for the same translated text at once receive the same string object,
// even through separately created SettingMeta objects.
TEST(SettingMetaTest, ThreadsReadingLocalizedTextsAtOnceGetOneText) {
  std::string settings;
  for (int i = 0; i < 50; ++i) {
    settings += "<setting id=\"s" + std::to_string(i) +
                "\" type=\"string\"><name>plain</name><name xml:lang=\"de\">Name " +
                std::to_string(i) + "</name></setting>";
  }
  for (int round = 0; round < 3; ++round) {
    // A new helper for every round, so that no text cached in an earlier round is reused and the
    // first read is contested again.
    MetadataHelper helper(versioned("1.2", inService(settings)));
    std::vector<SettingMeta> metas;
    for (int i = 0; i < 50; ++i) metas.push_back(settingOf(helper, "s" + std::to_string(i)));
    // The outer vector has its final size before the threads start, so each of them can append to
    // its own inner vector without a lock.
    std::vector<std::vector<const std::string*>> seen(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (const SettingMeta& meta : metas) {
          // Two holders of one element text share its cache.
          SettingMeta again = settingOf(helper, meta.id());
          // Keeps the address of the returned string, which works only while name() returns a
          // reference to stored text. The pointers are used again after the joins, so metas and
          // helper must live until the end of the round.
          seen[t].push_back(&meta.name("de"));
          EXPECT_EQ(&again.name("de"), seen[t].back());
          // Neither language exists in the XML, so both requests fall back to the plain name while
          // other threads read the German one.
          EXPECT_EQ(meta.name(t % 2 ? "fr" : "it"), "plain");
        }
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    // Compares addresses, not text: all eight threads must have seen the same 50 string objects in
    // the same order.
    for (int t = 0; t < 8; ++t) EXPECT_EQ(seen[t], seen[0]);
    // Index 7 belongs to setting s7, whose German name was written as "Name 7", so this also
    // proves that the shared text is the right one.
    EXPECT_EQ(*seen[0][7], "Name 7");
  }
}

}  // namespace
