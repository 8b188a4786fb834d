// The impersonation client against the stand-in service (a separate program per test).
#include "winutil/SIDClient.h"

#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/PanelEnvironment.h"
#include "winutil/RunTime.h"
#include "winutil/vexecutil.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace winutil {
namespace RunTime {
namespace {

namespace fs = std::filesystem;
using korvel::testing::ChildProcess;

// Command lines are built as this path, a space and the helper's arguments, so the path is
// expected to hold no spaces.
const std::string kChild = WINUTIL_CHILD_HELPER;

// Gives each test a private panel directory with a pipe name of its own. The service does not run
// until the test calls start, because the options that shape its behaviour differ from test to
// test.
class SIDClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_ = std::make_unique<korvel::testing::PanelEnvironment>("winutil-zem");
    dir_ = panel_->dir();
    // Group and others may pass through the directory but not list it. A child or service running
    // as 65534 needs that to reach anything below.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(panel_->pipeDir(), fs::perms::all);
    name_ = panel_->pipe();
    panel_->setString("ZEM_pipe", name_);
  }
  void TearDown() override {
    // The service goes first, since its pipe and its log live inside the panel's directory.
    service_.reset();
    panel_.reset();
  }
  void start(std::vector<std::string> options = {}) {
    // The helper takes the pipe's path, then the log's path, then the options of the test.
    std::vector<std::string> args = {(dir_ / "pipes" / name_).string(), log()};
    args.insert(args.end(), options.begin(), options.end());
    service_ = std::make_unique<ChildProcess>(WINUTIL_ZEM_HELPER, args);
    // Waiting for this line keeps a client from connecting before the service listens. A failed
    // ASSERT here leaves only start, not the test that called it.
    ASSERT_EQ(service_->readLine(20000), "ready");
  }
  std::string log() const { return (dir_ / "requests.log").string(); }
  std::vector<std::string> requests() const {
    // A log that does not exist yet reads as no lines, which is also how a service that received
    // nothing looks.
    std::ifstream in(log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The requests once the service has logged at least `count` (it logs after the caller may
  // have given up on it, later still on a loaded machine); what it logged after 20 s otherwise.
  std::vector<std::string> requestsOnceLogged(std::size_t count) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> lines = requests();
    // The whole log is read again on each round. On a time-out the shorter list is returned, and
    // the caller's size check reports it.
    while (lines.size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      lines = requests();
    }
    return lines;
  }

  std::unique_ptr<korvel::testing::PanelEnvironment> panel_;
  fs::path dir_;
  std::string name_;
  std::unique_ptr<ChildProcess> service_;
};

TEST_F(SIDClientTest, PipeNameFromTheRegistryOrTheDefault) {
  EXPECT_EQ(impersonationPipeName(), "\\\\.\\pipe\\" + name_);
  unsetenv("KORVEL_REGISTRY_ROOT");
  // The root now points to a directory without settings, so the lookup finds no pipe name and the
  // built-in one is used.
  setenv("KORVEL_REGISTRY_ROOT", (dir_ / "none").c_str(), 1);
  EXPECT_EQ(impersonationPipeName(),
            "\\\\.\\pipe\\ZEM_pipe {110D2F0F-F073-4021-AB73-C7886FB9BD1E}");
}

TEST_F(SIDClientTest, StartsWithHandedOverStreams) {
  start();
  SIDClient simple;
  const int pidfd = simple.executeSimple(VSID::system(), kChild + " stdout 5", false, false);
  ASSERT_GE(pidfd, 0);
  std::string out;
  std::string err;
  EXPECT_TRUE(simple.communicate(out, err, nullptr, 60000));
  EXPECT_EQ(out, "xxxxx");
  // A pidfd turns readable when its process ends, so poll returns 1 for an exit and 0 if the 20
  // seconds run out.
  pollfd p{pidfd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 20000), 1) << "the pidfd tells the end";
  ::close(pidfd);

  // Switching to 65534 takes root and a group entry for that id. Otherwise the second half runs as
  // the current user and expects that uid instead.
  const bool asNobody = ::geteuid() == 0 && ::getgrgid(65534) != nullptr;
  SIDClient user;
  const VSID account = asNobody ? VSID::fromUid(65534) : VSID::currentUser();
  const int second = user.execute(account, true, "input", kChild + " uid", "/", "", false, true,
                                  false, true, false);
  ASSERT_GE(second, 0);
  EXPECT_TRUE(user.communicate(out, err, nullptr, 60000));
  EXPECT_EQ(out, asNobody ? "65534" : std::to_string(::geteuid()));
  ::close(second);
  const std::vector<std::string> lines = requests();
  ASSERT_EQ(lines.size(), 2u);
  // The two calls are told apart by their code, 6 for executeSimple and 2 for execute. Both hand
  // over three descriptors.
  EXPECT_EQ(lines[0], "code 6 sid S-1-5-18 flag 0 fds 3");
  EXPECT_EQ(lines[1], "code 2 sid " + account.toString() + " flag 1 fds 3");
}

TEST_F(SIDClientTest, RefusalsAndBadAnswers) {
  start({"--fail", "no such account here"});
  SIDClient client;
  try {
    client.executeSimple(VSID::system(), kChild + " uid", false, false);
    ADD_FAILURE() << "refused";
  } catch (const Error& e) {
    // The service's own words are the complete message. With code 0 no number or system text is
    // added to them.
    EXPECT_EQ(std::string(e.what()), "no such account here");
    EXPECT_EQ(e.code(), 0u);
  }
  // A refusal is a complete answer, unlike a broken connection, which
  // BrokenConnectionIsTriedOnceMore shows being retried.
  EXPECT_EQ(requests().size(), 1u) << "a refusal is not tried again";
  // The old service must be gone before start is called: start constructs the new process before
  // the assignment destroys the old one, and the two would otherwise share one pipe path.
  service_.reset();
  start({"--bad-second"});
  try {
    client.executeSimple(VSID::system(), kChild + " uid", false, false);
    ADD_FAILURE() << "bad answer";
  } catch (const Error& e) {
    // rfind with position 0 tests for a prefix. The rest of the message is left open and only
    // shown on failure.
    EXPECT_EQ(std::string(e.what()).rfind("Invalid answer from server: (", 0), 0u) << e.what();
  }
}

TEST_F(SIDClientTest, ExitCodesOfTheServicesChildren) {
  start();
  const struct {
    std::string arguments;
    std::uint32_t code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill 9", 137}, {"kill 15", 143}};
  for (const auto& c : cases) {
    SIDClient client;
    const int pidfd =
        client.executeSimple(VSID::system(), kChild + " " + c.arguments, false, false);
    ASSERT_GE(pidfd, 0);
    EXPECT_EQ(processExitCode(pidfd, 60000), c.code) << c.arguments;
    ::close(pidfd);
  }
  SIDClient slow;
  const int pidfd = slow.executeSimple(VSID::system(), kChild + " sleep 3000", false, false);
  try {
    // A wait of 0 only looks: the child still sleeps, so code 258 is raised at once. The child is
    // left running and the pidfd stays usable, so the wait without limit below (-1) still gets its
    // real exit code.
    processExitCode(pidfd, 0);
    ADD_FAILURE() << "no time-out";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 258u) << e.what();
  }
  EXPECT_EQ(processExitCode(pidfd, -1), 0u);
  ::close(pidfd);
}

TEST_F(SIDClientTest, BrokenConnectionIsTriedOnceMore) {
  start({"--drop-first"});
  SIDClient client;
  const int pidfd = client.executeSimple(VSID::system(), kChild + " stdout 3", false, false);
  // The pidfd and the streams are independent, so the output can still be read after this
  // descriptor is closed.
  ASSERT_GE(pidfd, 0);
  ::close(pidfd);
  std::string out;
  std::string err;
  EXPECT_TRUE(client.communicate(out, err, nullptr, 60000));
  EXPECT_EQ(out, "xxx");
  // The connection that was dropped left no line in the log, so the single line belongs to the
  // second attempt.
  EXPECT_EQ(requests().size(), 1u);
}

// A service that takes a request and never answers fails the call within the panel's pipe
// bound, and the request is not sent again (the service may have acted on it). The next call
// gets a fresh connection.
TEST_F(SIDClientTest, SilentServiceFailsWithinThePipeBound) {
  // The value is in milliseconds and appears again in the expected message.
  panel_->setDword("PipeTimeout", 300);
  start({"--silent"});
  SIDClient client;
  const auto begun = std::chrono::steady_clock::now();
  const std::string expected =
      "(Error code 1460) at Unable to read from impersonation pipe: no answer from the "
      "impersonation service within 300 ms";
  try {
    client.executeSimple(VSID::system(), kChild + " uid", false, false);
    ADD_FAILURE() << "a silent service answered";
  } catch (const vexception& e) {
    // Only a part of the text is compared, because vexception may put more around it.
    EXPECT_NE(e.text().find(expected), std::string::npos) << e.text();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60));
  EXPECT_EQ(requestsOnceLogged(1).size(), 1u) << "a request left unanswered is not sent again";
  try {
    // The same client object is used again after its failure. A connection left over from the
    // first call must not spoil this one, and it is bounded in the same way.
    client.impersonate(VSID::system());
    ADD_FAILURE() << "a silent service answered";
  } catch (const vexception& e) {
    EXPECT_NE(e.text().find(expected), std::string::npos) << e.text();
  }
  // One line for each call so far. A repeated request from the first call would make this count
  // too high.
  EXPECT_EQ(requestsOnceLogged(2).size(), 2u);
  // The next call, on an answering service and with the default bound again (a loaded machine
  // may take longer than 300 ms to answer): one more request, on a fresh connection.
  panel_->setDword("PipeTimeout", 0);
  // The restarted service appends to the same log, which is why the request made after it is the
  // third line and not the first.
  service_.reset();
  start();
  try {
    const int pidfd = client.executeSimple(VSID::system(), kChild + " exit 0", false, false);
    ASSERT_GE(pidfd, 0);
    EXPECT_EQ(processExitCode(pidfd, 60000), 0u);
    ::close(pidfd);
  } catch (const Error& e) {
    ADD_FAILURE() << "the call after the silent service failed: " << e.what();
  }
  const std::vector<std::string> lines = requestsOnceLogged(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "code 6 sid S-1-5-18 flag 0 fds 3");
}

