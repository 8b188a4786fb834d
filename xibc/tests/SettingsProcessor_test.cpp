// The settings processor: factories, initial, updated and current settings, merging, and
// validation with the uniqueness scopes, over fakes of the registry, configuration and resources.
#include "xib/Controller/SettingsProcessor.h"

#include "SettingsTestUtil.h"
#include "xib/Controller/Validation/SettingMetaValidator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using settingstest::FakeConfiguration;
using settingstest::FakeContext;
using settingstest::FakeResource;
using settingstest::setting;
using settingstest::values;
using Xib::Controller::ModifiableSettingMap;
using Xib::Controller::Setting;
using Xib::Controller::SettingMap;
using Xib::Controller::SettingsProcessor;
using Xib::Controller::Validation::SettingValidationResult;
using Strings = std::vector<std::string>;
using Results = SettingsProcessor::Results;

// Copies ids and values into plain strings, so that whole maps can be compared at once. The result
// no longer shares anything with the settings and stays a snapshot when they change later.
std::map<std::string, Strings> contents(const SettingMap& settings) {
  std::map<std::string, Strings> result;
  for (const auto& entry : settings) result[entry.first] = values(entry.second);
  return result;
}

// A map of settings of the processor's service "svc" with the given values.
SettingMap given(const SettingsProcessor& processor, const std::map<std::string, Strings>& wanted) {
  // The settings come from the factory of "svc", so every wanted id must be declared by that
  // service in the processor's package; getSetting throws for others. An id with an empty list
  // still gets an entry, a setting without values.
  ModifiableSettingMap settings;
  const auto factory = processor.getSettingsFactoryForService("svc");
  for (const auto& entry : wanted) {
    Setting s = factory.getSetting(entry.first);
    for (const std::string& value : entry.second) s.appendValue(value);
    settings.insert(entry.first, s);
  }
  return settings;
}

// Picks out the failures of the uniqueness check and writes them as "id: message". Failures of
// other kinds, such as a wrong length, are dropped and do not show up in the comparisons.
Strings messages(const Results& results) {
  Strings found;
  for (const SettingValidationResult& result : results) {
    if (result.getResultCode() ==
        Xib::Controller::Validation::RC_SETTING_UNIQUE_VALIDATION_FAILED) {
      found.push_back(result.getSettingID() + ": " + result.getMessage());
    }
  }
  return found;
}

// The processors are built on this context, and its fake registry records what it is asked. Both
// members live for the whole test, so what one call recorded is still there at the next.
class SettingsProcessorTest : public ::testing::Test {
 protected:
  FakeContext context;
  FakeConfiguration configuration;
};

// Settings inside a group belong to the service just like those outside, so "b" is found, while
// "c" of the other service is not. An unknown service id is an error and gives no empty factory.
TEST_F(SettingsProcessorTest, Factories) {
  const auto package =
      settingstest::package({{"svc", R"(<setting id="a" type="string"/><group><name>G</name>
                  <setting id="b" type="string"/></group>)"},
                             {"other", R"(<setting id="c" type="string"/>)"}},
                            R"(<setting id="g" type="string"/>)");
  const SettingsProcessor processor(package, context);
  EXPECT_TRUE(processor.getGlobalSettingsFactory().hasSetting("g"));
  const auto factory = processor.getSettingsFactoryForService("svc");
  EXPECT_TRUE(factory.hasSetting("b"));
  EXPECT_FALSE(factory.hasSetting("c"));
  // Two factories, one of them from a copied processor, must return the very same first entry;
  // equal addresses show that the metadata map was not built twice.
  EXPECT_EQ(&*factory.getAllMeta().begin(),
            &*SettingsProcessor(processor).getSettingsFactoryForService("svc").getAllMeta().begin())
      << "made once, shared by copies";
  EXPECT_EQ("Cannot find service with id: nope",
            metatest::messageOf([&] { processor.getSettingsFactoryForService("nope"); }));
  EXPECT_EQ((std::map<std::string, Strings>{{"a", {}}, {"b", {}}}),
            contents(processor.getSettings(factory)));
}

