// A store that one process keeps mapped all along, as a panel's long-lived processes do, while
// workers make their clients and are killed with SIGKILL (client_helper.cpp "children"): what
// the killed ones leave is taken back by the registrations that follow, the store never refuses
// a client for it, a store that does refuse says so in one clear text, and whatever it refuses,
// it stays the one store that every process uses.
#include "LocalTestEnv.h"
#include "ShmSegment.h"
#include "korvel/ipc/ProcessLiveness.h"
#include "korvel/testing/ForeignPidNamespace.h"
#include "latchd/ClientFactory.h"
#include "latchd/LockManagerException.h"
#include "latchd/Storage.h"

#include <boost/interprocess/exceptions.hpp>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace latchd {

namespace {

using localtest::Helper;

class KeptStoreTest : public localtest::ClientTest {
 protected:
  // The store's object, as every process opens it by its name.
  ino_t segmentInode() const {
    struct stat st = {};
    const std::string path = "/dev/shm/" + segmentName_.substr(6);
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  // A few clients made and dropped: each registration pays its share of taking back what
  // killed clients left.
  static void registrations(int count) {
    for (int i = 0; i < count; ++i) createLockManagerClient();
  }

  static long setting(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && std::atol(text) > 0 ? std::atol(text) : fallback;
  }
};

// Workers killed with their client (one in three holding a name, one in three waiting for the
// keeper's): after each round of kills and a bounded number of registrations, the store's use is
// back near its start (16 KiB; a killed client left 300 to 500 bytes), only the keeper is
// registered, and no killed worker's hold or wait is left. No worker is ever refused its client.
// LATCHD_KEPT_KILLS, LATCHD_KEPT_ROUND, LATCHD_KEPT_SIZE and LATCHD_KEPT_BOUND change the counts
// (90 kills in rounds of 30 on a 2 MiB store) for a longer run by hand (50,000 kills in rounds
// of 5,000 on 8 MiB within 64 KiB).
TEST_F(KeptStoreTest, KilledClientsAreTakenBackAndTheStoreNeverRefusesForThem) {
  const long kills = setting("LATCHD_KEPT_KILLS", 90);
  const long round = setting("LATCHD_KEPT_ROUND", 30);
  const long bound = setting("LATCHD_KEPT_BOUND", 16384);
  LockManagerConfig().set("shm.startSize", std::to_string(setting("LATCHD_KEPT_SIZE", 2097152)));
  auto keeper = createLockManagerClient();
  auto held = keeper->getLockQuery({{"kept", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, held->lock(""));
  Helper workers(dir_, segmentName_);
  // The tables at their working size first.
  ASSERT_EQ("done 0", workers.ask("children 12 kept"));
  registrations(16);
  const long start = keeper->getSizeUsedSharedMemory();
  for (long done = 0; done < kills; done += round) {
    ASSERT_EQ("done 0", workers.ask("children " + std::to_string(round) + " kept", 600000))
        << "after " << done << " kills";
    registrations(16);
    const long used = keeper->getSizeUsedSharedMemory();
    std::printf("%ld kills: %ld bytes in use (%+ld from the start)\n", done + round, used,
                used - start);
    std::fflush(stdout);
    ASSERT_LE(used, start + bound) << "after " << done + round << " kills";
    ASSERT_EQ(1u, keeper->clientsDump(true).size()) << "after " << done + round << " kills";
  }
  const auto locks = keeper->locksDump(true);
  ASSERT_EQ(1u, locks.size());
  EXPECT_TRUE(locks.at("kept").awaiting.empty());
  EXPECT_EQ(1u, locks.at("kept").owners.size());
}

// A store that refuses: clients and names of a live process fill it. The refusal of a client is
// the store's one text of a full store, naming what to raise; after more refusals and workers
// killed past them, the store is still the one object everyone opens, and the keeper's hold
// still keeps a new process out.
TEST_F(KeptStoreTest, AFullStoreSaysSoAndStaysTheOneStore) {
  LockManagerConfig().set("shm.startSize", "1048576");
  auto keeper = createLockManagerClient();
  auto held = keeper->getLockQuery({{"kept", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, held->lock(""));
  const ino_t inode = segmentInode();
  ASSERT_NE(0u, inode);
  Helper filler(dir_, segmentName_);
  const std::string full = filler.ask("fill", 600000);
  const std::string text = "[LockManagerException] The lock store is full: ";
  ASSERT_EQ(0u, full.find("full ")) << full;
  EXPECT_NE(std::string::npos, full.find(text)) << full;
  EXPECT_NE(std::string::npos, full.find("bytes in use")) << full;
  EXPECT_NE(std::string::npos, full.find("raise shm.startSize")) << full;
  // Refused here too, in this process, with the same text.
  try {
    createLockManagerClient();
    ADD_FAILURE() << "a client of a full store was made";
  } catch (const LockManagerException& e) {
    EXPECT_EQ(0u, std::string(e.what()).find(text)) << e.what();
  }
  // Workers refused and killed past the refusal, and others killed once the room is back.
  Helper workers(dir_, segmentName_);
  const std::string refused = workers.ask("children 30 kept", 600000);
  EXPECT_EQ(0u, refused.find("done 30 " + text)) << refused;
  ASSERT_EQ("ok", filler.ask("release"));
  EXPECT_EQ("done 0", workers.ask("children 30 kept", 600000));
  EXPECT_EQ(inode, segmentInode());
  Helper probe(dir_, segmentName_);
  ASSERT_NE(std::string::npos, probe.ask("client").find('_'));
  ASSERT_EQ("ok", probe.ask("query q kept:3 0"));
  EXPECT_EQ("Cannot lock", probe.ask("trylock q"));
  ASSERT_EQ(UNLOCKED, held->unlock());
  EXPECT_EQ("Locked", probe.ask("trylock q"));
}

// A child that inherited a client without the fork handlers (a clone made by the raw system
// call shares its parent's open files, the segment's included) drops it: the store its parent
// maps stays in place, and the parent's hold still keeps a new process out.
TEST_F(KeptStoreTest, AChildThatInheritedTheMappingNeverRemovesTheStore) {
  auto keeper = createLockManagerClient();
  auto held = keeper->getLockQuery({{"kept", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, held->lock(""));
  const ino_t inode = segmentInode();
  const long child = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    held.reset();
    keeper.reset();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(static_cast<pid_t>(child), &status, 0));
  EXPECT_EQ(0, status);
  EXPECT_EQ(inode, segmentInode());
  Helper probe(dir_, segmentName_);
  ASSERT_NE(std::string::npos, probe.ask("client").find('_'));
  ASSERT_EQ("ok", probe.ask("query q kept:3 0"));
  EXPECT_EQ("Cannot lock", probe.ask("trylock q"));
}

// The other way round: the parent, which opened the store, drops its client while such a child
// still maps it (their one open file holds one lock for both). The store stays in place until
// the child is gone too.
TEST_F(KeptStoreTest, TheOpenerNeverRemovesTheStoreWhileAChildSharesItsOpenFile) {
  auto keeper = createLockManagerClient();
  const ino_t inode = segmentInode();
  int go[2];
  ASSERT_EQ(0, ::pipe(go));
  const long child = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte = 0;
    ::close(go[1]);
    ::_exit(::read(go[0], &byte, 1) == 1 ? 0 : 1);
  }
  ::close(go[0]);
  keeper.reset();
  EXPECT_EQ(inode, segmentInode()) << "removed while the child maps it";
  ASSERT_EQ(1, ::write(go[1], "x", 1));
  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(static_cast<pid_t>(child), &status, 0));
  EXPECT_EQ(0, status);
}

// A client of another pid namespace (a container sharing the store) whose pid is nobody's in
// this one holds a name: the registrations' sweep, the clients' dump and a refused process
// here leave it and its hold alone for as long as it lives. Skipped where a pid namespace
// cannot be made.
TEST_F(KeptStoreTest, AClientOfAnotherPidNamespaceIsNeverTakenForEnded) {
  korvel::testing::ForeignHolder holder([] {
    // Kept until the process ends.
    static const auto client = createLockManagerClient();
    static const auto held = client->getLockQuery({{"ns", EXCLUSIVE}}, 0);
    return held->lock("") == LOCKED ? "held" : "refused";
  });
  if (holder.unavailable()) GTEST_SKIP() << "no pid namespace here";
  const pid_t free = holder.pid();
  ASSERT_EQ(std::to_string(free) + " held", holder.said());
  ASSERT_FALSE(korvel::ipc::isProcessAlive(free));
  registrations(64);
  Helper probe(dir_, segmentName_);
  ASSERT_NE(std::string::npos, probe.ask("client").find('_'));
  ASSERT_EQ("ok", probe.ask("query q ns:3 0"));
  EXPECT_EQ("Cannot lock", probe.ask("trylock q"));
  auto looker = createLockManagerClient();
  std::size_t theirs = 0;
  for (const auto& [id, token] : looker->clientsDump(true))
    if (id.rfind(std::to_string(free) + "_", 0) == 0) ++theirs;
  EXPECT_EQ(1u, theirs);
  EXPECT_EQ(0, holder.end());
}

// Every way a store with no room left refuses gives the same text: a new client, a new name,
// a wait (its wait object). The store is exhausted through its own allocator, so that any
// request for memory is refused.
TEST_F(KeptStoreTest, EveryRefusalOfAFullStoreGivesItsOneText) {
  LockManagerConfig().set("shm.startSize", "1048576");
  auto holder = createLockManagerClient();
  auto held = holder->getLockQuery({{"held", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, held->lock(""));
  auto waiter = createLockManagerClient();
  Storage storage;
  for (std::size_t block : {4096u, 256u, 16u}) {
    try {
      for (;;) storage.segment->allocate(block);
    } catch (const boost::interprocess::bad_alloc&) {
    }
  }
  const std::string text = "[LockManagerException] The lock store is full: ";
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"new clients",
       [] {
         std::vector<std::shared_ptr<LockManagerClientInterface>> clients;
         clients.reserve(10000);
         for (int i = 0; i < 10000; ++i) clients.push_back(createLockManagerClient());
       }},
      {"a new name",
       [&] {
         holder->getLockQuery({{"new", EXCLUSIVE}}, 0)->lock("");
       }},
      {"a wait",
       [&] {
         waiter->getLockQuery({{"held", EXCLUSIVE}}, 0)->lock("");
       }},
  };
  for (const auto& [what, attempt] : cases) {
    try {
      attempt();
      ADD_FAILURE() << what << ": not refused";
    } catch (const LockManagerException& e) {
      const std::string said = e.what();
      EXPECT_EQ(0u, said.find(text)) << what << ": " << said;
      EXPECT_NE(std::string::npos, said.find("bytes in use")) << what << ": " << said;
      EXPECT_NE(std::string::npos, said.find("raise shm.startSize")) << what << ": " << said;
    }
  }
}

}  // namespace

}  // namespace latchd
