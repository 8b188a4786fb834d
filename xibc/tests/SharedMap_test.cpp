/*
 * Checks a map whose handles share storage and which offers two views of its content: iteration
 * sorted by key, and a list of values in insertion order. Inserting and erasing must keep both
 * views in step, even for a list fetched earlier or one that outlives the map. Lookups of missing
 * keys must raise an exception and add nothing.
 */
#include "xib/Util/SharedMap.h"

#include "xib/Util/Exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Map = Xib::Util::SharedMap<std::string, std::string>;
using ModifiableMap = Xib::Util::SharedModifiableMap<std::string, std::string>;
using List = Xib::Util::SharedList<std::string>;

std::vector<std::string> keys(const Map& map) {
  std::vector<std::string> out;
  for (auto it = map.begin(); it != map.end(); ++it) out.push_back(it->first);
  return out;
}

std::vector<std::string> items(const List& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

TEST(SharedMapTest, NewMapIsEmpty) {
  Map map;
  EXPECT_EQ(0u, map.size());
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_TRUE(map.asUnorderedList().empty());
}

TEST(SharedMapTest, KeysOrderByteWiseWhileTheListKeepsInsertionOrder) {
  ModifiableMap map;
  EXPECT_TRUE(map.insert("b", "vb").second);
  EXPECT_TRUE(map.insert(std::make_pair(std::string("a"), std::string("va"))).second);
  EXPECT_TRUE(map.insert("B", "vB").second);
  EXPECT_TRUE(map.insert("", "empty").second);
  EXPECT_TRUE(map.insert("ab", "vab").second);
  // The empty key sorts first, "B" (0x42) comes before "a" (0x61), and "a" comes before the longer
  // "ab".
  EXPECT_EQ((std::vector<std::string>{"", "B", "a", "ab", "b"}), keys(map));
  EXPECT_EQ((std::vector<std::string>{"vb", "va", "vB", "empty", "vab"}),
            items(map.asUnorderedList()));
  EXPECT_EQ(5u, map.size());
  EXPECT_EQ("empty", map[""]);
}

TEST(SharedMapTest, InsertOfAnExistingKeyChangesNothing) {
  ModifiableMap map;
  map.insert("k", "first");
  auto result = map.insert("k", "second");
  EXPECT_FALSE(result.second);
  // The returned iterator points to the entry already present, so the caller can see the value
  // that won.
  EXPECT_EQ("first", result.first->second);
  EXPECT_EQ("first", map["k"]);
  EXPECT_EQ(1u, map.size());
  EXPECT_EQ((std::vector<std::string>{"first"}), items(map.asUnorderedList()));
}

TEST(SharedMapTest, MissingKeyRaisesTheLibraryException) {
  ModifiableMap map;
  // This key is the first one not less than "abc", so a lookup that took the nearest position
  // without comparing keys would wrongly return "x".
  map.insert("abd", "x");
  try {
    (void)map["abc"];
    FAIL() << "not thrown";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ("Cannot find value for the key \"abc\"", e.what());
    EXPECT_STREQ("[Utils/SharedMap:23]", e.debug_info());
  }
  // Unlike operator[] of std::map, the failed lookup must not leave a new entry behind.
  EXPECT_EQ(1u, map.size());
}

TEST(SharedMapTest, FindAndErase) {
  ModifiableMap map;
  map.insert("a", "1");
  map.insert("b", "2");
  map.insert("c", "3");
  EXPECT_TRUE(map.find("x") == map.end());
  const Map& plain = map;
  EXPECT_TRUE(plain.find("x") == plain.end());
  ASSERT_TRUE(map.find("b") != map.end());
  map.find("b")->second = "two";
  EXPECT_EQ("two", plain["b"]);

  // Fetched before the erasures, so the later checks show that this same list follows them.
  List values = map.asUnorderedList();
  map.erase("x");
  EXPECT_EQ(3u, map.size());
  map.erase("b");
  EXPECT_EQ(2u, map.size());
  EXPECT_TRUE(map.find("b") == map.end());
  EXPECT_EQ((std::vector<std::string>{"1", "3"}), items(values));
  map.erase("");
  map.insert("b", "again");
  // A key inserted again goes to the end of the list, although "b" sorts between "a" and "c".
  EXPECT_EQ((std::vector<std::string>{"1", "3", "again"}), items(values));
}

TEST(SharedMapTest, ValueListIsLiveAndOutlivesTheMap) {
  List values;
  {
    auto map = std::make_unique<ModifiableMap>();
    map->insert("b", "vb");
    values = map->asUnorderedList();
    map->insert("a", "va");
    EXPECT_EQ(2u, values.size());
  }
  // The map is gone by now, and "va" was added after the list was fetched; both values must still
  // be there.
  EXPECT_EQ((std::vector<std::string>{"vb", "va"}), items(values));
}

TEST(SharedMapTest, ModifiableMapFromAPlainMapSharesItsStorage) {
  ModifiableMap producer;
  Map plain = producer;
  ModifiableMap changer(plain);
  changer.insert("z", "26");
  EXPECT_EQ(1u, plain.size());
  EXPECT_EQ("26", plain["z"]);
  EXPECT_EQ((std::vector<std::string>{"z"}), keys(producer));

  Map other;
  // Assignment points plain at other storage instead of overwriting the shared one, so changer
  // still has its entry.
  plain = other;
  EXPECT_TRUE(plain.empty());
  EXPECT_EQ(1u, changer.size());
  Map& self = plain;
  plain = self;
  EXPECT_TRUE(plain.empty());
}

TEST(SharedMapTest, ValuesChangeInPlaceThroughThePlainHandle) {
  ModifiableMap map;
  map.insert("k", "v");
  Map plain = map;
  // Values are writable even through the plain handle, so holding a Map does not protect them from
  // change.
  plain.begin()->second = "w";
  EXPECT_EQ("w", map["k"]);
}

}  // namespace