TEST_F(SIDClientTest, UntrustedServiceGetsNothing) {
  if (::geteuid() != 0 || ::getgrgid(65534) == nullptr) GTEST_SKIP() << "needs root";
  start({"--as-nobody"});
  SIDClient client;
  try {
    client.executeSimple(VSID::system(), kChild + " uid", false, false);
    ADD_FAILURE() << "sent to an untrusted peer";
  } catch (const Error& e) {
    // The service runs as 65534 while the caller is root. The call ends with code 5 before any
    // request goes out, which the empty log confirms.
    EXPECT_EQ(e.code(), 5u) << e.what();
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(SIDClientTest, ThreadActsAsTheAccount) {
  if (::geteuid() != 0 || ::getgrgid(65534) == nullptr) GTEST_SKIP() << "needs root";
  start();
  const std::string secret = (dir_ / "secret").string();
  std::ofstream(secret) << "x";
  ::chmod(secret.c_str(), 0600);
  // The file system identity set by impersonation belongs to one thread. A thread of its own keeps
  // the test's main thread as root, whatever happens inside.
  std::thread([&] {
    // No exception may leave the thread (see ChildOfAnImpersonatingThread).
    try {
      SIDClient client;
      client.impersonate(VSID::fromUid(65534));
      // An id of -1 is not valid, so setfsuid changes nothing and returns the identity in force.
      // It serves here as a query.
      EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 65534);
      std::ifstream in(secret);
      EXPECT_FALSE(in.good()) << "the file is root's own";
      revertToSelf();
      std::ifstream again(secret);
      EXPECT_TRUE(again.good());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the impersonating thread failed: " << e.what();
    }
  }).join();
  {
    AdminImpersonation admin;
    // The nested object needs no request of its own: the log below holds one line for 65534 and
    // one for the administrator.
    AdminImpersonation twice;
  }
  const std::vector<std::string> lines = requests();
  ASSERT_EQ(lines.size(), 2u) << "the administrator is asked for once";
  EXPECT_EQ(lines[0], "code 5 sid S-1-22-1-65534 flag 0 fds 0");
  EXPECT_EQ(lines[1], "code 5 sid S-1-22-1-0 flag 0 fds 0");
}

// The process's own standard input, replaced by a pipe for one test.
class StandardInput {
 public:
  StandardInput() : saved_(::dup(0)) {
    // With O_CLOEXEC a started program does not inherit the write end. A copy held by a child
    // would keep the reader from ever seeing the end of input.
    EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    ::dup2(fds_[0], 0);
    ::close(fds_[0]);
  }
  ~StandardInput() {
    closeWriter();
    ::dup2(saved_, 0);
    ::close(saved_);
  }
  void write(const std::string& text) {
    EXPECT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    // The -1 lets a test close the writer early and the destructor call this again without closing
    // a descriptor number that may have been reused.
    fds_[1] = -1;
  }

 private:
  int saved_;
  int fds_[2] = {-1, -1};
};

TEST_F(SIDClientTest, InputRelayCopiesTheProcessInputAndStopsOnRequest) {
  start();
  {
    StandardInput in;
    // More than a pipe holds: written while the relay copies.
    std::thread writer([&] {
      in.write("relayed\n");
      in.write(std::string(200000, 'r'));
      in.closeWriter();
    });
    SIDClient client;
    // The first of the five closing flags is on here and off in the earlier execute test. It makes
    // the client relay the process's own input to the child.
    const int pidfd = client.execute(VSID::system(), false, "", kChild + " echo", "/", "", true,
                                     false, false, false, false);
    ASSERT_GE(pidfd, 0);
    EXPECT_EQ(client.stdinWriteEnd, -1) << "the relay owns the child's input";
    std::string out;
    std::string err;
    EXPECT_TRUE(client.communicate(out, err, nullptr, 60000));
    EXPECT_EQ(out, "relayed\n" + std::string(200000, 'r'));
    writer.join();
    ::close(pidfd);
  }
  {
    // Input that never comes: the client's end stops the relay, and the child sees the end.
    StandardInput silent;
    // Declared outside the inner block so that the child can still be watched after the client is
    // gone.
    int pidfd = -1;
    const auto before = std::chrono::steady_clock::now();
    {
      SIDClient client;
      pidfd = client.execute(VSID::system(), false, "", kChild + " echo", "/", "", true, false,
                             false, false, false);
      ASSERT_GE(pidfd, 0);
    }
    // Destroying the client has to end a relay that is waiting for data that never comes. The
    // limit is wide and only tells a prompt stop from a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
    pollfd p{pidfd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 20000), 1) << "the child's input ended with the relay";
    ::close(pidfd);
  }
}

