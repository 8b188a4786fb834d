// Registry value types: properties and property sets, registry settings, the hosting exception.
#include "xib/Hosting/Exception.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/Setting.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::Setting;

// Reads by index up to size(), since getValue raises for an index at or past it.
std::vector<std::string> valuesOf(const Property& p) {
  std::vector<std::string> values;
  for (unsigned i = 0; i < p.size(); ++i) values.push_back(p.getValue(i));
  return values;
}

// Names are not trimmed: a single blank is accepted and comes back unchanged.
TEST(Property, EmptyNameIsRefusedAndABlankIsAName) {
  try {
    Property p("");
    FAIL() << "no exception";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ("Property name could not be empty", e.what());
  }
  EXPECT_EQ(" ", Property(" ").getName());
}

TEST(Property, ValueOperations) {
  Property p("p");
  EXPECT_EQ(0u, p.size());
  EXPECT_EQ("", p.getUUID());
  EXPECT_THROW(p.getValue(0), Xib::Util::Exception);
  // The mutators return the property, so calls can be chained. The UUID is stored as given,
  // without a check of its format.
  p.setUUID("not a uuid").appendValue("one").appendValue("two").appendValue("three");
  // Removing index 1 moves "three" down from index 2 to 1.
  p.deleteValue(1);
  EXPECT_EQ((std::vector<std::string>{"one", "three"}), valuesOf(p));
  try {
    // With two values the valid indexes are 0 and 1. Index 2 is refused rather than used to grow
    // the list, and the values stay as they were.
    p.setValue(2, "x");
    FAIL() << "no exception";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ("invalid vector<T> subscript", e.what());
  }
  EXPECT_EQ((std::vector<std::string>{"one", "three"}), valuesOf(p));
  EXPECT_THROW(p.deleteValue(2), Xib::Util::Exception);
  p.setValue(1, "3");
  EXPECT_EQ((std::vector<std::string>{"one", "3"}), valuesOf(p));
  // Without an index, setValue replaces the whole list by one value.
  p.setValue("four");
  EXPECT_EQ((std::vector<std::string>{"four"}), valuesOf(p));
  // Resetting touches just the values; the UUID survives.
  p.resetValues();
  EXPECT_EQ(0u, p.size());
  EXPECT_EQ("not a uuid", p.getUUID());
}

TEST(Property, CopiesShareAndClonesDoNot) {
  Property p("p");
  // A copy is a second handle to the same data, so a change through either one shows in both.
  // clone() is the way to get independent data.
  Property copy = p;
  copy.appendValue("shared").setUUID("u");
  EXPECT_EQ((std::vector<std::string>{"shared"}), valuesOf(p));
  EXPECT_EQ("u", p.getUUID());
  Property clone = p.clone();
  clone.appendValue("own").setUUID("v");
  EXPECT_EQ(1u, p.size());
  EXPECT_EQ("u", p.getUUID());
  // An empty handle may be copied, assigned to and destroyed; anything else raises.
  Property empty;
  Property emptyCopy = empty;
  EXPECT_THROW(emptyCopy.getName(), Xib::Util::Exception);
  EXPECT_THROW(empty.setValue("x"), Xib::Util::Exception);
  EXPECT_THROW(empty.clone(), Xib::Util::Exception);
  emptyCopy = p;
  EXPECT_EQ("p", emptyCopy.getName());
}

