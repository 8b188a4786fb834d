// The executor client: identity, tokens, unlock-all, release and request expansion.
#include "SyncExecutorClient.h"

#include "LocalTestEnv.h"
#include "ShmSegment.h"
#include "authorizer/Authorizer.h"
#include "korvel/ipc/ProcessLiveness.h"
#include "latchd/ClientFactory.h"
#include "latchd/NoSuchTokenException.h"
#include "latchd/Storage.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

namespace latchd {

namespace {

using localtest::Helper;

class ExecutorClientTest : public localtest::ClientTest {
 protected:
  static std::string idOf(const std::shared_ptr<LockManagerClientInterface>& client) {
    return static_cast<SyncExecutorClient&>(*client).id();
  }
  static bool holds(const std::shared_ptr<LockManagerClientInterface>& client,
                    const std::string& resource, const std::string& token) {
    const auto dump = client->locksDump(true);
    auto it = dump.find(resource);
    return it != dump.end() && it->second.owners.count(token) != 0;
  }
};

TEST_F(ExecutorClientTest, IdAndTokenHaveTheirFormsAndTheClientIsRegistered) {
  auto client = createLockManagerClient();
  const std::string id = idOf(client);
  const std::string prefix = std::to_string(getpid()) + "_";
  ASSERT_EQ(prefix.size() + 16, id.size()) << id;
  EXPECT_EQ(prefix, id.substr(0, prefix.size()));
  for (char c : id.substr(prefix.size())) EXPECT_TRUE(std::isxdigit(c) && !std::islower(c)) << id;
  const std::string token = client->getToken();
  ASSERT_EQ(36u, token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ('-', token[i]) << token;
    } else {
      EXPECT_TRUE(std::isxdigit(token[i]) && !std::isupper(token[i])) << token;
    }
  }
  EXPECT_EQ(client->getToken(), client->clientsDump(true).at(id));
  auto second = createLockManagerClient();
  EXPECT_NE(id, idOf(second));
  EXPECT_NE(client->getToken(), second->getToken());
}

// A process that ended without releasing its clients leaves them registered, their ids made of
// its pid. A new process that has that pid now makes the same ids: its client must be a new
// registration, neither holding the ended process's token and locks nor judged ended itself
// (under the old start time) and robbed of what it takes.
TEST_F(ExecutorClientTest, AClientOfAProcessWithAnEndedProcesssPidIsANewRegistration) {
  const uint64_t start = korvel::ipc::ownProcessStartTime();
  if (start < 2) GTEST_SKIP() << "this process's start time cannot be read";
  auto first = createLockManagerClient();
  const std::string prefix = std::to_string(::getpid()) + "_";
  const uint64_t serial = std::stoull(idOf(first).substr(prefix.size()), nullptr, 16);
  // The ended process's client: the id this process's next-but-one client makes, registered
  // under an earlier start, holding a lock through its token (taken by a client of this
  // process that shares the token and is gone again).
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016" PRIX64, serial + 2);
  const std::string endedId = prefix + digits;
  Storage storage;
  auto& record = Authorizer::sharedRecord(*storage.segment);
  Authorizer authorizer(&record);
  std::string endedToken;
  {
    auto lender = createLockManagerClient();
    endedToken = lender->getToken();
    ASSERT_EQ(LOCKED, lender->getLockQuery({{"ended/held", EXCLUSIVE}}, 0)->lock(""));
    authorizer.registerClient(endedId);
    bool dropped = false;
    authorizer.setToken(endedId, endedToken, dropped);
    record.clientTokens.find(ClientKey(endedId))->second.startTime = start - 1;
  }
  ASSERT_TRUE(holds(first, "ended/held", endedToken));

  auto next = createLockManagerClient();
  EXPECT_NE(endedId, idOf(next));
  EXPECT_NE(endedToken, next->getToken());
  // The ended registration, until a sweep of ended clients takes it and its lock back, stays
  // as it was.
  const auto clients = next->clientsDump(true);
  const auto ended = clients.find(endedId);
  if (ended != clients.end()) {
    EXPECT_EQ(endedToken, ended->second);
  }
  EXPECT_FALSE(holds(next, "ended/held", next->getToken()));
  // What it takes stays its own when a waiter looks at its holders.
  auto held = next->getLockQuery({{"mine", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, held->lock(""));
  EXPECT_TRUE(authorizer.checkToken(next->getToken()));
  EXPECT_FALSE(authorizer.checkToken(endedToken));
  EXPECT_EQ(UNLOCKED, held->unlock());
}

TEST_F(ExecutorClientTest, ReleasingTheLastHolderOfATokenFreesItsLocksAndWakesWaiters) {
  auto first = createLockManagerClient();
  auto second = createLockManagerClient();
  second->setToken(first->getToken());
  const std::string token = first->getToken();
  ASSERT_EQ(LOCKED, first->getLockQuery({{"r", EXCLUSIVE}}, 0)->lock(""));
  Helper waiter(dir_, segmentName_);
  ASSERT_NE("<timeout>", waiter.ask("client"));
  ASSERT_EQ("ok", waiter.ask("query q r:3 0"));
  ASSERT_TRUE(waiter.writeLine("lock q"));
  ASSERT_EQ("waiting", waiter.readLine());
  first.reset();
  EXPECT_TRUE(holds(second, "r", token));
  EXPECT_EQ("<timeout>", waiter.readLine(200));
  second.reset();
  EXPECT_EQ(0u, std::string("Locked").compare(0, 6, waiter.readLine(900), 0, 6));
}

TEST_F(ExecutorClientTest, SharedTokenLocksGoWithUnlockAllOfEitherClient) {
  auto a = createLockManagerClient();
  auto b = createLockManagerClient();
  ASSERT_EQ(LOCKED, b->getLockQuery({{"old", EXCLUSIVE}}, 0)->lock(""));
  const std::string bOld = b->getToken();
  // Upper case is accepted and stored in the canonical lower-case form.
  std::string upper = a->getToken();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  b->setToken(upper);
  EXPECT_EQ(a->getToken(), b->getToken());
  // b's old token had no other holder: its lock went with the change.
  EXPECT_FALSE(holds(a, "old", bOld));
  ASSERT_EQ(LOCKED, a->getLockQuery({{"x", EXCLUSIVE}}, 0)->lock(""));
  ASSERT_EQ(LOCKED, b->getLockQuery({{"y", EXCLUSIVE}}, 0)->lock(""));
  b->unlockAll();
  EXPECT_TRUE(a->locksDump(true).count("x") == 0 || !holds(a, "x", a->getToken()));
  EXPECT_FALSE(holds(a, "y", a->getToken()));
}

TEST_F(ExecutorClientTest, ForkedChildDroppingItsCopyLeavesTheClientAndItsLocks) {
  Helper parent(dir_, segmentName_);
  ASSERT_EQ("ok", parent.ask("set local.memory_clear 1"));
  ASSERT_EQ("ok", parent.ask("set local.lock_file " + dir_ + "/mc.lock"));
  ASSERT_NE("<timeout>", parent.ask("client"));
  ASSERT_EQ("ok", parent.ask("query q kept:3 0"));
  ASSERT_TRUE(parent.writeLine("lock q"));
  ASSERT_EQ("waiting", parent.readLine());
  ASSERT_EQ(0u, parent.readLine().find("Locked"));
  EXPECT_EQ("registered", parent.ask("forkrelease"));
  auto mine = createLockManagerClient();
  EXPECT_EQ(CANNOT_LOCK, mine->getLockQuery({{"kept", EXCLUSIVE}}, 0)->tryLock(""));
  // The parent's shared hold on the memory-clear file survived the child.
  korvel::ipc::FileLock probe((dir_ + "/mc.lock").c_str());
  EXPECT_FALSE(probe.try_lock());
}

// What a forked child answers, one line per step, through a pipe; "<timeout>" when it has not
// ended within the bound.
std::string childReport(int fd, pid_t child) {
  std::string report;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd probe{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || ::poll(&probe, 1, static_cast<int>(left)) <= 0) {
      ::kill(child, SIGKILL);
      report += "<timeout>";
      break;
    }
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    report.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  int status = 0;
  ::waitpid(child, &status, 0);
  return report;
}

// A forked child (a daemon's double fork, say) cannot act through the client its parent made,
// whether the parent still holds it or has released it: every operation that takes or gives
// back locks or changes the token, of the client and of its queries made before the fork, is
// refused with an exception that says to make a client in the child, and takes nothing. A
// client the child makes works; reading through the inherited one does too.
TEST_F(ExecutorClientTest, ForkedChildIsRefusedTheInheritedClientAndMakesItsOwn) {
  for (const bool parentReleases : {false, true}) {
    SCOPED_TRACE(parentReleases ? "parent released its client" : "parent keeps its client");
    auto parent = createLockManagerClient();
    auto held = parent->getLockQuery({{"fork/held", EXCLUSIVE}}, 0);
    ASSERT_EQ(LOCKED, held->lock(""));
    auto made = parent->getLockQuery({{"fork/child", EXCLUSIVE}}, 0);
    const std::string parentToken = parent->getToken();
    int go[2], out[2];
    ASSERT_EQ(0, ::pipe(go));
    ASSERT_EQ(0, ::pipe(out));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(go[1]);
      ::close(out[0]);
      char byte;
      if (::read(go[0], &byte, 1) != 1) ::_exit(3);
      std::string report;
      const std::pair<const char*, std::function<void()>> steps[] = {
          {"getLockQuery",
           [&] {
             parent->getLockQuery({{"fork/child", EXCLUSIVE}}, 0);
           }},
          {"lock", [&] { made->lock(""); }},
          {"tryLock", [&] { made->tryLock(""); }},
          {"unlock", [&] { held->unlock(); }},
          {"unlockAll", [&] { parent->unlockAll(); }},
          {"setToken", [&] { parent->setToken(parentToken); }},
          {"createToken", [&] { parent->createToken(); }},
      };
      for (const auto& [what, step] : steps) {
        try {
          step();
          report += std::string(what) + " went through\n";
        } catch (const LockManagerException& e) {
          if (std::string(e.what()).find("new client") == std::string::npos)
            report += std::string(what) + ": unclear refusal: " + e.what() + "\n";
        } catch (const std::exception& e) {
          report += std::string(what) + ": " + e.what() + "\n";
        }
      }
      try {
        // Reading goes on: the token as it was, the registry and the locks.
        parent->clientsDump(true);
        parent->locksDump(true);
        if (parent->getToken() != parentToken) report += "the inherited client's token changed\n";
        auto own = createLockManagerClient();
        if (own->getLockQuery({{"fork/own", EXCLUSIVE}}, 0)->lock("") != LOCKED)
          report += "own client did not lock\n";
        own.reset();
      } catch (const std::exception& e) {
        report += std::string("own client: ") + e.what() + "\n";
      }
      if (::write(out[1], report.data(), report.size()) < 0) ::_exit(4);
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(out[1]);
    if (parentReleases) {
      held.reset();
      made.reset();
      parent.reset();
    }
    ASSERT_EQ(1, ::write(go[1], "g", 1));
    ::close(go[1]);
    EXPECT_EQ("", childReport(out[0], child));
    // The child took nothing; the parent's lock is as it left it.
    auto check = createLockManagerClient();
    EXPECT_EQ(LOCKED, check->getLockQuery({{"fork/child", EXCLUSIVE}}, 0)->tryLock(""));
    EXPECT_EQ(LOCKED, check->getLockQuery({{"fork/own", EXCLUSIVE}}, 0)->tryLock(""));
    EXPECT_EQ(parentReleases ? LOCKED : CANNOT_LOCK,
              check->getLockQuery({{"fork/held", EXCLUSIVE}}, 0)->tryLock(""));
    if (parent) {
      EXPECT_EQ(parentToken, parent->getToken());
    }
  }
}

TEST_F(ExecutorClientTest, OwnTokenChangesNothingAndBadTextsAreRefused) {
  auto a = createLockManagerClient();
  auto query = a->getLockQuery({{"k", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, query->lock(""));
  const std::string token = a->getToken();
  a->setToken(token);
  EXPECT_TRUE(holds(a, "k", token));
  EXPECT_THROW(a->setToken("not a token"), NoSuchTokenException);
  EXPECT_EQ(token, a->getToken());
}

TEST_F(ExecutorClientTest, CreateTokenMovesTheClientAndItsQueries) {
  auto a = createLockManagerClient();
  auto query = a->getLockQuery({{"k", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, query->lock(""));
  const std::string first = a->getToken();
  const std::string second = a->createToken();
  EXPECT_NE(first, second);
  EXPECT_EQ(second, a->getToken());
  EXPECT_FALSE(holds(a, "k", first));
  // The query made before acts under the new token.
  ASSERT_EQ(LOCKED, query->lock(""));
  EXPECT_TRUE(holds(a, "k", second));
  EXPECT_NE(second, a->createToken());
}

TEST_F(ExecutorClientTest, RequestsAreExpandedByTheModeBits) {
  using R = LockManagerClientInterface::Requests;
  EXPECT_EQ((LockRequestSet{{"/a/", EXCLUSIVE}}),
            SyncExecutorClient::expandRequests(R{{"/a/", EXCLUSIVE}}, 0));
  EXPECT_EQ(
      (LockRequestSet{{"a", PROTECTED_READ}, {"a/b", EXCLUSIVE}}),
      SyncExecutorClient::expandRequests(R{{"a", CONCURRENT_READ}, {"a/b", EXCLUSIVE}}, HIERARCHY));
  EXPECT_EQ(
      (LockRequestSet{
          {"site", PROTECTED_READ}, {"site/db.main", EXCLUSIVE}, {"site/db.*", CONCURRENT_WRITE}}),
      SyncExecutorClient::expandRequests(R{{"/site/db.main/", EXCLUSIVE}}, HIERARCHY | MASK));
  EXPECT_EQ((LockRequestSet{{"a.*/b.y", EXCLUSIVE}}),
            SyncExecutorClient::expandRequests(R{{"a.*/b.y", EXCLUSIVE}}, MASK));
  EXPECT_TRUE(SyncExecutorClient::expandRequests(R{}, HIERARCHY | MASK).empty());
}

// Names the store cannot hold and rewritings that would outgrow any store are refused before
// anything is made of them, at once.
TEST_F(ExecutorClientTest, OversizedRequestsAreRefusedBeforeExpansion) {
  using R = LockManagerClientInterface::Requests;
  std::string qualified;
  for (int i = 0; i < 1000; ++i) qualified += "a.1/";
  std::string slashes;
  for (int i = 0; i < 512 * 1024; ++i) slashes += "n/";
  R many;
  for (int i = 0; i < 100001; ++i) many[std::to_string(i)] = EXCLUSIVE;
  struct Refused {
    const char* what;
    R requests;
    int32_t mode;
  } cases[] = {
      {"1 MB name", R{{slashes, EXCLUSIVE}}, HIERARCHY},
      {"1 MB name, no rewriting", R{{std::string(1 << 20, 'n'), EXCLUSIVE}}, 0},
      {"component too long", R{{std::string(300, 'c'), EXCLUSIVE}}, 0},
      {"4 KB qualified name", R{{qualified, EXCLUSIVE}}, HIERARCHY | MASK},
      {"too many names", many, 0},
  };
  for (const Refused& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(SyncExecutorClient::expandRequests(c.requests, c.mode), LockManagerException)
        << c.what;
    // Milliseconds when refused up front; work that grows with the square of a megabyte would
    // not end in the bound, which leaves room for load.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
  }
  // A long name that fits gets its parents.
  EXPECT_EQ(1000u, SyncExecutorClient::expandRequests(R{{qualified, EXCLUSIVE}}, HIERARCHY).size());
}

// A name holding a NUL byte is refused in every mode, whatever its rewriting would make of it,
// before a query exists: nothing is locked, the other names of the request included.
TEST_F(ExecutorClientTest, NamesHoldingANulByteAreRefusedInEveryMode) {
  using R = LockManagerClientInterface::Requests;
  auto client = createLockManagerClient();
  const std::string nul(1, '\0');
  const R cases[] = {
      R{{"n" + nul + "a", EXCLUSIVE}, {"n" + nul + "b", PROTECTED_READ}},
      R{{"n" + nul + "a", EXCLUSIVE}, {"other", EXCLUSIVE}},
      R{{"/site" + nul + "/db.main/", EXCLUSIVE}},
      R{{"a.x/b" + nul + ".y", PROTECTED_READ}},
      R{{"a/b" + nul, EXCLUSIVE}},
      R{{nul, EXCLUSIVE}},
  };
  for (int32_t mode : {0, int32_t{HIERARCHY}, int32_t{MASK}, int32_t{HIERARCHY | MASK}}) {
    for (const R& requests : cases) {
      try {
        client->getLockQuery(requests, mode)->lock("");
        ADD_FAILURE() << "mode " << mode << ": locked " << requests.begin()->first.size()
                      << "-byte name with a NUL";
      } catch (const InvalidArgumentException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("NUL")) << e.what();
      }
    }
  }
  EXPECT_TRUE(client->locksDump(true).empty());
  // The prefix before the NUL stays free for anybody.
  auto other = createLockManagerClient();
  EXPECT_EQ(LOCKED, other->getLockQuery({{"n", PROTECTED_READ}}, 0)->tryLock(""));
}

TEST_F(ExecutorClientTest, UsedMemoryGrowsWithANewResourceAndStaysWithinTheSegment) {
  auto a = createLockManagerClient();
  const uint32_t before = a->getSizeUsedSharedMemory();
  ASSERT_EQ(LOCKED, a->getLockQuery({{"grow/" + std::string(200, 'x'), EXCLUSIVE}}, 0)->lock(""));
  EXPECT_GT(a->getSizeUsedSharedMemory(), before);
  EXPECT_LE(a->getSizeUsedSharedMemory(), 4194304u);
}

TEST_F(ExecutorClientTest, MalformedConfigurationFileFailsEveryCreation) {
  const std::string path = dir_ + "/bad.ini";
  std::ofstream(path) << "[local]\nbroken line\n";
  LockManagerConfig().set("arg.config_file", path);
  for (int i = 0; i < 2; ++i) {
    try {
      createLockManagerClient();
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_EQ(path + "(2): '=' character not found in line", std::string(e.what()));
    }
  }
  std::ofstream(path) << "[local]\nfine = 1\n";
  EXPECT_NO_THROW(createLockManagerClient());
}

}  // namespace

namespace {

// With the deadlock detector on, what a client leaves in the store goes with it: thousands of
// short-lived clients, each locking a name of its own once, leave the segment's use flat.
TEST_F(ExecutorClientTest, ShortLivedClientsLeaveTheSegmentFlatWithTheDetectorOn) {
  LockManagerConfig().set("deadlock.check_period", "1");
  auto observer = createLockManagerClient();
  auto round = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      auto client = createLockManagerClient();
      auto query = client->getLockQuery({{"names/" + std::to_string(i), EXCLUSIVE}}, 0);
      ASSERT_EQ(LOCKED, query->lock(""));
      ASSERT_EQ(UNLOCKED, query->unlock());
    }
  };
  round(0, 1000);
  const uint32_t settled = observer->getSizeUsedSharedMemory();
  round(1000, 10000);
  EXPECT_LE(observer->getSizeUsedSharedMemory(), settled + 16384u);
  EXPECT_EQ(1u, observer->clientsDump(true).size());
  LockManagerConfig().set("deadlock.check_period", "0");
}

// One client cannot fill the store that every process shares: a request beyond its bound is
// refused before anything is taken, with the setting named, and another process locks at once.
TEST_F(ExecutorClientTest, RequestBeyondTheClientsBoundIsRefusedAndOthersGoOn) {
  auto client = createLockManagerClient();
  LockManagerClientInterface::Requests huge;
  for (int i = 0; i < 100000; ++i) huge.emplace("many/" + std::to_string(i), EXCLUSIVE);
  auto query = client->getLockQuery(huge, 0);
  const auto started = std::chrono::steady_clock::now();
  try {
    query->lock("");
    ADD_FAILURE() << "not refused";
  } catch (const LockManagerException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("local.max_client_locks")) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_THROW(query->tryLock(""), LockManagerException);
  EXPECT_TRUE(client->locksDump(true).empty());
  Helper other(dir_, segmentName_);
  ASSERT_NE("<timeout>", other.ask("client"));
  ASSERT_EQ("ok", other.ask("query q many/7:3 0"));
  ASSERT_TRUE(other.writeLine("lock q"));
  EXPECT_EQ("waiting", other.readLine());
  EXPECT_EQ("Locked", other.readLine().substr(0, 6));
}

// The bound counts what the client's queries hold together, and what is given back counts no
// more.
TEST_F(ExecutorClientTest, ClientBoundCountsTheHoldsOfAllItsQueries) {
  LockManagerConfig().set("local.max_client_locks", "5");
  auto client = createLockManagerClient();
  LockManagerConfig().set("local.max_client_locks", "");
  auto first = client->getLockQuery({{"a", EXCLUSIVE}, {"b", EXCLUSIVE}, {"c", EXCLUSIVE}}, 0);
  auto second = client->getLockQuery({{"d", EXCLUSIVE}, {"e", EXCLUSIVE}, {"f", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, first->lock(""));
  EXPECT_THROW(second->lock(""), LockManagerException);
  EXPECT_EQ(3u, client->locksDump(true).size());
  EXPECT_FALSE(client->locksDump(true).count("d"));
  ASSERT_EQ(UNLOCKED, first->unlock());
  ASSERT_EQ(LOCKED, second->lock(""));
  EXPECT_THROW(first->tryLock(""), LockManagerException);
  client->unlockAll();
  EXPECT_EQ(LOCKED, first->tryLock(""));
}

// A store nearly full of one caller's names still lets others in: new names are refused with a
// clear error once the last eighth of the segment is reached, and what the failed request
// took is given back.
TEST_F(ExecutorClientTest, NearlyFullStoreRefusesNewNamesAndKeepsRoomForClients) {
  LockManagerConfig().set("local.max_client_locks", "0");
  auto client = createLockManagerClient();
  LockManagerConfig().set("local.max_client_locks", "");
  LockManagerClientInterface::Requests huge;
  for (int i = 0; i < 100000; ++i) huge.emplace("full/" + std::to_string(i), EXCLUSIVE);
  try {
    client->getLockQuery(huge, 0)->lock("");
    ADD_FAILURE() << "not refused";
  } catch (const LockManagerException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("The lock store is full")) << e.what();
  }
  for (const auto& [name, info] : client->locksDump(true))
    EXPECT_TRUE(info.owners.empty() && info.awaiting.empty()) << name;
  Helper other(dir_, segmentName_);
  ASSERT_NE("<timeout>", other.ask("client"));
  ASSERT_EQ("ok", other.ask("query q full/7:3 0"));
  ASSERT_TRUE(other.writeLine("lock q"));
  EXPECT_EQ("waiting", other.readLine());
  EXPECT_EQ("Locked", other.readLine().substr(0, 6));
}

}  // namespace

}  // namespace latchd