TEST_F(SIDClientTest, ForkedChildAsksForItsOwnAdministrator) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  start();
  // Counts the administrator requests in the log file. Parent and child share that file, so a
  // request from either process is seen here.
  const auto adminRequests = [&] {
    std::size_t n = 0;
    for (const std::string& line : requests()) n += line == "code 5 sid S-1-22-1-0 flag 0 fds 0";
    return n;
  };
  { AdminImpersonation parent; }
  // Taken after the parent has been approved, so the checks below depend only on the difference.
  const std::size_t before = adminRequests();
  const pid_t child = ::fork();
  if (child == 0) {
    // The forked child must not run on into the test framework, where the tear-down would stop the
    // parent's service. It therefore catches everything and leaves through _exit, with its result
    // as the exit status.
    bool ok = true;
    try {
      AdminImpersonation first;
      ok = ::setfsuid(static_cast<uid_t>(-1)) == 0;
      AdminImpersonation again;
    } catch (...) {
      ok = false;
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child starts with a copy of the parent's memory, approval included, and still has to ask.
  // Its second object then adds no request.
  EXPECT_EQ(adminRequests(), before + 1) << "the child asked once for itself";
  { AdminImpersonation parent; }
  EXPECT_EQ(adminRequests(), before + 1) << "the parent's approval still holds";
}

TEST_F(SIDClientTest, ChildOfAnImpersonatingThread) {
  if (::geteuid() != 0 || ::getgrgid(65534) == nullptr) GTEST_SKIP() << "needs root";
  start();
  const fs::path rootOnly = dir_ / "root-only";
  fs::create_directories(rootOnly);
  // The directory is closed to all but root while its parent can be passed through, so a refusal
  // below comes from this directory itself.
  fs::permissions(rootOnly, fs::perms::owner_all);
  // Starts the helper through vexecutil on the calling thread, so the uid it prints shows which
  // identity a child receives there. Only standard output has a pipe; the -1 stands in the place
  // of the error stream's reader.
  const auto childUid = [&](const std::string& directory) {
    vexecutil exec;
    exec.stdoutPipe = true;
    exec.program = kChild;
    exec.arguments = "uid";
    exec.workingDirectory = directory;
    exec.start();
    std::string out;
    std::string err;
    EXPECT_TRUE(readPipesUntilEnd(out, err, exec.stdoutReader, -1, nullptr, 60000, SIZE_MAX));
    EXPECT_EQ(exec.process.wait().code, 0);
    return out;
  };
  // An exception must not leave the thread: it would end the test's process without its
  // tear-down, and the stand-in service left running would hold ctest's output open.
  std::thread([&] {
    try {
      // Standing differs (root process, account 65534): the child is that account.
      SIDClient client;
      client.impersonate(VSID::fromUid(65534));
      EXPECT_EQ(childUid(""), "65534");
      try {
        childUid(rootOnly.string());
        ADD_FAILURE() << "entered a directory the account may not enter";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("CreateProcessAsUser '"), std::string::npos)
            << e.what();
        // The refusal reaches the caller as an exception from start, with the usual access-denied
        // code, not as an exit code of the child.
        EXPECT_EQ(e.code(), 5u);
      }
      revertToSelf();
      EXPECT_EQ(childUid(rootOnly.string()), "0");
      // Same standing (the administrator in a root process): the process's own identity.
      AdminImpersonation admin;
      EXPECT_EQ(childUid(""), "0");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the impersonating thread failed: " << e.what();
    }
  }).join();
}

}  // namespace
}  // namespace RunTime
}  // namespace winutil