TEST(PropertySet, OneMemberPerNameInByteOrder) {
  PropertySet set;
  EXPECT_TRUE(set.insert(Property("beta").appendValue("first")).second);
  // A second property with the same name is turned away and the first one stays, values included.
  EXPECT_FALSE(set.insert(Property("beta").appendValue("second")).second);
  set.insert(Property("alpha"));
  set.insert(Property("Beta"));
  set.insert(Property("\xc3\xa9"));  // bytes above 0x7f sort last
  std::vector<std::string> names;
  for (const Property& p : set) names.push_back(p.getName());
  // Names are compared as unsigned bytes: 'B' (0x42) comes before 'a' (0x61), and 0xC3 after both.
  // A signed comparison would put the last name first.
  EXPECT_EQ((std::vector<std::string>{"Beta", "alpha", "beta", "\xc3\xa9"}), names);
  ASSERT_NE(nullptr, set.get("beta"));
  EXPECT_EQ("first", set.get("beta")->getValue(0));
  EXPECT_EQ("Beta", set.get("Beta")->getName());
  EXPECT_EQ(nullptr, set.get("gamma"));
  // A prefix of a stored name is not a match.
  EXPECT_EQ(nullptr, set.get("bet"));
}

TEST(PropertySet, CopiesHaveTheirOwnMembershipButShareMembers) {
  PropertySet source;
  source.insert(Property("a").appendValue("1"));
  PropertySet copy = source;
  copy.insert(Property("b"));
  // begin() is "a", the member taken over from the source. Erasing it, like inserting "b", changes
  // the copy's membership and not the source's.
  copy.erase(copy.begin());
  EXPECT_EQ(1u, source.size());
  PropertySet again = source;
  // The members themselves are shared handles, so a new value set through one set is visible in
  // the other.
  again.get("a")->setValue("changed");
  EXPECT_EQ("changed", source.get("a")->getValue(0));
  again = again;  // self-assignment keeps the content
  EXPECT_EQ(1u, again.size());
}

TEST(RegistrySetting, NamingValuesAndOrder) {
  try {
    Setting s("");
    FAIL() << "no exception";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ("Setting name could not be empty", e.what());
  }
  Setting s("s");
  // Settings follow the rules of properties: copies share their values and clones have their own.
  Setting copy = s;
  copy.appendValue("a").appendValue("b");
  EXPECT_EQ(2u, s.size());
  EXPECT_THROW(s.getValue(2), Xib::Util::Exception);
  Setting clone = s.clone();
  clone.appendValue("c");
  EXPECT_EQ(2u, s.size());
  EXPECT_EQ("b", clone.getValue(1));

  // A plain std::set works through the setting's own ordering, which goes by name alone: a
  // different value does not make a second "x", and 'X' (0x58) sorts before 'x' (0x78).
  std::set<Setting> set;
  EXPECT_TRUE(set.insert(Setting("x").appendValue("first")).second);
  EXPECT_FALSE(set.insert(Setting("x").appendValue("second")).second);
  set.insert(Setting("X"));
  EXPECT_EQ("X", set.begin()->getName());
  EXPECT_EQ("first", set.rbegin()->getValue(0));
}

TEST(HostingException, CodesMessagesAndCopies) {
  const Xib::Hosting::Exception onlyCode(7);
  EXPECT_EQ(7, onlyCode.getErrorCode());
  EXPECT_EQ("", onlyCode.getErrorMessage());
  EXPECT_EQ("", onlyCode.getRepairMessage());
  Xib::Hosting::Exception full(-1, "failed", "try again");
  Xib::Hosting::Exception copy(full);
  // Assignment has to overwrite the texts with the empty ones too, and must leave the exception it
  // was first copied from untouched.
  copy = onlyCode;
  EXPECT_EQ("failed", full.getErrorMessage());
  EXPECT_EQ(7, copy.getErrorCode());
  EXPECT_EQ("", copy.getRepairMessage());
  // Self-assignment must keep the code and both messages.
  Xib::Hosting::Exception& self = full;
  full = self;
  EXPECT_EQ(-1, full.getErrorCode());
  EXPECT_EQ("try again", full.getRepairMessage());
  // Thrown by the panel's code and passed through unchanged.
  try {
    throw Xib::Hosting::Exception(3, "m", "r");
  } catch (const Xib::Hosting::Exception& e) {
    EXPECT_EQ("r", e.getRepairMessage());
  }
}

}  // namespace
