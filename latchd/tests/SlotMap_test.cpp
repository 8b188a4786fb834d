// The slot tables of the authorizer and the sleepers' record (SlotMap.h): what a map gives,
// through growth and erasure, and no memory kept by a churn of entries.
#include "SlotMap.h"

#include "ShmSegment.h"
#include "StoreTestEnv.h"
#include "latchd/Storage.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace latchd {

namespace {

using Table = SlotMap<ClientKey, uint64_t>;

class SlotMapTest : public privatestore::StoreTest {
 protected:
  Table& table() {
    ShmSegment& segment = *storage().segment;
    return *segment.find_or_construct<Table>("slotmap test")(segment.get_segment_manager());
  }
  static ClientKey key(int number) { return ClientKey(std::to_string(number) + "_client"); }
};

// Random insertions and erasures against a std::map, through growth and the rehashes that
// drop erased slots: the same entries, found and walked.
TEST_F(SlotMapTest, AgreesWithAMapThroughGrowthAndErasure) {
  Table& slots = table();
  std::map<int, uint64_t> model;
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const int number = static_cast<int>(random() % 600);
    auto found = slots.find(key(number));
    ASSERT_EQ(model.count(number), found == slots.end() ? 0u : 1u) << step;
    if (found == slots.end()) {
      slots.insert(key(number), static_cast<uint64_t>(step));
      model[number] = static_cast<uint64_t>(step);
    } else {
      ASSERT_EQ(model[number], found->second);
      if (random() % 2) {
        slots.erase(found);
        model.erase(number);
      } else {
        found->second += 1;
        model[number] += 1;
      }
    }
    ASSERT_EQ(model.size(), slots.size());
  }
  std::map<int, uint64_t> walked;
  for (const auto& slot : slots) walked[std::stoi(std::string(slot.first.view()))] = slot.second;
  EXPECT_EQ(model, walked);
  slots.recount();
  EXPECT_EQ(model.size(), slots.size());
}

// Entries made and dropped one at a time keep taking the same room: erased slots are reused
// or dropped by a rehash, and a left array goes back to the segment.
TEST_F(SlotMapTest, ChurnKeepsTheSegmentFlat) {
  Table& slots = table();
  for (int i = 0; i < 8; ++i) slots.insert(key(i), 0);
  for (int round = 0; round < 2000; ++round) {
    slots.insert(key(1000 + round), 0);
    slots.erase(slots.find(key(1000 + round)));
  }
  const uint32_t settled = storage().usedBytes();
  for (int round = 0; round < 20000; ++round) {
    slots.insert(key(100000 + round), 0);
    slots.erase(slots.find(key(100000 + round)));
  }
  EXPECT_LE(storage().usedBytes(), settled + 4096);
  EXPECT_EQ(8u, slots.size());
}

// The table's own fields, as a process killed inside a change leaves them (the layout of
// SlotMap's members, checked by size).
struct TableFields {
  boost::interprocess::offset_ptr<ShmSegmentManager> manager;
  uint64_t array;
  uint64_t count;
  uint64_t erased;
  uint32_t changing;
};
static_assert(sizeof(TableFields) == sizeof(Table), "the mirror of SlotMap's fields");

// Counts left wrong by a changer that died, whatever they say, neither hang nor lose an entry:
// a change that finds the mark of an unfinished one counts again; without the mark, probes and
// growth still end (each slot looked at once, growth sized from the slots in use).
TEST_F(SlotMapTest, CountsLeftWrongByADeadChangerNeitherHangNorLose) {
  struct Case {
    const char* name;
    uint64_t count;
    uint32_t changing;
  } cases[] = {
      {"count wrapped below zero, change marked", ~uint64_t{0} - 1, 1},
      {"count too low, change marked", 0, 1},
      {"count too low, no mark", 0, 0},
      {"count wrapped below zero, no mark", ~uint64_t{0} - 1, 0},
  };
  int next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table& slots = table();
    const int first = next;
    for (int i = 0; i < 12; ++i) slots.insert(key(next++), 1);
    auto& fields = reinterpret_cast<TableFields&>(slots);
    fields.count = c.count;
    fields.changing = c.changing;
    for (int i = 0; i < 40; ++i) slots.insert(key(next++), 2);
    for (int i = first; i < next; ++i) ASSERT_NE(slots.end(), slots.find(key(i))) << i;
    slots.recount();
    EXPECT_EQ(static_cast<std::size_t>(next), slots.size());
  }
}

