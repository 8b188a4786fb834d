// The sequence generator against the harness's server: first values, its own commit beside a
// caller's transaction, and distinct values under concurrent callers.
#include "ScratchRegistry.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/DBAccess/SequenceGeneratorImp.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Registry::DBAccess::RdbmsContext;
using Xib::Registry::DBAccess::SequenceGeneratorImp;
using xibtest::ScratchRegistry;

// Reads the counter straight from the table, so a test can compare what the generator returned
// with what is stored. The name is pasted into the statement as it is, so pass only names without
// a quote.
std::int64_t storedCounter(ScratchRegistry& registry, const std::string& name) {
  return registry.queryInt("SELECT counter FROM xib_settings_sequenses WHERE sequence_id = '" +
                           name + "'");
}

TEST(SequenceGeneratorTest, CountsFromOnePerNameAndStoresTheCounter) {
  ScratchRegistry registry("xibseq");
  SequenceGeneratorImp generator{RdbmsContext(registry.parameters())};
  EXPECT_EQ(1, generator.getSequence("db_name"));
  EXPECT_EQ(1, storedCounter(registry, "db_name"));
  EXPECT_EQ(2, generator.getSequence("db_name"));
  EXPECT_EQ(2, storedCounter(registry, "db_name"));
  // Names are counted apart; one that looks like SQL is only a name.
  const std::string hostile = "x' OR '1'='1";
  EXPECT_EQ(1, generator.getSequence(hostile));
  EXPECT_EQ(1, generator.getSequence("db_user"));
  // 3, not 5: the two other names asked for in between did not advance this one.
  EXPECT_EQ(3, generator.getSequence("db_name"));
  // One row each for db_name, the name with quotes and db_user.
  EXPECT_EQ(3, registry.queryInt("SELECT COUNT(*) FROM xib_settings_sequenses"));
}

TEST(SequenceGeneratorTest, NamesTheTableCannotHoldAreRefused) {
  ScratchRegistry registry("xibseq");
  SequenceGeneratorImp generator{RdbmsContext(registry.parameters())};
  EXPECT_THROW(generator.getSequence(""), Xib::Util::Exception);
  EXPECT_THROW(generator.getSequence(std::string(257, 'n')), Xib::Util::Exception);
  // 256 characters is the longest name accepted. Had the 257-character name before it been cut to
  // fit and counted, this call would return 2.
  EXPECT_EQ(1, generator.getSequence(std::string(256, 'n')));
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_settings_sequenses WHERE "
                                 "CHAR_LENGTH(sequence_id) <> 256"));
}

TEST(SequenceGeneratorTest, ExhaustedCounterRaisesAndKeepsTheRow) {
  ScratchRegistry registry("xibseq");
  // The row starts at the largest signed 32-bit value, so the next step has no number left to
  // give.
  registry.execute(
      "INSERT INTO xib_settings_sequenses (sequence_id, counter) VALUES ('full', 2147483647)");
  SequenceGeneratorImp generator{RdbmsContext(registry.parameters())};
  EXPECT_THROW(generator.getSequence("full"), Xib::Util::Exception);
  EXPECT_EQ(2147483647, storedCounter(registry, "full"));
}

TEST(SequenceGeneratorTest, CallerRollbackLeavesTheCounterAdvanced) {
  ScratchRegistry registry("xibseq");
  const RdbmsContext context(registry.parameters());
  SequenceGeneratorImp generator{context};
  {
    Xib::Controller::Transaction transaction(registry.descriptor());
    EXPECT_EQ(1, generator.getSequence("rolled"));
    EXPECT_EQ(2, generator.getSequence("rolled"));
    transaction.rollback();
  }
  // 1 and 2 were handed out inside the transaction that was rolled back. The counter still stands
  // at 2, so the next caller gets 3 and no number is given twice.
  EXPECT_EQ(2, storedCounter(registry, "rolled"));
  EXPECT_EQ(3, generator.getSequence("rolled"));
  Xib::Controller::resetTransactionContext();
}

TEST(SequenceGeneratorTest, ConcurrentCallersGetDistinctValues) {
  ScratchRegistry registry("xibseq");
  const RdbmsContext context(registry.parameters());
  constexpr int kThreads = 8;
  constexpr int kCalls = 100;
  std::mutex mutex;
  std::vector<std::int32_t> values;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The threads hold references to the locals above, so they must be joined before those go out
    // of scope. Each one has its own generator.
    threads.emplace_back([&] {
      SequenceGeneratorImp generator{context};
      for (int i = 0; i < kCalls; ++i) {
        try {
          // The call is made before the lock is taken, so callers really overlap; the mutex guards
          // only the two result lists.
          const std::int32_t value = generator.getSequence("shared");
          std::lock_guard<std::mutex> lock(mutex);
          values.push_back(value);
        } catch (const std::exception& e) {
          // An exception that left the thread function would end the whole process, so it is kept
          // as text for the main thread.
          std::lock_guard<std::mutex> lock(mutex);
          failures.push_back(e.what());
        }
      }
      Xib::Controller::resetTransactionContext();
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The message is built only when the assertion fails, so front() is not called on an empty list.
  ASSERT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
  const std::set<std::int32_t> distinct(values.begin(), values.end());
  // 800 distinct values with 1 as the smallest and 800 as the largest leave no room for a gap or a
  // repeat.
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kCalls), distinct.size());
  EXPECT_EQ(1, *distinct.begin());
  EXPECT_EQ(kThreads * kCalls, *distinct.rbegin());
  EXPECT_EQ(kThreads * kCalls, storedCounter(registry, "shared"));
}

}  // namespace
