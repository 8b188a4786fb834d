#include "authorizer/Authorizer.h"

#include "ShmDefine.h"
#include "StoreTestEnv.h"
#include "authorizer/ProcessLiveness.h"
#include "korvel/ipc/FileLock.h"
#include "korvel/testing/ChildProcess.h"
#include "latchd/NoSuchTokenException.h"
#include "latchd/UnknownClientIdException.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace latchd {

namespace {

using privatestore::Child;
using privatestore::LogCapture;

const char kToken[] = "0123abcd-4567-89ef-0123-456789abcdef";

class AuthorizerTest : public privatestore::StoreTest {
 protected:
  Authorizer::SharedFields& record() { return Authorizer::sharedRecord(*storage().segment); }
  std::unique_ptr<Authorizer> make() { return std::make_unique<Authorizer>(&record()); }

  std::size_t holders(const std::string& token) {
    auto found = record().tokens.find(Authorizer::parseToken(token));
    return found == record().tokens.end() ? 0 : found->second.holders;
  }
  bool live(const std::string& token) {
    const auto t = Authorizer::parseToken(token);
    return record().tokens.count(t) == 1;
  }
  static std::string self(const char* suffix) { return std::to_string(::getpid()) + "_" + suffix; }
};

TEST(TokenText, ParseTable) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {kToken, true},
      {"0123ABCD-4567-89EF-0123-456789ABCDEF", true},
      {std::string("{") + kToken + "}", true},
      {"0123abcd456789ef0123456789abcdef", true},
      {"{0123abcd456789ef0123456789abcdef}", true},
      {std::string(kToken) + " and more", false},
      {std::string(kToken) + std::string("\0", 1), false},
      {"0123abcd-4567-89ef-0123x456789abcdef", false},
      {"0123abcd-4567-89ef-0123456789abcdef", false},
      {std::string("{") + kToken, false},
      {"", false},
      {"0123abcd456789ef0123456789abcd", false},
      {"0123abcg-4567-89ef-0123-456789abcdef", false},
  };
  for (const Case& c : cases) {
    if (c.ok) {
      EXPECT_EQ(kToken, Authorizer::tokenText(Authorizer::parseToken(c.text))) << c.text;
    } else {
      try {
        Authorizer::parseToken(c.text);
        ADD_FAILURE() << c.text;
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ("invalid uuid string", e.what()) << c.text;
      }
    }
  }
}

TEST_F(AuthorizerTest, GeneratedTokensAreRandomVersionFourTexts) {
  auto first = make(), second = make();
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto& authorizer = i % 2 ? *first : *second;
    const std::string token = authorizer.registerClient(self(std::to_string(i).c_str()));
    ASSERT_EQ(36u, token.size());
    EXPECT_EQ('4', token[14]);
    EXPECT_NE(std::string::npos, std::string("89ab").find(token[19]));
    EXPECT_EQ(token, Authorizer::tokenText(Authorizer::parseToken(token)));
    seen.insert(token);
  }
  EXPECT_EQ(20u, seen.size());
}

TEST_F(AuthorizerTest, MaximumTokenLifetimeSetting) {
  struct Case {
    const char* value;
    int64_t micros;
  } cases[] = {{"", 0}, {"30000", 30000000}, {"1.5", 0}, {"-5", -5000}};
  for (const Case& c : cases) {
    LockManagerConfig().set("local.authorizer.max_token_ttl", c.value);
    EXPECT_EQ(c.micros, make()->maxTokenTtl()) << c.value;
  }
}

TEST_F(AuthorizerTest, RecordIsSharedBetweenProcessesAndAuthorizers) {
  Child other(dir_, segmentName_, {"client", "-", "0"});
  const std::string token = other.readLine();
  ASSERT_EQ(36u, token.size());
  auto authorizer = make();
  const auto dump = authorizer->clientsDump(true);
  ASSERT_EQ(1u, dump.size());
  EXPECT_EQ(std::to_string(other.pid()) + "_00000001", dump.begin()->first);
  EXPECT_EQ(token, dump.begin()->second);
  EXPECT_NE(token, make()->registerClient(self("a")));
  EXPECT_EQ(2u, authorizer->clientsDump(false).size());
}

