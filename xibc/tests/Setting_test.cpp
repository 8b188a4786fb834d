// Setting values, the factory of empty settings and usage counters.
#include "xib/Controller/Setting.h"

#include "SettingsTestUtil.h"
#include "xib/Controller/Validation/SettingMetaValidator.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using settingstest::meta;
using settingstest::setting;
using settingstest::values;
using Xib::Controller::Setting;
using Xib::Controller::SettingFactory;
using Strings = std::vector<std::string>;

// The setting "a" has no limits, "b" refuses values under three characters, and "list" is the one
// setting here that may hold several values by its type.
const std::string kSettings =
    R"(<setting id="a" type="string"/><setting id="b" type="string" min-length="3"/>
       <setting id="list" type="list" element-type="string"/>)";

// One setting goes through the tests in order, so each step starts from the values the step before
// left behind. Duplicates and empty strings count as values of their own: after three appends the
// setting holds "x", "", "x".
TEST(SettingTest, ValuesAndTheirModifiers) {
  Setting s = setting(meta(kSettings, "a"));
  EXPECT_EQ(0u, s.size());
  s.appendValue("x").appendValue("").appendValue("x");
  EXPECT_EQ((Strings{"x", "", "x"}), values(s));
  // setValue replaces the three values with a single one. An empty string is still a value, so the
  // size is now 1; resetValues is what brings it down to 0.
  s.setValue("");
  EXPECT_EQ((Strings{""}), values(s));
  s.resetValues();
  EXPECT_EQ(0u, s.size());
  EXPECT_THROW(s[0], std::out_of_range);
  // A const reference to the same setting, not a copy. Reading past the end must throw through it
  // too, and it later sees the "w" written through s.
  const Setting& constant = s;
  EXPECT_THROW(constant[0], std::out_of_range);
  s.appendValue("v");
  s[0] = "w";
  EXPECT_EQ("w", constant[0]);
  EXPECT_FALSE(s.isMultiValue());
  EXPECT_TRUE(setting(meta(kSettings, "list")).isMultiValue());
}

// Copying a Setting leaves both objects on the same values, so appending "2" to the copy also
// changes the original. Code that wants to change values without touching the source has to call
// clone(), which starts with the same values and metadata id but keeps later changes to itself.
TEST(SettingTest, CopiesShareButClonesDoNot) {
  Setting first = setting(meta(kSettings, "a"), {"1"});
  Setting copy = first;
  copy.appendValue("2");
  EXPECT_EQ((Strings{"1", "2"}), values(first));
  Setting clone = first.clone();
  clone.appendValue("3");
  EXPECT_EQ((Strings{"1", "2"}), values(first));
  EXPECT_EQ((Strings{"1", "2", "3"}), values(clone));
  EXPECT_EQ(first.getMeta().id(), clone.getMeta().id());
}

TEST(SettingTest, EqualityComparesIdAndValuesInOrder) {
  const auto a = meta(kSettings, "a");
  const auto b = meta(kSettings, "b");
  // Another package's metadata of the same id.
  const auto otherA = settingstest::meta(R"(<setting id="a" type="integer"/>)", "a");
  // Both sides are complete settings, so a row can vary the metadata as well as the values.
  struct Case {
    Setting left;
    Setting right;
    bool equal;
  };
  // Equality needs the same id and the same values in the same order. The rest of the metadata is
  // left out: a string "a" and an integer "a", both holding "x", are equal. The last row gives the
  // length 3 explicitly, because a plain literal would end at the NUL and make both sides "x".
  const Case cases[] = {
      {setting(a, {"a", "b"}), setting(a, {"b", "a"}), false},
      {setting(a, {"x"}), setting(otherA, {"x"}), true},
      {setting(a), setting(a), true},
      {setting(a), setting(b), false},
      {setting(a, {"x"}), setting(a, {"x", "x"}), false},
      {setting(a, {"x"}), setting(a, {"x "}), false},
      {setting(a, {std::string("x\0y", 3)}), setting(a, {"x"}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.equal, c.left == c.right) << values(c.left).size();
  }
}

// Ids are matched with their case, so "A" is not found where "a" is. The address comparison shows
// that the factory hands back the map it was given and not a copy of its entries.
TEST(SettingTest, FactoryMakesEmptySettingsOfItsMetadata) {
  const Xib::Meta::PackageInfo package = settingstest::package({{"svc", kSettings}});
  const auto all = package.rootService().settingSetMetaRecursive();
  SettingFactory factory(all);
  EXPECT_TRUE(factory.hasSetting("a"));
  EXPECT_FALSE(factory.hasSetting("A"));
  EXPECT_EQ(&*all.begin(), &*factory.getAllMeta().begin()) << "the map is shared";
  Setting s = factory.getSetting("b");
  EXPECT_EQ("b", s.getMeta().id());
  EXPECT_EQ(0u, s.size());

  // Braces are needed: with parentheses the line would declare a function. An empty map is a valid
  // factory, but getSetting then throws for every id.
  SettingFactory empty{Xib::Util::SharedMap<std::string, Xib::Controller::SettingMeta>()};
  EXPECT_FALSE(empty.hasSetting("a"));
  EXPECT_EQ("Error in application metadata: setting metadata with id 'a' cannot be found",
            metatest::messageOf([&] { empty.getSetting("a"); }));
}

TEST(SettingTest, ValidatorReadsTheSettingsValues) {
  std::vector<Xib::Controller::Validation::SettingValidationResult> results;
  // "xy" has two characters and "b" asks for three. Besides returning false, the validator appends
  // a result that names the setting and the broken limit.
  EXPECT_FALSE(Xib::Controller::Validation::SettingMetaValidator::validate(
      setting(meta(kSettings, "b"), {"xy"}), results));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ("b", results.back().getSettingID());
  EXPECT_EQ(Xib::Controller::Validation::RC_SETTING_MIN_LENGTH_MISMATCH,
            results.back().getResultCode());
}

// A counter starts with an empty value, and its copies behave like those of a setting: "10" set
// through the copy is read back from the original.
TEST(CounterTest, ValueIsSharedBetweenCopies) {
  const Xib::Meta::PackageInfo package(metatest::descriptor(
      R"(<service id="s"><resources><resource id="disk" class="disk-space"/></resources></service>)",
      "version=\"1.1\""));
  Xib::Controller::Counter counter(*package.rootService().counters().begin());
  EXPECT_EQ("", counter.getValue());
  EXPECT_EQ("disk", counter.getMeta().id());
  Xib::Controller::Counter copy = counter;
  copy.setValue("10");
  EXPECT_EQ("10", counter.getValue());
}

}  // namespace
