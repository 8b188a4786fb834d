#include "latchd/LockManagerException.h"

#include "latchd/DeadlockException.h"
#include "latchd/NoSuchTokenException.h"
#include "latchd/UnknownClientIdException.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <typeinfo>

namespace {

struct Member {
  const char* name;
  std::function<void(const std::string&)> raise;
  const std::type_info& type;
};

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
      EXPECT_EQ(m.type, typeid(e));
    }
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
      throw;
    } catch (const DeadlockException& again) {
      const DeadlockException copied(again);
      EXPECT_STREQ("[LockManagerException] cycle", copied.what());
    }
  }
}

}  // namespace