TEST_F(AuthorizerTest, HolderCountsThroughRegisterCreateSetAndDelete) {
  auto authorizer = make();
  const std::string a = self("a"), b = self("b");
  const std::string ta = authorizer->registerClient(a);
  // A second registration refreshes the stamp and changes nothing else.
  record().tokens.at(Authorizer::parseToken(ta)).stamp -= boost::posix_time::hours(1);
  EXPECT_EQ(ta, authorizer->registerClient(a));
  EXPECT_LE(boost::posix_time::second_clock::local_time() -
                record().tokens.at(Authorizer::parseToken(ta)).stamp,
            boost::posix_time::seconds(2));
  EXPECT_EQ(1u, holders(ta));
  const std::string tb = authorizer->registerClient(b);
  const auto bMutex = authorizer->findTokenMutex(tb);
  ASSERT_TRUE(bMutex);

  bool dropped = true;
  EXPECT_EQ(ta, authorizer->setToken(b, ta, dropped));
  EXPECT_TRUE(dropped);
  EXPECT_EQ(2u, holders(ta));
  EXPECT_FALSE(bMutex->valid);
  EXPECT_FALSE(live(tb));
  EXPECT_FALSE(authorizer->lockToken(ClientInfo(b, tb)));
  EXPECT_EQ(0u, bMutex->lockWord.load());

  // a leaves a shared token: it stays with b.
  const std::string fresh = authorizer->createToken(a, dropped);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(1u, holders(ta));
  EXPECT_EQ(1u, holders(fresh));
  EXPECT_TRUE(live(ta) && live(fresh));

  // Adopting an unheld token makes it live; the last holder's departure drops it.
  EXPECT_EQ(kToken, authorizer->setToken(a, std::string("{") + kToken + "}", dropped));
  EXPECT_TRUE(dropped);
  EXPECT_FALSE(live(fresh));
  EXPECT_TRUE(live(kToken));
  EXPECT_EQ(kToken, authorizer->setToken(a, "0123ABCD-4567-89EF-0123-456789ABCDEF", dropped));
  EXPECT_FALSE(dropped);

  EXPECT_TRUE(authorizer->deleteClient(a, true));
  EXPECT_FALSE(live(kToken));
  EXPECT_TRUE(authorizer->deleteClient(b, true));
  EXPECT_TRUE(record().clientTokens.empty());
  EXPECT_TRUE(record().tokens.empty());
  EXPECT_TRUE(authorizer->clientsDump(true).empty());
}

TEST_F(AuthorizerTest, TokenMutexLocksWhileTheTokenIsValid) {
  auto authorizer = make();
  const ClientInfo client(self("a"), authorizer->registerClient(self("a")));
  EXPECT_TRUE(authorizer->lockToken(client));
  EXPECT_EQ(1u, authorizer->findTokenMutex(client.token())->lockWord.load());
  EXPECT_TRUE(authorizer->unlockToken(client));
  EXPECT_EQ(0u, authorizer->findTokenMutex(client.token())->lockWord.load());
  EXPECT_FALSE(authorizer->findTokenMutex(kToken));
}

