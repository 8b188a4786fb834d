/*
 * Pins down the exception family under LockManagerException: the class that arrives, the message
 * prefix, and how storeGuarded turns failures from underlying libraries into members of the
 * family. The first tests throw members directly and catch them through their bases; the later
 * ones pass throwing callables to storeGuarded and compare class and text. Allocator refusals have
 * a side channel: noteStoreRefusal leaves figures for the next bad_alloc message, which uses them
 * up, and forgetStoreRefusal drops them.
 */
#include "latchd/LockManagerException.h"

#include "StoreErrors.h"
#include "deadlock_detector/DeadlockDetector.h"
#include "latchd/DeadlockException.h"
#include "latchd/NoSuchTokenException.h"
#include "latchd/UnknownClientIdException.h"

#include <boost/filesystem/exception.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <typeinfo>

namespace latchd {

namespace {

// One callable signature hides the class being thrown, so a single loop can run all rows. The
// type_info may be held by reference because typeid results live until the program ends.
struct Member {
  const char* name;
  std::function<void(const std::string&)> raise;
  const std::type_info& type;
};

// The class thrown and the class in typeid must agree within a row. A new member of the family is
// covered only once it has a row here.
const Member kMembers[] = {
    {"LockManagerException", [](const std::string& t) { throw LockManagerException(t); },
     typeid(LockManagerException)},
    {"ConfigurationException", [](const std::string& t) { throw ConfigurationException(t); },
     typeid(ConfigurationException)},
    {"ConnectionException", [](const std::string& t) { throw ConnectionException(t); },
     typeid(ConnectionException)},
    {"NoSuchTokenException", [](const std::string& t) { throw NoSuchTokenException(t); },
     typeid(NoSuchTokenException)},
    {"UnknownClientIdException", [](const std::string& t) { throw UnknownClientIdException(t); },
     typeid(UnknownClientIdException)},
    {"DeadlockException", [](const std::string& t) { throw DeadlockException(t); },
     typeid(DeadlockException)},
};

TEST(LockManagerException, EveryMemberCarriesThePrefixOnceAndIsCaughtByItsBases) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    try {
      m.raise("Not registered client 12_0000ABCD");
      FAIL() << "nothing thrown";
    } catch (const LockManagerException& e) {
      EXPECT_STREQ("[LockManagerException] Not registered client 12_0000ABCD", e.what());
      // This sees the thrown class because e is a reference to a polymorphic object; a catch by
      // value would slice it to LockManagerException.
      EXPECT_EQ(m.type, typeid(e));
    }
    // The second throw is caught as std::exception, as a caller that knows nothing of the family
    // would do, and must show the same prefixed text.
    try {
      m.raise("x");
    } catch (const std::exception& e) {
      EXPECT_STREQ("[LockManagerException] x", e.what());
    }
  }
}

TEST(LockManagerException, EmptyTextLeavesThePrefixWithItsBlank) {
  EXPECT_STREQ("[LockManagerException] ", NoSuchTokenException("").what());
}

TEST(LockManagerException, ConfigurationTextKeepsQuotedPath) {
  const ConfigurationException e("Can't create file local.lock_file : \"/tmp/lmlib.lock\"");
  EXPECT_STREQ("[LockManagerException] Can't create file local.lock_file : \"/tmp/lmlib.lock\"",
               e.what());
}

TEST(LockManagerException, CopyOfACaughtMemberKeepsClassAndText) {
  try {
    throw DeadlockException("cycle");
  } catch (const LockManagerException& e) {
    EXPECT_STREQ("[LockManagerException] cycle", e.what());
    try {
      // A bare throw passes on the original object, so the inner handler can match
      // DeadlockException. "throw e" would throw a copy of the static type, LockManagerException,
      // and miss it.
      throw;
    } catch (const DeadlockException& again) {
      // The copy must take the finished message over as it is; building it again from what() would
      // put the prefix in twice.
      const DeadlockException copied(again);
      EXPECT_STREQ("[LockManagerException] cycle", copied.what());
    }
  }
}

}  // namespace

namespace {

// What leaves the store's public operations: the failures of what it is built on, wrapped in
// the family with their text.
TEST(LockManagerException, ForeignFailuresAreWrappedWithTheirText) {
  namespace bip = boost::interprocess;
  // The text is what must follow the prefix. It is a std::string because the filesystem row
  // computes it from an identical error, as the system's wording for EACCES is not fixed here.
  struct Case {
    const char* name;
    std::function<void()> raise;
    const std::type_info& type;
    std::string text;
  } cases[] = {
      {"interprocess", [] { throw bip::interprocess_exception("no segment"); },
       typeid(SystemException), "no segment"},
      {"filesystem",
       [] {
         throw boost::filesystem::filesystem_error(
             "mkdir", boost::system::error_code(EACCES, boost::system::system_category()));
       },
       typeid(SystemException),
       boost::filesystem::filesystem_error(
           "mkdir", boost::system::error_code(EACCES, boost::system::system_category()))
           .what()},
      {"invalid argument", [] { throw std::invalid_argument("Unknown lock type 4"); },
       typeid(InvalidArgumentException), "Unknown lock type 4"},
      {"unknown edge", [] { throw DeadlockDetector::UnknownEdgeException("Error: unknown edge"); },
       typeid(InternalErrorException), "Error: unknown edge"},
      {"runtime error", [] { throw std::runtime_error("invalid uuid string"); },
       typeid(InternalErrorException), "invalid uuid string"},
      {"own member", [] { throw DeadlockException("cycle"); }, typeid(DeadlockException), "cycle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Foreign exceptions change class here. The last row already belongs to the family and must
      // come through as DeadlockException with a single prefix, not wrapped again.
      storeGuarded(c.raise);
      FAIL() << "nothing thrown";
    } catch (const LockManagerException& e) {
      EXPECT_EQ(c.type, typeid(e));
      EXPECT_EQ("[LockManagerException] " + c.text, e.what());
    }
  }
  // When nothing is thrown, the callable's result is handed back.
  EXPECT_EQ(7, storeGuarded([] { return 7; }));
}

// A refusal of the store's allocator shows the figures of that refusal once: a later refusal
// that noted none (or one whose caller made room and went on) never shows figures of an older
// one, which may be of another time or of another store.
TEST(LockManagerException, AStoreRefusalShowsItsOwnFiguresOnly) {
  // Sends one allocator failure through storeGuarded and gives the resulting message. Another
  // exception class would leave the lambda and fail the test.
  const auto said = [] {
    try {
      storeGuarded([] { throw boost::interprocess::bad_alloc(); });
    } catch (const SystemException& e) {
      return std::string(e.what());
    }
    return std::string("nothing thrown");
  };
  const std::string full = "[LockManagerException] The lock store is full";
  // The message derives the bytes in use from the first two figures, 4096 - 1024 = 3072, and shows
  // the third, 512, as the room that was wanted.
  noteStoreRefusal(4096, 1024, 512);
  // A find result of 0 means that the message starts with this text; what follows it is left open.
  EXPECT_EQ(0u, said().find(full + ": 3072 of 4096 bytes in use (no room for 512 more"));
  // In the first round the figures were already used up by the message above. In the second, new
  // ones are noted but forgotten before the failure. Both must give the message without figures.
  for (bool handled : {false, true}) {
    if (handled) {
      noteStoreRefusal(8192, 0, 16);
      forgetStoreRefusal();
    }
    const std::string text = said();
    EXPECT_EQ(0u, text.find(full + "; raise shm.startSize")) << handled << ": " << text;
  }
}

}  // namespace

}  // namespace latchd
