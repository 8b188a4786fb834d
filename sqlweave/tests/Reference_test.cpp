/*
 * Checks intrusive reference counting with bodies whose destructor raises a counter kept outside
 * them, so a deletion can still be observed once the body is gone. While a body lives, its own
 * count shows how many handles share it. The cases go from plain sharing through empty handles and
 * assignment to release on several threads.
 */
#include "rdbms/Reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using rdbms::CountedRef;
using rdbms::Reference;

// Counts its deletions; may hold a handle of another body.
class CountingBody : public Reference {
 public:
  explicit CountingBody(std::atomic<int>& deleted) : deleted_(deleted) {}
  ~CountingBody() override { deleted_.fetch_add(1); }

  CountedRef<CountingBody> child;

 private:
  // Refers to the test's counter, which must therefore be declared before the handles.
  std::atomic<int>& deleted_;
};

using Handle = CountedRef<CountingBody>;

TEST(CountedRefTest, BodyStartsUnsharedAndGoesWithItsLastHandle) {
  std::atomic<int> deleted{0};
  auto* body = new CountingBody(deleted);
  EXPECT_EQ(0, body->refCount());
  {
    Handle first(*body);
    EXPECT_EQ(1, body->refCount());
    {
      Handle second = first;
      // Built from the raw pointer, yet it joins the existing count, because the count lives in
      // the body.
      Handle third(body);
      EXPECT_EQ(3, body->refCount());
    }
    EXPECT_EQ(1, body->refCount());
    EXPECT_EQ(0, deleted.load());
  }
  EXPECT_EQ(1, deleted.load());
}

TEST(CountedRefTest, EmptyHandleTouchesNoCount) {
  std::atomic<int> deleted{0};
  Handle empty(static_cast<CountingBody*>(nullptr));
  Handle copy = empty;
  EXPECT_EQ(nullptr, copy.get());
  Handle holder(new CountingBody(deleted));
  holder = empty;  // releases the body it held
  EXPECT_EQ(1, deleted.load());
  EXPECT_EQ(nullptr, holder.get());
}

TEST(CountedRefTest, AssignmentBetweenSharesOfOneBodyKeepsTheCount) {
  std::atomic<int> deleted{0};
  Handle a(new CountingBody(deleted));
  Handle b = a;
  Handle& self = a;
  a = self;
  a = b;
  EXPECT_EQ(2, a->refCount());
  // The move hands over a's share while b drops its old one on the same body, so the count goes
  // from 2 to 1.
  b = std::move(a);
  EXPECT_EQ(1, b->refCount());
  EXPECT_EQ(0, deleted.load());
}

TEST(CountedRefTest, AssignmentTakesTheNewBodyBeforeReleasingTheOld) {
  std::atomic<int> deleted{0};
  Handle outer(new CountingBody(deleted));
  // The child is reachable only through the body that the assignment drops.
  outer->child = Handle(new CountingBody(deleted));
  // The child's count must rise before the old body is released. In the other order, deleting the
  // old body would delete the child as well, and outer would point at freed memory.
  outer = outer->child;
  EXPECT_EQ(1, deleted.load());
  ASSERT_NE(nullptr, outer.get());
  EXPECT_EQ(1, outer->refCount());
  outer = Handle();
  EXPECT_EQ(2, deleted.load());
}

TEST(CountedRefTest, CopiesDroppedOnSeveralThreadsDeleteTheBodyOnce) {
  constexpr int kRounds = 200;
  constexpr int kThreads = 4;
  constexpr int kCopies = 500;
  std::atomic<int> deleted{0};
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    {
      Handle shared(new CountingBody(deleted));
      for (int t = 0; t < kThreads; ++t) {
        // The capture copies the handle on the creating thread, so each thread owns a share before
        // shared goes out of scope.
        threads.emplace_back([copy = shared]() mutable {
          for (int i = 0; i < kCopies; ++i) {
            Handle again = copy;
            Handle other;
            other = again;
          }
        });
      }
    }  // the creating thread lets go while the others still copy
    for (auto& thread : threads) thread.join();
    // Each round must add exactly one: a lost release would leave the counter behind, a double one
    // would push it ahead.
    ASSERT_EQ(round + 1, deleted.load());
  }
}

}  // namespace