TEST_F(AuthorizerTest, FailuresAreLoggedAndChangeNothing) {
  auto authorizer = make();
  const std::string a = self("a");
  const std::string ta = authorizer->registerClient(a);
  LogCapture log(Authorizer::logger());
  bool dropped = false;
  // No token, and no token followed by more: a NUL byte, a line's end, a second token.
  const std::string kt(kToken);
  for (const std::string& text : {std::string("xyz"), kt + std::string("\0x", 2), kt + "\n",
                                  kt + kt, "{" + kt + "}x", kt.substr(0, 35), "{" + kt}) {
    SCOPED_TRACE(text);
    try {
      authorizer->setToken(a, text, dropped);
      ADD_FAILURE();
    } catch (const NoSuchTokenException& e) {
      // what() is a C string: it ends at a NUL byte of the text.
      EXPECT_STREQ(("[LockManagerException] Cannot create uid from string " + text).c_str(),
                   e.what());
    }
    EXPECT_EQ(ta, authorizer->setToken(a, ta, dropped));
    EXPECT_EQ(0u, holders(kToken));
  }
  EXPECT_EQ(
      std::vector<std::string>{"[Authorizer] Attempt to create uid from unsuitable string xyz"},
      std::vector<std::string>{log.lines().at(0)});
  EXPECT_EQ(7, log.count(log4cplus::WARN_LOG_LEVEL));

  const std::vector<std::pair<std::function<void()>, const char*>> unknown = {
      {[&] { authorizer->createToken("7_x", dropped); }, "createToken(7_x)"},
      {[&] { authorizer->setToken("7_x", kToken, dropped); },
       "setToken(7_x, 0123abcd-4567-89ef-0123-456789abcdef)"},
      {[&] { authorizer->deleteClient("7_x", true); }, "deleteClient(7_x)"},
  };
  for (const auto& call : unknown) {
    const std::size_t before = log.lines().size();
    try {
      call.first();
      ADD_FAILURE() << call.second;
    } catch (const UnknownClientIdException& e) {
      EXPECT_STREQ("[LockManagerException] Not registered client 7_x", e.what());
    }
    EXPECT_EQ("[Authorizer] Attempt to find not registered client 7_x in authorizer",
              log.lines().at(log.lines().size() - 2));
    EXPECT_EQ(std::string("[Authorizer] Exception \"[LockManagerException] Not registered client "
                          "7_x\" during ") +
                  call.second,
              log.lines().back());
    EXPECT_GE(log.lines().size(), before + 2);
  }
  EXPECT_EQ(1u, record().clientTokens.size());
  EXPECT_EQ(1u, holders(ta));
  EXPECT_EQ(1u, record().tokens.size());
}

TEST_F(AuthorizerTest, ClientIdsAndProcessProbes) {
  struct Case {
    const char* id;
    int32_t pid;
  } cases[] = {{"123_00AB", 123}, {"456", 456}, {"-7_x", -7}, {"  42_x", 42}, {"x_1", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.pid, pidFromClientId(c.id)) << c.id;
  EXPECT_TRUE(korvel::ipc::isProcessAlive(::getpid()));
  EXPECT_FALSE(korvel::ipc::isProcessAlive(0));
  EXPECT_FALSE(korvel::ipc::isProcessAlive(-1));
  EXPECT_NE(0u, korvel::ipc::processStartTime(::getpid()));
}

TEST_F(AuthorizerTest, OtherAccountsProcessesCountAsAlive) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process as another account";
  // Seen from another account, a root process cannot be signalled: it is alive all the same.
  Child probe(dir_, segmentName_, {"as-user", "65534", std::to_string(::getpid())});
  EXPECT_EQ("1 1", probe.readLine());
  EXPECT_EQ(0, probe.finish());

  auto authorizer = make();
  Child idle(dir_, segmentName_, {"idle-as", "65534"});
  ASSERT_EQ("ready", idle.readLine());
  const std::string token = authorizer->registerClient(std::to_string(idle.pid()) + "_1");
  EXPECT_TRUE(authorizer->checkToken(token));
  EXPECT_EQ(1u, holders(token));
}

