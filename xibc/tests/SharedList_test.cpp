/*
 * Checks that list objects act as handles to one common storage: copying or assigning a handle
 * shares the elements instead of duplicating them. Changes made through a modifiable handle must
 * show in the others, plain ones included. The storage must live until its last handle lets go,
 * which is observed by counting live elements.
 */
#include "xib/Util/SharedList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Xib::Util::SharedList;
using Xib::Util::SharedModifiableList;

std::vector<std::string> items(const SharedList<std::string>& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

// Counts live copies, so tests can see when storage destroys its elements.
struct Tracked {
  // The parameter shares the member's name, so this-> is needed to reach the member after the
  // parameter has been moved from.
  explicit Tracked(std::shared_ptr<int> counter) : counter(std::move(counter)) { ++*this->counter; }
  Tracked(const Tracked& other) : counter(other.counter) { ++*counter; }
  ~Tracked() { --*counter; }
  std::shared_ptr<int> counter;
};

TEST(SharedListTest, NewListIsEmpty) {
  SharedList<std::string> list;
  EXPECT_EQ(0u, list.size());
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.begin() == list.end());
}

TEST(SharedListTest, CopiesShareOneStorage) {
  SharedModifiableList<std::string> a;
  a.push_back("one");
  SharedModifiableList<std::string> b(a);
  SharedList<std::string> plain = a;
  a.push_back("two");
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), items(b));
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), items(plain));

  b.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(plain.empty());
  a.push_back("three");
  EXPECT_EQ(1u, b.size());
}

TEST(SharedListTest, ElementsChangeInPlaceThroughModifiableIterators) {
  SharedModifiableList<std::string> list;
  list.push_back("a");
  list.push_back("b");
  for (auto it = list.begin(); it != list.end(); ++it) *it += "!";
  const SharedModifiableList<std::string>& constList = list;
  EXPECT_EQ("a!", *constList.begin());
  EXPECT_EQ((std::vector<std::string>{"a!", "b!"}), items(list));
}

TEST(SharedListTest, CopySurvivesTheOriginal) {
  auto first = std::make_unique<SharedModifiableList<std::string>>();
  first->push_back("kept");
  SharedList<std::string> copy = *first;
  // Dropping the first handle must leave the elements alone, because the copy still refers to
  // them.
  first.reset();
  EXPECT_EQ((std::vector<std::string>{"kept"}), items(copy));
}

TEST(SharedListTest, AssignmentReleasesTheOldStorageAndSelfAssignmentKeepsIt) {
  auto counter = std::make_shared<int>(0);
  SharedModifiableList<Tracked> x;
  x.push_back(Tracked(counter));
  x.push_back(Tracked(counter));
  // Each push copies a temporary that dies at the end of its statement, so only the two stored
  // elements are still counted.
  EXPECT_EQ(2, *counter);

  SharedModifiableList<Tracked>& self = x;
  x = self;
  // Releasing before acquiring would destroy the only storage here and bring the count to 0.
  EXPECT_EQ(2, *counter);
  EXPECT_EQ(2u, x.size());

  SharedModifiableList<Tracked> y;
  x = y;  // x held the last reference to its storage
  EXPECT_EQ(0, *counter);
  y.push_back(Tracked(counter));
  // The element was pushed through y, so seeing it in x proves that the assignment shared y's
  // storage.
  EXPECT_EQ(1u, x.size());
}

TEST(SharedListTest, PointerElements) {
  SharedModifiableList<_xmlNode*> nodes;
  nodes.push_back(nullptr);
  EXPECT_EQ(1u, nodes.size());
  EXPECT_EQ(nullptr, *nodes.begin());
}

}  // namespace