// A key that only names what it stands for (the container's: a hash, the record elsewhere) is
// found by its hash and a test of the slot; the array's place changes with a growth and only
// then; a disposed table is empty and gives its array back, and takes entries again.
TEST_F(SlotMapTest, FoundByHashAndTestMovedOnlyByGrowthAndDisposedWhole) {
  Table& slots = table();
  const uint32_t before = storage().usedBytes();
  std::vector<uint64_t> layouts;
  for (int i = 0; i < 100; ++i) {
    const uint64_t layout = slots.layout();
    slots.insert(key(i), static_cast<uint64_t>(i));
    if (slots.layout() != layout) layouts.push_back(slots.layout());
  }
  // 16 slots, then 32, 64, 128, 256: grown as the entries passed three quarters.
  EXPECT_EQ(5u, layouts.size());
  for (int i = 0; i < 100; ++i) {
    const ClientKey wanted = key(i);
    auto found = slots.findBy(wanted.hash(), [&](const Table::Slot& slot) {
      return slot.second == static_cast<uint64_t>(i);
    });
    ASSERT_NE(slots.end(), found) << i;
    EXPECT_EQ(wanted.view(), found->first.view());
  }
  EXPECT_EQ(slots.end(), slots.findBy(key(1).hash(), [](const Table::Slot&) { return false; }));
  slots.dispose();
  EXPECT_EQ(0u, slots.size());
  EXPECT_EQ(slots.begin(), slots.end());
  EXPECT_EQ(slots.end(), slots.find(key(1)));
  EXPECT_EQ(before, storage().usedBytes());
  slots.insert(key(1), 1);
  EXPECT_EQ(1u, slots.find(key(1))->second);
  EXPECT_EQ(1u, slots.size());
}

// Keys: a client id of up to 55 bytes; a longer one is refused.
TEST(ClientKeyTest, LengthsAndEquality) {
  EXPECT_EQ("12_ab", ClientKey("12_ab").view());
  EXPECT_EQ(55u, ClientKey(std::string(55, 'x')).view().size());
  EXPECT_THROW(ClientKey(std::string(56, 'x')), std::length_error);
  EXPECT_EQ(ClientKey("a").hash(), ClientKey("a").hash());
  EXPECT_NE(ClientKey("a").hash(), ClientKey("b").hash());
}

// The keyed hash is SipHash-2-4: the reference vectors of its authors (key 00..0f, messages
// 00, 00 01, ... of each length).
TEST(KeyedHashTest, ReferenceVectors) {
  const HashKey key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
  std::string message;
  const std::map<std::size_t, uint64_t> expected{
      {0, 0x726fdb47dd0e0e31ull}, {1, 0x74f839c593dc67fdull},  {7, 0xab0200f58b01d137ull},
      {8, 0x93f5f5799a932462ull}, {15, 0xa129ca6149be45e5ull}, {63, 0x958a324ceb064572ull}};
  for (std::size_t length = 0; length < 64; ++length) {
    auto it = expected.find(length);
    if (it != expected.end()) {
      EXPECT_EQ(it->second, keyedHash(key, message)) << length;
    }
    message.push_back(static_cast<char>(length));
  }
  EXPECT_NE(keyedHash(key, "a"), keyedHash(HashKey{key.k0, key.k1 ^ 1}, "a"));
}

}  // namespace

}  // namespace latchd