// A client of another pid namespace (a container sharing the store): its pid is nobody's here,
// or another process's, so neither the sweep nor a check of its token removes it; a client of
// this namespace with the same pid is removed. Ids as makeClientId makes them in either.
TEST_F(AuthorizerTest, ClientsOfAnotherPidNamespaceAreNeverJudgedFromThisOne) {
  auto authorizer = make();
  korvel::testing::ChildProcess ended("/bin/true", {});
  ASSERT_EQ(0, ended.finish());
  const auto id = [&](uint32_t tag, int serial) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%08X%08X", tag, static_cast<unsigned>(serial));
    return std::to_string(ended.pid()) + "_" + digits;
  };
  const std::string here = id(ownPidNamespaceTag(), 1);
  const std::string there = id(ownPidNamespaceTag() ^ 0x10, 2);
  const std::string thereToken = authorizer->registerClient(there);
  authorizer->registerClient(here);
  EXPECT_TRUE(clientOfThisNamespace(here));
  EXPECT_FALSE(clientOfThisNamespace(there));
  EXPECT_TRUE(clientOfThisNamespace(makeClientId(7)));
  EXPECT_TRUE(authorizer->checkToken(thereToken));
  const Authorizer::DeadRelease release = [](const std::string&, const std::string&, bool) {};
  const std::size_t slots = record().clientTokens.slotCount();
  EXPECT_EQ(1u, authorizer->sweepDeadClients(slots, slots, release));
  const auto left = authorizer->clientsDump(true);
  EXPECT_EQ(1u, left.count(there));
  EXPECT_EQ(0u, left.count(here));
  EXPECT_TRUE(clientProcessAlive(there));
  EXPECT_FALSE(clientProcessAlive(here));
}

// A process that cannot read its own pid namespace (no /proc: a container that has none) may be
// of any namespace: its clients and words are never judged by pid from here, and it judges
// nobody's by pid, neither this namespace's nor one without a namespace in its id. Skipped where
// a mount namespace cannot be made.
TEST_F(AuthorizerTest, AProcessThatCannotReadItsNamespaceNeitherJudgesNorIsJudged) {
  korvel::testing::ChildProcess ended("/bin/true", {});
  ASSERT_EQ(0, ended.finish());
  const uint32_t gone = static_cast<uint32_t>(ended.pid());
  const std::string hostId =
      std::to_string(gone) + "_" + makeClientId(3).substr(makeClientId(3).find('_') + 1);
  const uint64_t hostWord = ProcessWord::make(gone, 0, korvel::ipc::ownPidNamespace());
  ASSERT_TRUE(ProcessWord::ended(hostWord));
  ASSERT_FALSE(clientProcessAlive(hostId));
  int said[2];
  ASSERT_EQ(0, ::pipe2(said, O_CLOEXEC));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(said[0]);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::umount2("/proc", MNT_DETACH) != 0)
      ::_exit(77);
    // What it judges: 1 where it judged a process ended (or a client one of its own).
    const std::string line =
        makeClientId(5) + " " + std::to_string(ProcessWord::own()) + " " +
        std::to_string(clientOfThisNamespace(hostId)) +
        std::to_string(clientOfThisNamespace(std::to_string(gone))) +
        std::to_string(!clientProcessAlive(hostId)) + std::to_string(ProcessWord::ended(hostWord)) +
        std::to_string(ProcessWord::ofThisNamespace(ProcessWord::own())) + "\n";
    ::_exit(::write(said[1], line.data(), line.size()) < 0 ? 1 : 0);
  }
  ::close(said[1]);
  char buffer[128] = {};
  const ssize_t got = ::read(said[0], buffer, sizeof buffer - 1);
  ::close(said[0]);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_GT(got, 0);
  std::istringstream in(buffer);
  std::string childId;
  uint64_t childWord = 0;
  std::string judged;
  in >> childId >> childWord >> judged;
  EXPECT_EQ("00000", judged);
  // Its ids and words, with the pid of an ended process here.
  const std::string endedId = std::to_string(gone) + childId.substr(childId.find('_'));
  EXPECT_FALSE(clientOfThisNamespace(childId));
  EXPECT_TRUE(clientProcessAlive(endedId));
  EXPECT_FALSE(ProcessWord::ofThisNamespace(childWord));
  EXPECT_FALSE(ProcessWord::ended((childWord & ~ProcessWord::kPidMask) | gone));
}