// A generated value wins over a configured one ("gen" is 5, not 9). A value found in an ancestor
// wins over the configured one ("inh" is "p", not "c-inh"). A configured value wins over the
// default ("conf" is "c"), and the default is used last. When no ancestor has the named setting,
// the search falls through to the configured value or the default, as the two "nowhere" settings
// show.
TEST_F(SettingsProcessorTest, InitialSettingsGeneratedBeatConfiguredBeatDefaults) {
  const auto package = settingstest::package({{"svc", R"(
      <setting id="gen" type="integer" generate="random" min="5" max="5"/>
      <setting id="seq" type="integer" generate="sequence"/>
      <setting id="conf" type="string" default-value="d-conf"/>
      <setting id="def" type="string" default-value="d-def"/>
      <setting id="inh" type="string" value-of-setting="parent_s" default-value="d-inh"/>
      <setting id="deep" type="string" value-of-setting="gp_only"/>
      <setting id="nowhere" type="string" value-of-setting="missing" default-value="d-no"/>
      <setting id="nowhere_conf" type="string" value-of-setting="missing"/>
      <setting id="list" type="list" element-type="string">
        <default-value>l1</default-value><default-value>l2</default-value></setting>)"}});
  const SettingsProcessor processor(package, context);
  const auto factory = processor.getSettingsFactoryForService("svc");
  // Adds a configured value for one setting of the service. Most of these ids also have another
  // source, so the result shows which source won.
  auto configured = [&](const std::string& id, const std::string& value) {
    Setting s = factory.getSetting(id);
    s.appendValue(value);
    configuration.resourceSettings["svc"].emplace(id, s);
  };
  configured("gen", "9");
  configured("seq", "9");
  configured("conf", "c");
  configured("inh", "c-inh");
  configured("nowhere_conf", "c-no");

  // The resource's parent is "parent", whose own parent is "grandparent". "parent_s" exists in
  // both and "gp_only" just in the upper one, so the test covers the nearest match as well as a
  // walk past an ancestor without one.
  FakeResource grandparent(package.rootService(), configuration);
  grandparent.current = given(processor, {});
  Setting gpOnly = setting(
      settingstest::meta(R"(<setting id="gp_only" type="string"/>)", "gp_only"), {"g1", "g2"});
  grandparent.current.insert("gp_only", gpOnly);
  // The setting is stored under "parent_s" although its metadata says "gp_only". It is found all
  // the same, so the search goes by the key in the map and not by the metadata's id.
  grandparent.current.insert("parent_s", setting(gpOnly.getMeta(), {"from-grandparent"}));
  FakeResource parent(package.rootService(), configuration);
  parent.parent = &grandparent;
  parent.current.insert("parent_s", setting(gpOnly.getMeta(), {"p"}));
  FakeResource resource(package.rootService(), configuration);
  resource.parent = &parent;

  // "deep" takes over both values of its ancestor's setting, and "list" both of its defaults: a
  // source is used as a whole, not just its first value.
  const SettingMap initial = processor.getInitialSettingsForApplicationResource(resource);
  EXPECT_EQ((std::map<std::string, Strings>{{"gen", {"5"}},
                                            {"seq", {"1"}},
                                            {"conf", {"c"}},
                                            {"def", {"d-def"}},
                                            {"inh", {"p"}},
                                            {"deep", {"g1", "g2"}},
                                            {"nowhere", {"d-no"}},
                                            {"nowhere_conf", {"c-no"}},
                                            {"list", {"l1", "l2"}}}),
            contents(initial));
  EXPECT_EQ("1.0-1", configuration.lastVersion);
  // One sequence number was drawn, for "seq" alone. The name ends with the service id and the
  // setting id, "svc" and "seq", which keeps the numbers of different settings apart.
  EXPECT_EQ((Strings{"7svcseq"}), context.registry_.sequenceNames);
  // The result is the caller's: changing it changes nothing the ancestors hold.
  Setting deep = initial["deep"];
  // A plain copy of a Setting shares its values, so gpOnly would grow to three if the processor
  // had handed on the ancestor's own setting.
  deep.appendValue("x");
  EXPECT_EQ(2u, gpOnly.size());
}

// The two ancestors are each other's parent and neither has "x". Unless the walk notices that it
// has come back to a resource, it never ends; once it stops, "a" gets its default as if no
// ancestor had the setting.
TEST_F(SettingsProcessorTest, AncestorLoopEndsTheWalk) {
  const auto package = settingstest::package(
      {{"svc", R"(<setting id="a" type="string" value-of-setting="x" default-value="d"/>)"}});
  const SettingsProcessor processor(package, context);
  FakeResource first(package.rootService(), configuration);
  FakeResource second(package.rootService(), configuration);
  first.parent = &second;
  second.parent = &first;
  FakeResource resource(package.rootService(), configuration);
  resource.parent = &first;
  EXPECT_EQ((std::map<std::string, Strings>{{"a", {"d"}}}),
            contents(processor.getInitialSettingsForApplicationResource(resource)));
}

// "a" alone would be fine, but "z" asks for a GUID in an integer setting. The error leaves the
// call, so the caller gets no partly filled map.
TEST_F(SettingsProcessorTest, AFailingGenerationLeavesNoResult) {
  const auto package = settingstest::package({{"svc", R"(<setting id="a" type="string"/>
                  <setting id="z" type="integer" generate="uuid"/>)"}});
  const SettingsProcessor processor(package, context);
  FakeResource resource(package.rootService(), configuration);
  EXPECT_EQ(
      "GUID generation for the value type \"integer\" is not supported.",
      metatest::messageOf([&] { processor.getInitialSettingsForApplicationResource(resource); }));
}

// The same resource is read in two ways: moved to an updated package, where the new metadata
// decides which settings exist, and as it currently stands, where its own stored settings do.
TEST_F(SettingsProcessorTest, UpdatedAndCurrentSettings) {
  const auto old = settingstest::package(
      {{"svc", R"(<setting id="kept" type="string"/><setting id="dropped" type="string"/>)"}});
  const auto updated = settingstest::package(
      {{"svc", R"(<setting id="kept" type="string"/><setting id="added" type="string"
                   default-value="never"/>)"}},
      R"(<setting id="g" type="string"/>)");
  const SettingsProcessor before(old, context);
  FakeResource resource(updated.rootService(), configuration);
  // These values have to be made with the processor of the old package, because the updated one no
  // longer knows "dropped".
  resource.current = given(before, {{"kept", {"k1", "k2"}}, {"dropped", {"d"}}});

  const SettingsProcessor processor(updated, context);
  // Both values of "kept" are carried over and "dropped" disappears. "added" is present but empty:
  // an update does not fill in the default value "never", so callers must not expect one.
  EXPECT_EQ((std::map<std::string, Strings>{{"kept", {"k1", "k2"}}, {"added", {}}}),
            contents(processor.getSettingsForUpdatedApplicationResource(resource)));

  configuration.globalSettings.emplace(
      "g", setting(processor.getGlobalSettingsFactory().getAllMeta()["g"], {"global"}));
  // A global setting with the id of one of the resource's own settings. The resource's values must
  // win, so "no" may not appear in the result.
  configuration.globalSettings.emplace("kept", setting(resource.current["kept"].getMeta(), {"no"}));
  const SettingMap current = processor.getApplicationResourceSettings(resource);
  // Here "dropped" is still listed although the updated package does not declare it, and "added"
  // is missing because the resource holds no such setting. The global "g" is added to the
  // resource's own.
  EXPECT_EQ((std::map<std::string, Strings>{
                {"kept", {"k1", "k2"}}, {"dropped", {"d"}}, {"g", {"global"}}}),
            contents(current));
  Setting clone = current["kept"];
  clone.appendValue("x");
  EXPECT_EQ(2u, resource.current["kept"].size()) << "current settings are cloned";
}

// For an id in both maps the first map's setting is taken whole; the values "1" and "2" are not
// joined. Ids found just in the second map are added.
TEST_F(SettingsProcessorTest, MergeKeepsTheFirstMapsSetting) {
  const auto package = settingstest::package(
      {{"svc", R"(<setting id="a" type="string"/><setting id="b" type="string"/>)"}});
  const SettingsProcessor processor(package, context);
  const SettingMap first = given(processor, {{"a", {"1"}}});
  const SettingMap merged =
      SettingsProcessor::mergeSettings(first, given(processor, {{"a", {"2"}}, {"b", {"3"}}}));
  EXPECT_EQ((std::map<std::string, Strings>{{"a", {"1"}}, {"b", {"3"}}}), contents(merged));
  Setting shared = first["a"];
  // The value is added through a copy taken from the first map and shows up in the merged one.
  // Whoever changes a merged setting therefore also changes the map it came from, unless it is
  // cloned first.
  shared.appendValue("more");
  EXPECT_EQ(2u, merged["a"].size()) << "shared, not cloned";
}

// One call may hold settings of a single service or global settings, not both and not those of two
// services. A mix is reported as an exception and not as a validation result. The results vector
// is used again throughout the test, so it collects failures.
TEST_F(SettingsProcessorTest, ValidateSettingsRefusesMixedCalls) {
  const auto package =
      settingstest::package({{"svc", R"(<setting id="a" type="string" min-length="3"/>)"},
                             {"zzz", R"(<setting id="z" type="string"/>)"}},
                            R"(<setting id="b" type="string"/>)");
  const SettingsProcessor processor(package, context);
  Results results;
  EXPECT_TRUE(processor.validateSettings(ModifiableSettingMap(), results));
  EXPECT_TRUE(results.empty());

  ModifiableSettingMap mixed;
  // "x" is shorter than the three characters "a" asks for, so a result is written before the
  // global "b" is reached and the call throws. The results may thus be partly filled after an
  // exception.
  mixed.insert("a", processor.getSettingsFactoryForService("svc").getSetting("a").appendValue("x"));
  mixed.insert("b", processor.getGlobalSettingsFactory().getSetting("b").appendValue("y"));
  EXPECT_EQ("You may not mix global/non-global settings for a validation call.",
            metatest::messageOf([&] { processor.validateSettings(mixed, results); }));
  EXPECT_EQ(1u, results.size()) << "the first setting's result stays";

  ModifiableSettingMap services;
  // "abc" meets the minimum length exactly, so nothing but the second service can be the reason
  // for the error.
  services.insert("a",
                  processor.getSettingsFactoryForService("svc").getSetting("a").appendValue("abc"));
  services.insert("z",
                  processor.getSettingsFactoryForService("zzz").getSetting("z").appendValue(""));
  EXPECT_EQ("You may not combine settings from different resources for a validation call.",
            metatest::messageOf([&] { processor.validateSettings(services, results); }));

  // An earlier failure in the vector makes every later answer false.
  EXPECT_FALSE(processor.validateSettings(ModifiableSettingMap(), results));
  // A new vector, because the old one holds a failure. The first call leaves it empty, and "ab",
  // one character short, then fails through the package configuration's entry point.
  Results clean;
  EXPECT_TRUE(processor.validateSettings(given(processor, {{"a", {"abc"}}}), clean));
  EXPECT_FALSE(processor.validateSettingsForPackageConfiguration(
      configuration, given(processor, {{"a", {"ab"}}}), clean));
}

class UniquenessTest : public SettingsProcessorTest {
 protected:
  // "first" and "second" have the same uuid and so compete for the same values. "ab" and "ac" have
  // uuids that run into their values: "a" with "bc" and "ab" with "c" both read "abc" when joined.
  // "odd" names a scope for which the registry is never asked.
  UniquenessTest()
      : package(settingstest::package({{"svc", R"(
          <setting id="first" type="string" uniq="global" uuid="shared"><name>First</name></setting>
          <setting id="second" type="string" uniq="global" uuid="shared"><name>Second</name></setting>
          <setting id="list" type="list" element-type="string" uniq="service"><name>List</name></setting>
          <setting id="opt" type="string" uniq="application" optional="true"><name>Opt</name></setting>
          <setting id="own" type="string" uniq="owner"><name>Own</name></setting>
          <setting id="pw" type="string" uniq="global" protected="true"><name>Secret</name></setting>
          <setting id="odd" type="string" uniq="planet"><name>Odd</name></setting>
          <setting id="ab" type="string" uniq="global" uuid="a"><name>AB</name></setting>
          <setting id="ac" type="string" uniq="global" uuid="ab"><name>AC</name></setting>)"}})),
        processor(package, context),
        resource(package.rootService(), configuration) {}

  // Validates the given settings for the one resource, or for a whole application, and returns the
  // uniqueness messages.
  Strings check(const std::map<std::string, Strings>& settings, bool forApplication = false) {
    Results results;
    const SettingMap map = given(processor, settings);
    if (forApplication) {
      processor.validateSettingsForApplication(resource, map, results);
    } else {
      const bool valid = processor.validateApplicationResourceSettings(resource, map, results);
      // A call must be valid exactly when there is no uniqueness message. The settings passed in
      // therefore have to meet their other limits; otherwise the answer would be false without a
      // message, and this check would fail.
      EXPECT_EQ(messages(results).empty(), valid);
    }
    return messages(results);
  }

  // Members are initialized in the order of their declaration. The processor and the resource are
  // both built from the package, so it has to stay first; the context and configuration they also
  // use belong to the base class and exist before it.
  Xib::Meta::PackageInfo package;
  SettingsProcessor processor;
  FakeResource resource;
};

// The values passed in one call are compared with each other as well as with the stored ones. In
// the last check the comma operator fills storedValues first and then yields what check returns.
TEST_F(UniquenessTest, SharedUuidClashesOnceForTheSecondSetting) {
  // The first user of "x" keeps it and just the later one is reported, so a clash gives one
  // message and not two.
  EXPECT_EQ((Strings{"second: Global unique validation The setting \"Second\" value \"x\" has "
                     "already been used, please provide a unique value."}),
            check({{"first", {"x"}}, {"second", {"x"}}}));
  // A list can clash with itself: the second "x" is reported once and "y" is not mentioned.
  EXPECT_EQ((Strings{"list: Service unique validation The setting \"List\" value \"x\" has "
                     "already been used, please provide a unique value."}),
            check({{"list", {"x", "y", "x"}}}));
  // uuid and value are compared apart: "a"+"bc" is not "ab"+"c".
  EXPECT_TRUE(check({{"ab", {"bc"}}, {"ac", {"c"}}}).empty());
  // A protected setting's values never appear in a message.
  EXPECT_EQ((Strings{"pw: The \"Secret\" setting value '******' is already in use. Please provide "
                     "unique value."}),
            (context.registry_.storedValues = {"hunter2"}, check({{"pw", {"hunter2"}}})));
}

// The message for the list names both of its values, "a" and "taken", although just "taken" is
// stored, so it does not tell which one clashed. The wording switches to the plural with the
// number of values.
TEST_F(UniquenessTest, StoredValuesClash) {
  context.registry_.storedValues = {"taken"};
  EXPECT_EQ((Strings{"first: The \"First\" setting value 'taken' is already in use. Please "
                     "provide unique value.",
                     "list: The \"List\" setting values 'a', 'taken' are already in use. Please "
                     "provide unique values."}),
            check({{"first", {"taken"}}, {"list", {"a", "taken"}}}));
}

// The fake registry notes each question as text, with the scope first and then the identifiers
// passed. The comparisons thus fix the number and order of the questions as well as their
// arguments.
TEST_F(UniquenessTest, ScopesAskedWithTheirIdentifiers) {
  // Not provisioned: no resource UID, and no owner check without an owner.
  check({{"first", {"1"}}, {"list", {"2"}}, {"opt", {"3"}}, {"own", {"4"}}, {"odd", {"5"}}});
  // Five settings lead to three questions: "own" is skipped without an owner, and "odd" because of
  // its unknown scope. The blank after each entry is where the resource's UID would follow.
  EXPECT_EQ((Strings{"global ", "service application-uid ", "application config-uid "}),
            context.registry_.calls);
  // The resource's id may not even be asked for while it is not provisioned.
  EXPECT_EQ(0, resource.idAsked);

  // The calls pile up in the fake, so they are cleared before each new round.
  context.registry_.calls.clear();
  resource.provisioned = true;
  resource.owner = "o1";
  check({{"first", {"1"}}, {"list", {"2"}}, {"opt", {"3"}}, {"own", {"4"}}});
  // Now that the resource is provisioned, its UID goes along with every question, and with an
  // owner set the owner scope is asked too.
  EXPECT_EQ((Strings{"global resource-uid", "service application-uid resource-uid",
                     "application config-uid resource-uid", "owner resource-uid o1"}),
            context.registry_.calls);

  context.registry_.calls.clear();
  Results results;
  // This entry point, too, asks for the service scope with both the application's and the
  // resource's UID.
  processor.validateSettingsForApplicationResource(resource, given(processor, {{"list", {"2"}}}),
                                                   results);
  EXPECT_EQ((Strings{"service application-uid resource-uid"}), context.registry_.calls);

  // A whole application: no "service" scope, and the resource's own stored values are still no
  // clash (its UID goes with the global search).
  context.registry_.calls.clear();
  // "list" is unique within the service and leads to no question here, while the global and owner
  // scopes are still asked.
  check({{"first", {"1"}}, {"list", {"2"}}, {"own", {"4"}}}, true);
  EXPECT_EQ((Strings{"global resource-uid", "owner resource-uid o1"}), context.registry_.calls);

  // An optional unique setting whose only value is empty takes no part.
  context.registry_.calls.clear();
  // "opt" is the optional one, and its single value is empty, so the registry is not asked even
  // though the resource is provisioned by now.
  check({{"opt", {""}}});
  EXPECT_TRUE(context.registry_.calls.empty());
}

}  // namespace
