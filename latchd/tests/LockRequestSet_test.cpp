/*
 * Checks the rewritings that turn requested (name, lock type) pairs into the full set to lock.
 * expandHierarchy trims names, adds parents of slash-separated names and merges repeated names
 * into one type; expandMasks adds wildcard forms and leaves existing pairs alone. When both apply,
 * the hierarchy goes first, so that added parents get their masks too. expansionBound works from
 * the original input and limits the names and bytes that the rewritings can produce.
 */
#include "latchd/LockRequestSet.h"

#include <gtest/gtest.h>

namespace latchd {

namespace {

constexpr auto CR = CONCURRENT_READ;
constexpr auto CW = CONCURRENT_WRITE;
constexpr auto PR = PROTECTED_READ;
constexpr auto EX = EXCLUSIVE;

// Both sides are sets of pairs, so one name can stand in the input with two types, and the order
// within a row does not matter.
struct Case {
  LockRequestSet input;
  LockRequestSet expected;
};

TEST(ExpandHierarchy, Table) {
  // PR or EX on a child asks for PR on each parent; CR and CW ask for none. Slashes at either end
  // are dropped, so "///" becomes the empty name, but inner ones count: "a//b" has the parents "a"
  // and "a/".
  const Case cases[] = {
      {{{"a/b/c", EX}}, {{"a", PR}, {"a/b", PR}, {"a/b/c", EX}}},
      {{{"a", EX}, {"a/b", PR}}, {{"a", EX}, {"a/b", PR}}},
      {{{"a", CR}, {"a/b", EX}}, {{"a", PR}, {"a/b", EX}}},
      {{{"a/b", CW}}, {{"a/b", CW}}},
      {{{"a/b", CR}}, {{"a/b", CR}}},
      {{{"/a/b/", PR}}, {{"a", PR}, {"a/b", PR}}},
      {{{"a//b", PR}}, {{"a", PR}, {"a/", PR}, {"a//b", PR}}},
      {{{"///", EX}}, {{"", EX}}},
      {{}, {}},
      {{{"x", PR}, {"y/z", CR}}, {{"x", PR}, {"y/z", CR}}},
  };
  for (const auto& c : cases) {
    LockRequestSet set = c.input;
    expandHierarchy(set);
    EXPECT_EQ(c.expected, set) << c.input.begin()->first;
  }
}

// A name asked for twice keeps the stronger request, whatever the set order.
TEST(ExpandHierarchy, StrongerTypeWins) {
  // "a/" is trimmed to "a", so both requests meet under one name. CW with PR becomes EX because
  // neither of them covers the other.
  const Case cases[] = {
      {{{"a", CR}, {"a/", EX}}, {{"a", EX}}},
      {{{"a", PR}, {"a/", EX}}, {{"a", EX}}},
      {{{"a", PR}, {"a", EX}}, {{"a", EX}}},
      {{{"a", CR}, {"a", CW}}, {{"a", CW}}},
      {{{"a", CW}, {"a", PR}}, {{"a", EX}}},
      // A parent already asked for with CW must also satisfy the PR its child needs.
      {{{"a", CW}, {"a/b", PR}}, {{"a", EX}, {"a/b", PR}}},
      {{{"a/b", EX}, {"/a/b", CR}}, {{"a", PR}, {"a/b", EX}}},
  };
  for (const auto& c : cases) {
    LockRequestSet set = c.input;
    expandHierarchy(set);
    EXPECT_EQ(c.expected, set) << c.input.begin()->first << " " << c.input.begin()->second;
  }
}

TEST(StrongerLockType, IsTheJoinOfTheCoveringOrder) {
  // Rows and columns follow the enum values 0 to 3: CR, CW, PR, EX. The table is symmetric, so the
  // order in which requests are merged cannot change the outcome.
  const MultiLockTypes table[4][4] = {
      {CR, CW, PR, EX},
      {CW, CW, EX, EX},
      {PR, EX, PR, EX},
      {EX, EX, EX, EX},
  };
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      EXPECT_EQ(table[a][b], strongerLockType(MultiLockTypes(a), MultiLockTypes(b))) << a << b;
}

TEST(ExpandMask, Table) {
  struct MaskCase {
    std::string name;
    MultiLockTypes type;
    // Holds only the pairs put into an empty set; the name itself is not among them.
    LockRequestSet added;
  } cases[] = {
      {"x.1", PR, {{"x.*", CR}}},
      {"x.1", EX, {{"x.*", CW}}},
      {"x.1", CW, {{"x.*", CR}}},
      {"a.1/b.5/c.7", PR, {{"a.*/b.*/c.*", CR}, {"a.1/b.*/c.*", CR}, {"a.1/b.5/c.*", CR}}},
      {"a.1/b/c.3", PR, {{"a.*/b/c.*", CR}, {"a.1/b/c.*", CR}}},
      {"a.1/b.*/c.3", EX, {{"a.*/b.*/c.*", CW}}},
      {"a./b.2", PR, {{"a.*/b.*", CR}}},
      {"a.*/b.2", PR, {}},
      {"a/b/c", EX, {}},
      {"", PR, {}},
      {"x.1.2", PR, {{"x.*", CR}}},
      {"a.1//b.2", CR, {{"a.*//b.*", CR}, {"a.1//b.*", CR}}},
      {"/a.1/", PR, {{"/a.*/", CR}}},
  };
  for (const auto& c : cases) {
    LockRequestSet set;
    expandMask(c.name, c.type, set);
    EXPECT_EQ(c.added, set) << c.name;
  }
}

TEST(ExpandMasks, AddedPairsAreNotExpandedAgainAndKeepOtherTypes) {
  LockRequestSet set{{"x.*", CW}, {"x.1", PR}};
  expandMasks(set);
  // Mask pairs of one name are not merged: the CR that x.1 brings stands beside the CW already
  // asked for.
  EXPECT_EQ((LockRequestSet{{"x.*", CR}, {"x.*", CW}, {"x.1", PR}}), set);

  LockRequestSet nested{{"a.1/b.2", EX}};
  expandMasks(nested);
  EXPECT_EQ((LockRequestSet{{"a.*/b.*", CW}, {"a.1/b.*", CW}, {"a.1/b.2", EX}}), nested);
}

TEST(ExpandBoth, HierarchyThenMasks) {
  LockRequestSet set{{"a.1/b.2", EX}};
  expandHierarchy(set);
  EXPECT_EQ((LockRequestSet{{"a.1", PR}, {"a.1/b.2", EX}}), set);
  // The parent a.1 added above is what yields "a.*" with CR. With the masks made first, that pair
  // would be missing.
  expandMasks(set);
  EXPECT_EQ(
      (LockRequestSet{{"a.*", CR}, {"a.*/b.*", CW}, {"a.1", PR}, {"a.1/b.*", CW}, {"a.1/b.2", EX}}),
      set);
}

// The bound counted without expanding covers what the rewritings make, and is reached when
// no two rewritten names coincide.
TEST(ExpansionBound, CoversTheRewritings) {
  struct BoundCase {
    LockRequestSet input;
    int32_t mode;
    // True where the bound on names must be met exactly; the bytes are checked as an upper limit
    // only.
    bool exact;
  } cases[] = {
      {{{"a/b/c", EX}}, HIERARCHY, true},
      {{{"/a/b/", PR}}, HIERARCHY, true},
      {{{"a/b", CW}}, HIERARCHY, true},
      {{{"a.1/b/c.3", PR}}, MASK, false},
      {{{"a.1/b.*/c.3", EX}}, MASK, false},
      {{{"a./b.2", PR}}, HIERARCHY | MASK, false},
      {{{"a.1/b.2", EX}, {"a.1", PR}}, HIERARCHY | MASK, false},
      {{{"x", EX}, {"y.1", CR}}, 0, true},
      {{}, HIERARCHY | MASK, true},
  };
  for (const BoundCase& c : cases) {
    LockRequestSet set = c.input;
    if (c.mode & HIERARCHY) expandHierarchy(set);
    if (c.mode & MASK) expandMasks(set);
    uint64_t bytes = 0;
    for (const auto& pair : set) bytes += pair.first.size();
    const ExpansionSize bound = expansionBound(c.input, c.mode);
    const std::string shown = c.input.empty() ? "{}" : c.input.begin()->first;
    EXPECT_LE(set.size(), bound.names) << shown;
    EXPECT_LE(bytes, bound.bytes) << shown;
    if (c.exact) {
      EXPECT_EQ(set.size(), bound.names) << shown;
    }
  }
}

// Long names are measured in one pass: a cubic expansion is seen as such without being made.
TEST(ExpansionBound, LongNamesAreMeasuredNotExpanded) {
  std::string qualified;
  for (int i = 0; i < 1000; ++i) qualified += "a.1/";
  const ExpansionSize both = expansionBound({{qualified, EX}}, HIERARCHY | MASK);
  // A prefix of k parts can have k masks, which makes about 1000 * 1001 / 2 = 500500 names. At
  // nearly 4k bytes each they come to some 1.3 billion bytes, above 2^30.
  EXPECT_GT(both.names, 400000u);
  EXPECT_GT(both.bytes, uint64_t(1) << 30);
  const ExpansionSize parents = expansionBound({{qualified, EX}}, HIERARCHY);
  // The trailing slash is dropped, leaving 1000 parts: 999 parents and the name itself.
  EXPECT_EQ(1000u, parents.names);
  const ExpansionSize huge = expansionBound({{std::string(1u << 20, '/') + "x", EX}}, HIERARCHY);
  // The 1048576 leading slashes are trimmed away, so none of them may count as a parent of "x".
  EXPECT_EQ(1u, huge.names);
}

}  // namespace

}  // namespace latchd