// The share of the sweep each registration pays: clients of an ended process and of a pid that
// another process has taken since (its start time differs from the one registered) go, each
// given back first (`release`, told whether it held its token alone: of two ended clients of
// one token, only the one given back last) and without the authorizer lock held (a release
// takes every stripe of the store: one stripe held long must not stop the registrations);
// clients of live processes stay; no registration takes more than its share.
TEST_F(AuthorizerTest, RegistrationsTakeBackClientsOfEndedProcessesAndOfReusedPids) {
  auto authorizer = make();
  korvel::testing::ChildProcess ended("/bin/true", {});
  ASSERT_EQ(0, ended.finish());
  const std::string gone = std::to_string(ended.pid()) + "_1";
  const std::string shared = std::to_string(ended.pid()) + "_2";
  const std::string pairFirst = std::to_string(ended.pid()) + "_3";
  const std::string pairSecond = std::to_string(ended.pid()) + "_4";
  const std::string reused = self("reused");
  const std::string kept = self("kept");
  for (const std::string& id : {gone, shared, reused, kept, pairSecond})
    authorizer->registerClient(id);
  bool dropped = false;
  authorizer->setToken(shared, authorizer->registerClient(kept), dropped);
  authorizer->setToken(pairSecond, authorizer->registerClient(pairFirst), dropped);
  record().clientTokens.find(ClientKey(reused))->second.startTime ^= 1;
  std::map<std::string, bool> released;
  std::vector<std::string> lockHeld;
  const std::string lockPath = ShmDefine::flockPath("authorizer.lock");
  const Authorizer::DeadRelease release = [&](const std::string& id, const std::string& token,
                                              bool last) {
    korvel::ipc::FileLock probe(lockPath.c_str());
    if (probe.try_lock())
      probe.unlock();
    else
      lockHeld.push_back(id);
    EXPECT_EQ(authorizer->clientsDump(true).at(id), token) << id;
    released[id] = last;
  };
  std::size_t before = authorizer->clientsDump(true).size();
  for (int i = 0; i < 8; ++i) {
    authorizer->registerClient(self(("new" + std::to_string(i)).c_str()), release);
    const std::size_t now = authorizer->clientsDump(true).size();
    EXPECT_LE(before + 1 - now, Authorizer::kSweepMost);
    before = now;
  }
  EXPECT_EQ(std::vector<std::string>{}, lockHeld) << "given back under the authorizer lock";
  ASSERT_EQ(1u, released.count(pairFirst));
  ASSERT_EQ(1u, released.count(pairSecond));
  EXPECT_NE(released[pairFirst], released[pairSecond]) << "the pair's token given back once";
  released.erase(pairFirst);
  released.erase(pairSecond);
  EXPECT_EQ((std::map<std::string, bool>{{gone, true}, {shared, false}, {reused, true}}), released);
  const auto left = authorizer->clientsDump(true);
  for (const std::string& id : {gone, shared, reused, pairFirst, pairSecond})
    EXPECT_EQ(0u, left.count(id)) << id;
  EXPECT_EQ(1u, left.count(kept));
  EXPECT_EQ(1u, holders(left.at(kept)));
}

// A client of an ended process whose release keeps failing is passed, not looked at again and
// again: the other clients of ended processes still go, within a bounded number of
// registrations, and the failing one stays registered.
TEST_F(AuthorizerTest, AClientWhoseReleaseFailsNeverStopsTheSweep) {
  auto authorizer = make();
  korvel::testing::ChildProcess ended("/bin/true", {});
  ASSERT_EQ(0, ended.finish());
  std::set<std::string> dead;
  for (int i = 0; i < 6; ++i) {
    dead.insert(std::to_string(ended.pid()) + "_" + std::to_string(i));
    authorizer->registerClient(*dead.rbegin());
  }
  std::string failing;
  const Authorizer::DeadRelease release = [&](const std::string& id, const std::string&, bool) {
    if (failing.empty()) failing = id;
    if (id == failing) throw std::runtime_error("refused");
  };
  const std::size_t slots = record().clientTokens.slotCount();
  for (std::size_t i = 0; i * Authorizer::kSweepSlots < 4 * slots; ++i)
    authorizer->registerClient(self(("new" + std::to_string(i)).c_str()), release);
  ASSERT_FALSE(failing.empty());
  const auto left = authorizer->clientsDump(true);
  for (const std::string& id : dead) EXPECT_EQ(id == failing ? 1u : 0u, left.count(id)) << id;
}

// A token owns locks: only its own account (and root) may take it up while it lives.
TEST_F(AuthorizerTest, TokensAreBoundToTheirAccount) {
  auto authorizer = make();
  EXPECT_EQ(::geteuid(),
            record()
                .tokens.at(Authorizer::parseToken(authorizer->registerClient(self("a"))))
                .mutex.owner);
  if (::geteuid() != 0) GTEST_SKIP() << "the second account (uid 65534) needs root to start it";

  // A lock directory the store makes, for the store's group.
  shareWith("65534");
  const std::string locks = dir_ + "/locks";
  ASSERT_EQ(0, ::chmod(dir_.c_str(), 0755));
  LockManagerConfig().set("shm.flock_dir", locks);
  storage_.reset();
  authorizer = make();
  const std::string mine = authorizer->registerClient(self("a"));
  Child other(locks, segmentName_, {"session", "65534"});
  const std::string theirs = other.readLine();
  ASSERT_EQ(36u, theirs.size());
  EXPECT_EQ(65534u, record().tokens.at(Authorizer::parseToken(theirs)).mutex.owner);
  auto ask = [&](const std::string& command) {
    EXPECT_TRUE(other.writeLine(command));
    return other.readLine();
  };
  // Root's live token, in any spelling, is refused, and nothing changes.
  std::string upper = mine;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  for (const std::string& spelling : {mine, upper, "{" + mine + "}"}) {
    const std::string answer = ask("setToken " + spelling);
    EXPECT_NE(std::string::npos, answer.find("belongs to another account")) << answer;
  }
  EXPECT_EQ(1u, holders(mine));
  EXPECT_EQ(1u, holders(theirs));
  // A token nobody holds is anyone's; root takes up any token.
  EXPECT_EQ(std::string("token ") + kToken, ask(std::string("setToken ") + kToken));
  EXPECT_EQ(65534u, record().tokens.at(Authorizer::parseToken(kToken)).mutex.owner);
  bool dropped = false;
  EXPECT_EQ(kToken, authorizer->setToken(self("a"), kToken, dropped));
  EXPECT_TRUE(dropped);
  EXPECT_EQ(2u, holders(kToken));
  // Once root's old token is gone, it is free for the taking.
  EXPECT_EQ("token " + mine, ask("setToken " + mine));
  other.closeInput();
  EXPECT_EQ(0, other.finish());
}

TEST_F(AuthorizerTest, CheckTokenOfNobodysToken) {
  auto authorizer = make();
  LogCapture log(Authorizer::logger());
  EXPECT_FALSE(authorizer->checkToken(kToken));
  EXPECT_EQ(std::vector<std::string>{std::string("[Authorizer] Checking token ") + kToken},
            log.lines());
  EXPECT_THROW(authorizer->checkToken("nonsense"), std::runtime_error);
}

TEST_F(AuthorizerTest, CheckTokenRemovesClientsOfEndedProcesses) {
  for (bool reaped : {true, false}) {
    auto authorizer = make();
    auto& container = *storage().segment->find_or_construct<SharedMultiLockContainer>(
        SharedMultiLockContainer::sharedName())(storage().segment->get_segment_manager());
    Child holder(dir_, segmentName_, {"client", "res", "3"});
    const std::string token = holder.readLine();
    ASSERT_EQ(36u, token.size());
    const ClientInfo waiter(self("w"), authorizer->registerClient(self("w")));
    ASSERT_EQ(CANNOT_LOCK, container.lock("res", waiter, EXCLUSIVE, true));
    EXPECT_TRUE(authorizer->checkToken(token));

    const std::string id = std::to_string(holder.pid()) + "_00000001";
    holder.kill9(reaped);
    LogCapture log(Authorizer::logger());
    EXPECT_FALSE(authorizer->checkToken(token));
    EXPECT_EQ("[Authorizer] Deleting client with id = " + id + " token = " + token + " after check",
              log.lines().at(1));
    EXPECT_EQ(0u, authorizer->clientsDump(true).count(id));
    EXPECT_FALSE(live(token));
    // The waiter's side: a token without a running holder loses its locks.
    SharedMultiLockContainer::WakeList wake;
    container.unlockAllByToken(ClientInfo(id, token), wake);
    EXPECT_EQ(LOCKED, container.lock("res", waiter, EXCLUSIVE, true));
    container.unlockAllByToken(waiter, wake);
    authorizer->deleteClient(waiter.id(), true);
  }
}

TEST_F(AuthorizerTest, CheckTokenKeepsRunningHoldersAndDropsReusedPids) {
  auto authorizer = make();
  Child runner(dir_, segmentName_, {"client", "-", "0"});
  const std::string token = runner.readLine();
  ASSERT_EQ(36u, token.size());
  Child other(dir_, segmentName_, {"client", "-", "0"});
  ASSERT_EQ(36u, other.readLine().size());
  const std::string otherId = std::to_string(other.pid()) + "_00000001";
  bool dropped = false;
  // Dead holders on both sides of the running one in key order.
  for (const char* id : {"0_a", "999999999_z"}) {
    authorizer->registerClient(id);
    authorizer->setToken(id, token, dropped);
  }
  EXPECT_EQ(3u, holders(token));
  {
    LogCapture log(Authorizer::logger());
    EXPECT_TRUE(authorizer->checkToken(token));
    auto starting = [&](const std::string& prefix) {
      return std::count_if(log.lines().begin(), log.lines().end(), [&](const std::string& line) {
        return line.compare(0, prefix.size(), prefix) == 0;
      });
    };
    EXPECT_EQ(1, starting("[Authorizer] Concurrent process " + std::to_string(runner.pid()) +
                          " still running"));
    EXPECT_EQ(2, starting("[Authorizer] Deleting client with id = "));
  }
  EXPECT_EQ(1u, holders(token));

  // The other helper's pid now names a process that started at another time.
  authorizer->setToken(otherId, token, dropped);
  record().clientTokens.find(latchd::ClientKey(otherId))->second.startTime += 1;
  EXPECT_TRUE(authorizer->checkToken(token));
  EXPECT_EQ(0u, authorizer->clientsDump(true).count(otherId));
  EXPECT_EQ(1u, holders(token));
}

TEST_F(AuthorizerTest, TokenLifetime) {
  LockManagerConfig config;
  config.set("local.authorizer.max_token_ttl", "0");
  EXPECT_TRUE(make()->checkTokenTTL(kToken));
  config.set("local.authorizer.max_token_ttl", "5000");
  auto authorizer = make();
  const std::string token = authorizer->registerClient(self("a"));
  const auto key = Authorizer::parseToken(token);
  const auto now = boost::posix_time::second_clock::local_time();
  record().tokens.at(key).stamp = now - boost::posix_time::seconds(5);
  EXPECT_TRUE(authorizer->checkTokenTTL(token));
  record().tokens.at(key).stamp = now - boost::posix_time::seconds(7);
  EXPECT_FALSE(authorizer->checkTokenTTL(token));
  {
    LogCapture log(Authorizer::logger());
    try {
      authorizer->checkTokenTTL(kToken);
      ADD_FAILURE();
    } catch (const NoSuchTokenException& e) {
      EXPECT_EQ(
          std::string("[LockManagerException] Trying check TTL of unexisting token ") + kToken,
          e.what());
    }
    EXPECT_EQ(1, log.count(log4cplus::WARN_LOG_LEVEL));
  }
  config.set("local.authorizer.max_token_ttl", "-1");
  auto negative = make();
  record().tokens.at(key).stamp = now;
  EXPECT_FALSE(negative->checkTokenTTL(token));
}

}  // namespace

}  // namespace latchd
