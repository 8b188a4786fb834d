// Process starts against a real child (process_probe), which records what it received.
#include "korvel/process/Process.h"

#include "korvel/testing/ProbeRecord.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace korvel::process {
namespace {

namespace fs = std::filesystem;
using testing::ProbeRecord;
using namespace std::chrono_literals;

// Each test gets a directory of its own and starts the probe through options from probe(). The
// child writes what it received to recordPath(), and the test reads that record back with
// ProbeRecord::read(). The record is read only after wait() has returned, since before that the
// child may not have written it yet.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test binaries running side by side apart, and the random number separates the
    // tests within one process, which share a pid.
    dir_ = fs::temp_directory_path() / ("korvel-process-" + std::to_string(getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload reports through ec instead of throwing, so a failed removal cannot
    // raise an exception out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string recordPath() const { return (dir_ / "record").string(); }
  // The probe with a record file and the extra environment entries.
  SpawnOptions probe(std::vector<std::string> env = {}) const {
    SpawnOptions o;
    o.program = KORVEL_PROCESS_PROBE;
    o.environment = std::move(env);
    // The record entry must stay last: tests that move the record elsewhere overwrite
    // environment.back(), and the environment test expects this order.
    o.environment.push_back("PROBE_RECORD=" + recordPath());
    o.descriptors = standardDescriptors();
    return o;
  }
  // Starts, waits and reads the record, in that order. The checks are non-fatal, so the record is
  // still returned when the child ended differently from expectCode; a caller that depends on it
  // tests `found`.
  ProbeRecord run(const SpawnOptions& o, int expectCode = 0) {
    Process p = Process::spawn(o);
    const ExitStatus s = p.wait();
    EXPECT_FALSE(s.signaled);
    EXPECT_EQ(s.code, expectCode);
    return ProbeRecord::read(recordPath());
  }
  // No child of this process is left, reaped or not.
  static void expectNoChildren() {
    // With WNOHANG, waitpid gives 0 while a child is still running and a pid for an ended one not
    // yet reaped; -1 with ECHILD means there is none at all. Clearing errno first keeps an older
    // ECHILD from passing the check.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

  fs::path dir_;
};

TEST_F(ProcessTest, ArgumentsEnvironmentAndDirectoryArriveByteExact) {
  // Each entry would be changed by some form of quoting, splitting or text conversion: an empty
  // string, a trailing backslash, a newline, bytes that are not UTF-8. The `$(touch ...)` entry
  // creates /tmp/never if a shell ever evaluates it, which is checked at the end.
  const std::vector<std::string> args = {"argv zero",
                                         "a",
                                         "",
                                         "x y",
                                         "say \"hi\"",
                                         "back\\slash\\",
                                         "tab\there",
                                         "new\nline",
                                         "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80",
                                         "\xff\xfe not utf-8",
                                         "$(touch /tmp/never) ; | & *",
                                         "-"};
  SpawnOptions o = probe({"ONLY=this", "EMPTY=", "UNICODE=\xe2\x82\xac", "NOEQUALS"});
  o.argv = args;
  o.workingDirectory = dir_.string();
  const ProbeRecord r = run(o);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.args, args);
  // Vectors compare element by element, so the order must match too. "NOEQUALS" has no "=" and
  // must still arrive unchanged.
  EXPECT_EQ(r.env, (std::vector<std::string>{"ONLY=this", "EMPTY=", "UNICODE=\xe2\x82\xac",
                                             "NOEQUALS", "PROBE_RECORD=" + recordPath()}))
      << "exactly the given environment, nothing inherited";
  // The temporary directory may be reached through a symbolic link, while a working directory
  // asked from the system has links resolved; canonical() brings both to the same form.
  EXPECT_EQ(r.cwd, fs::canonical(dir_).string());
  EXPECT_FALSE(fs::exists("/tmp/never"));
}

TEST_F(ProcessTest, EmptyArgvRunsTheProgramAsArgvZero) {
  const ProbeRecord r = run(probe());
  // An empty argv does not start the program with zero arguments: argv[0] becomes the program
  // path.
  EXPECT_EQ(r.args, std::vector<std::string>{KORVEL_PROCESS_PROBE});
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(r.cwd, cwd) << "the parent's directory when none is given";
}

TEST_F(ProcessTest, OnlyTheNamedDescriptorsReachTheChild) {
  // Descriptors the parent left inheritable must not leak.
  int leaky[2];
  // Plain pipe() and the open() below set no close-on-exec flag, so exec alone would pass all
  // three descriptors on. They stay open until the end of the test, so every start in it has
  // something to leak.
  ASSERT_EQ(::pipe(leaky), 0);
  const int file = ::open(recordPath().c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  EXPECT_EQ(run(probe()).fds, "0,1,2");

  // Crossing mappings: child 1 is the pipe, child N the parent's stdout, where N is the pipe's
  // own number in the parent. Done in list order naively, the pipe would be lost.
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  SpawnOptions o = probe({"PROBE_STDOUT=through the pipe"});
  // One more descriptor with a number of its own: the pipe's number depends on what the test
  // runner left open.
  const int extra = out[1] == 9 ? 10 : 9;
  // Pairs are {child number, parent descriptor}. If out[1] is 7, child 1 comes from parent 7 and
  // child 7 from parent 1, so each target overwrites the other's source unless one is saved first.
  // `extra` is 9 then, or 10 when out[1] is itself 9, since naming a child number twice is refused
  // with EINVAL.
  o.descriptors = {{0, 0}, {out[1], 1}, {1, out[1]}, {2, 2}, {extra, file}};
  Process p = Process::spawn(o);
  ::close(out[1]);
  // Waiting before reading works only because the text is short enough to fit in the pipe; a child
  // with more output would block in write and never end. The read loop then finds end of file, as
  // the parent's write end is closed and the child's went with it.
  EXPECT_EQ(p.wait().code, 0);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  EXPECT_EQ(got, "through the pipe");
  std::vector<int> expected = {0, 1, 2, out[1], extra};
  // out[1] may lie on either side of `extra`, so the expected numbers are sorted before they are
  // joined. With out[1] = 7 the list is "0,1,2,7,9".
  std::sort(expected.begin(), expected.end());
  std::string list;
  for (int fd : expected) list += (list.empty() ? "" : ",") + std::to_string(fd);
  EXPECT_EQ(ProbeRecord::read(recordPath()).fds, list);

  // Mapped to their own numbers: one close-on-exec in the parent (the child gets it all the
  // same), one inheritable that serves one more child descriptor too.
  const int kept = ::fcntl(file, F_DUPFD_CLOEXEC, 20);
  // F_DUPFD takes the lowest free number from 30 up. `kept` was taken first, from 20 up, so it is
  // below `plain` in any case and the expected list can be written in ascending order without
  // sorting.
  const int plain = ::fcntl(file, F_DUPFD, 30);
  ASSERT_GE(kept, 0);
  ASSERT_GE(plain, 0);
  SpawnOptions same = probe();
  // A descriptor mapped to its own number needs care: dup2 onto the same number does nothing and
  // leaves close-on-exec set, so the flag has to be cleared separately for the child. `plain` must
  // also survive its own mapping to serve as the source of plain + 1.
  same.descriptors = {{0, 0}, {1, 1}, {2, 2}, {kept, kept}, {plain, plain}, {plain + 1, plain}};
  EXPECT_EQ(run(same).fds, "0,1,2," + std::to_string(kept) + "," + std::to_string(plain) + "," +
                               std::to_string(plain + 1));
  // Clearing the flag on the parent's descriptor instead would let children started by other
  // threads inherit it.
  EXPECT_EQ(::fcntl(kept, F_GETFD), FD_CLOEXEC) << "the parent's flag stays as it was";
  EXPECT_EQ(::fcntl(plain, F_GETFD), 0);
  ::close(kept);
  ::close(plain);

  // No descriptors at all.
  SpawnOptions none = probe();
  // An empty list means no open descriptors at all, not a fallback to the standard three.
  none.descriptors.clear();
  EXPECT_EQ(run(none).fds, "");
  for (int fd : {leaky[0], leaky[1], file}) ::close(fd);
}

TEST_F(ProcessTest, StandardInputIsTheGivenDescriptor) {
  int in[2];
  // Close-on-exec keeps the write end out of the child. If the child held a copy of in[1], it
  // would never see end of file on its own input and the wait below would hang.
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  SpawnOptions o = probe({"PROBE_STDIN=1"});
  o.descriptors = {{0, in[0]}, {1, 1}, {2, 2}};
  Process p = Process::spawn(o);
  ::close(in[0]);
  // The explicit length is needed because the text contains a NUL: 9 bytes up to the newline, the
  // NUL, 6 for "binary" and the 0xff make 17.
  const std::string data("line one\n\0binary\xff", 17);
  ASSERT_EQ(::write(in[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(in[1]);
  EXPECT_EQ(p.wait().code, 0);
  const ProbeRecord r = ProbeRecord::read(recordPath());
  EXPECT_TRUE(r.stdinRead);
  EXPECT_EQ(r.stdinData, data);
}

// A start on the caller's processor leaves the caller and the running child with the caller's
// own processor set, a narrowed one included, and so does a start that fails.
TEST_F(ProcessTest, AStartOnThisProcessorLeavesTheCallersProcessorSet) {
  // On Linux the processor set belongs to a thread, so narrowing it in a thread of its own leaves
  // the test runner's set alone. A failed ASSERT only leaves the lambda, and join() still follows.
  std::thread([&] {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    // Takes the first two permitted processors, so {0,1,2,3} becomes {0,1}. With two in the set, a
    // caller or child left pinned to a single processor compares unequal; a machine that permits
    // one processor gives a set of one.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &narrowed);
        ++taken;
      }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    const auto setOf = [](pid_t pid) {
      cpu_set_t set;
      CPU_ZERO(&set);
      EXPECT_EQ(::sched_getaffinity(pid, sizeof set, &set), 0);
      return set;
    };
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    SpawnOptions o = probe({"PROBE_STDIN=1"});
    o.descriptors = {{0, in[0]}, {1, 1}, {2, 2}};
    o.startOnThisProcessor = true;
    Process p = Process::spawn(o);
    ::close(in[0]);
    // The child runs the probe now, waiting for its input.
    cpu_set_t own = setOf(0);
    cpu_set_t child = setOf(p.pid());
    EXPECT_TRUE(CPU_EQUAL(&own, &narrowed)) << CPU_COUNT(&own) << " processors";
    EXPECT_TRUE(CPU_EQUAL(&child, &narrowed)) << CPU_COUNT(&child) << " processors";
    ::close(in[1]);
    EXPECT_EQ(p.wait().code, 0);

    o.program = (dir_ / "missing").string();
    // in[0] is closed by now, so the old mapping would itself be an error. Going back to the
    // standard descriptors leaves the missing program as the reason for the failure.
    o.descriptors = standardDescriptors();
    EXPECT_THROW(Process::spawn(o), SpawnError);
    own = setOf(0);
    EXPECT_TRUE(CPU_EQUAL(&own, &narrowed)) << CPU_COUNT(&own) << " processors";
  }).join();
}

TEST_F(ProcessTest, ExitCodesAndSignals) {
  struct Case {
    std::vector<std::string> env;
    bool signaled;
    // The exit code, or the signal number when `signaled` is set.
    int number;
    int shellCode;
  };
  // Only the low 8 bits of an exit code reach the parent, so 256 arrives as 0. The shell form of a
  // signal is 128 plus its number: 11 gives 139, 9 gives 137.
  const Case cases[] = {
      {{"PROBE_EXIT=0"}, false, 0, 0},      {{"PROBE_EXIT=1"}, false, 1, 1},
      {{"PROBE_EXIT=42"}, false, 42, 42},   {{"PROBE_EXIT=255"}, false, 255, 255},
      {{"PROBE_EXIT=256"}, false, 0, 0},    {{"PROBE_SIGNAL=11"}, true, 11, 139},
      {{"PROBE_SIGNAL=15"}, true, 15, 143}, {{"PROBE_SIGNAL=9"}, true, 9, 137},
      {{"PROBE_SIGNAL=6"}, true, 6, 134},
  };
  for (const Case& c : cases) {
    SpawnOptions o = probe(c.env);
    Process p = Process::spawn(o);
    const ExitStatus s = p.wait();
    EXPECT_EQ(s.signaled, c.signaled) << c.env[0];
    EXPECT_EQ(c.signaled ? s.signal : s.code, c.number) << c.env[0];
    EXPECT_EQ(s.shellCode(), c.shellCode) << c.env[0];
    EXPECT_FALSE(p.running());
    // The child has been reaped by the first wait(), so asking the system again would fail with
    // ECHILD; the second call has to answer from the stored status.
    EXPECT_EQ(p.wait().shellCode(), c.shellCode) << "the status stays with the object";
  }
  expectNoChildren();
}

TEST_F(ProcessTest, FailedStartsReportTheSystemErrorAndLeaveNoChild) {
  const fs::path text = dir_ / "text";
  // The file is executable but has no "#!" line, so execve refuses it with ENOEXEC. Functions such
  // as execvp would then hand it to a shell, which would create "shell-ran".
  std::ofstream(text) << "echo from a shell > " << (dir_ / "shell-ran").string() << "\n";
  fs::permissions(text, fs::perms::owner_all);
  const fs::path plain = dir_ / "plain";
  std::ofstream(plain) << "#!/bin/sh\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0700), 0);

  struct Case {
    std::string what;
    SpawnOptions options;
    int error;
  };
  // Starts from options that work and applies one change, so the expected error can come only from
  // that change.
  const auto with = [&](auto change) {
    SpawnOptions o = probe();
    change(o);
    return o;
  };
  const Case cases[] = {
      {"missing program", with([&](SpawnOptions& o) { o.program = (dir_ / "none").string(); }),
       ENOENT},
      {"empty program", with([&](SpawnOptions& o) { o.program.clear(); }), ENOENT},
      {"no shell fallback", with([&](SpawnOptions& o) { o.program = text.string(); }), ENOEXEC},
      {"not executable", with([&](SpawnOptions& o) { o.program = plain.string(); }), EACCES},
      {"a directory", with([&](SpawnOptions& o) { o.program = dir_.string(); }), EACCES},
      {"a fifo", with([&](SpawnOptions& o) { o.program = (dir_ / "fifo").string(); }), EACCES},
      {"missing directory",
       with([&](SpawnOptions& o) { o.workingDirectory = (dir_ / "none").string(); }), ENOENT},
      {"closed descriptor", with([&](SpawnOptions& o) {
         // 987 stands for a parent descriptor that is not open; the test relies on the runner not
         // having opened that many.
         o.descriptors.push_back({5, 987});
       }),
       EBADF},
      {"child descriptor twice", with([&](SpawnOptions& o) {
         o.descriptors.push_back({1, 2});
       }),
       EINVAL},
      {"negative child descriptor", with([&](SpawnOptions& o) {
         o.descriptors.push_back({-1, 2});
       }),
       EINVAL},
      {"NUL in an argument", with([&](SpawnOptions& o) {
         // The length is given because a plain literal would end at the NUL and become the valid
         // argument "a".
         o.argv = {"p", std::string("a\0b", 3)};
       }),
       EINVAL},
      {"NUL in the environment",
       with([&](SpawnOptions& o) { o.environment.push_back(std::string("A=\0", 3)); }), EINVAL},
      {"NUL in the program",
       with([&](SpawnOptions& o) { o.program = std::string(KORVEL_PROCESS_PROBE) + '\0'; }),
       EINVAL},
  };
  for (const Case& c : cases) {
    try {
      Process::spawn(c.options);
      ADD_FAILURE() << c.what << ": started";
    } catch (const SpawnError& e) {
      EXPECT_EQ(e.systemError(), c.error) << c.what << ": " << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "shell-ran"));
  // No record means the probe did not run in any of the cases, not even in those refused for a bad
  // argument or descriptor.
  EXPECT_FALSE(fs::exists(recordPath()));
  expectNoChildren();
}

TEST_F(ProcessTest, TheChildStartsWithAnEmptyMaskAndOnlyTheUsersIgnoredSignals) {
  // What a runtime may have set (ignored SIGPIPE and SIGXFSZ, a handler, blocked signals) does
  // not reach the child; what nohup set (ignored SIGHUP) does.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGUSR1, [](int) {});
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGCHLD);
  // The signal mask and ignored signals pass through exec, while caught signals return to their
  // default there. The start therefore has to empty the mask and reset SIGPIPE and SIGXFSZ itself.
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, nullptr), 0);
  const ProbeRecord r = run(probe());
  EXPECT_EQ(r.blocked, "");
  EXPECT_EQ(r.ignored, std::to_string(SIGHUP));
  sigprocmask(SIG_UNBLOCK, &block, nullptr);
}

TEST_F(ProcessTest, ProcessGroupAndPriority) {
  const ProbeRecord same = run(probe());
  EXPECT_EQ(same.pgid, ::getpgrp());
  SpawnOptions own = probe();
  own.newProcessGroup = true;
  const ProbeRecord leader = run(own);
  EXPECT_EQ(leader.pgid, leader.pid);

  // getpriority may return -1 as a valid nice value, so only errno tells an error apart, and it
  // must be zero beforehand.
  errno = 0;
  const int before = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  // Raising the nice value needs no privilege. It is capped at 19, the highest: 0 gives 3, and 18
  // gives 19 rather than 21.
  const int wanted = std::min(before + 3, 19);
  ASSERT_EQ(::setpriority(PRIO_PROCESS, 0, wanted), 0);
  EXPECT_EQ(run(probe()).nice, wanted) << "nice is inherited";
}

TEST_F(ProcessTest, LivenessSignalsAndTimedWaits) {
  // The sleep is far longer than the checks that follow, so the child is still alive for them; the
  // SIGTERM below ends it early.
  Process p = Process::spawn(probe({"PROBE_SLEEP_MS=60000"}));
  ASSERT_TRUE(p.valid());
  EXPECT_GE(p.pidfd(), 0);
  EXPECT_TRUE(p.running());
  EXPECT_FALSE(p.tryWait());
  EXPECT_FALSE(p.waitFor(20ms));
  struct pollfd none = {p.pidfd(), POLLIN, 0};
  EXPECT_EQ(::poll(&none, 1, 0), 0) << "the pidfd is readable only after the end";

  EXPECT_TRUE(p.kill(SIGTERM));
  struct pollfd ended = {p.pidfd(), POLLIN, 0};
  // The 30 seconds are an upper bound, not a delay: poll returns as soon as the child ends. After
  // it the end is certain, so running() can be checked without a race.
  EXPECT_EQ(::poll(&ended, 1, 30000), 1);
  EXPECT_FALSE(p.running()) << "ended, not yet reaped";
  const auto s = p.waitFor(30000ms);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->signaled);
  EXPECT_EQ(s->signal, SIGTERM);
  EXPECT_FALSE(p.kill(SIGKILL)) << "a reaped child's pid may name someone else";
  ASSERT_TRUE(p.status());
  expectNoChildren();
}

TEST_F(ProcessTest, OwnershipMovesAndEndedChildrenAreReaped) {
  // Declared outside the block so the pid can still be looked up after the last owner has been
  // destroyed.
  pid_t pid;
  {
    Process a = Process::spawn(probe());
    pid = a.pid();
    Process b = std::move(a);
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.pid(), pid);
    Process c;
    c = std::move(b);
    while (c.running()) std::this_thread::sleep_for(1ms);
  }
  // An ended child keeps its /proc entry until it is reaped. No wait() was called above, so the
  // entry can be gone only if the destructor of `c` reaped it.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "no zombie left";
  Process empty;
  EXPECT_FALSE(empty.running());
  EXPECT_FALSE(empty.kill(SIGTERM));
  EXPECT_THROW(empty.wait(), SpawnError);
}

TEST_F(ProcessTest, WaitFailsWhenSomeoneElseReaped) {
  Process p = Process::spawn(probe());
  siginfo_t info{};
  // Without WNOWAIT, waitid reaps the child behind the object's back. The later wait() has no
  // status to fetch and must report ECHILD rather than invent a result.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(p.pid()), &info, WEXITED), 0);
  try {
    p.wait();
    ADD_FAILURE() << "no error";
  } catch (const SpawnError& e) {
    EXPECT_EQ(e.systemError(), ECHILD);
  }
}

TEST_F(ProcessTest, ConcurrentStartsKeepTheirDescriptorsApart) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs; it is
    // part of the record's name.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Each thread holds inheritable descriptors while the others start children.
        int held[2];
        if (::pipe(held) != 0) {
          ++failures;
          return;
        }
        SpawnOptions o = probe();
        const std::string path = recordPath() + "-" + std::to_string(t) + "-" + std::to_string(i);
        // Replaces the entry probe() put last, giving each of the 20 starts a record of its own
        // that no other thread overwrites.
        o.environment.back() = "PROBE_RECORD=" + path;
        Process p = Process::spawn(o);
        // A pipe end leaked from any thread would appear as a further number after "0,1,2".
        if (p.wait().code != 0 || ProbeRecord::read(path).fds != "0,1,2") ++failures;
        ::close(held[0]);
        ::close(held[1]);
      }
    });
  }
  // All threads must be done before expectNoChildren(), whose waitpid(-1) could otherwise reap a
  // child another thread is still waiting for.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  expectNoChildren();
}

// The forked starts (another account, suspended) keep every rule of the plain one.
TEST_F(ProcessTest, ForkedStartsKeepTheStartRules) {
  enum Mode { kOwnAccount, kSuspended };
  int leaky[2];
  ASSERT_EQ(::pipe(leaky), 0);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGUSR1, [](int) {});
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, nullptr), 0);
  for (const Mode mode : {kOwnAccount, kSuspended}) {
    SCOPED_TRACE(mode == kOwnAccount ? "own account" : "suspended");
    SpawnOptions o = probe({"A=b c"});
    o.argv = {"zero", "", "x y", "$(touch /tmp/never); |"};
    o.workingDirectory = dir_.string();
    o.newProcessGroup = true;
    // Naming the account the test already runs under takes the account path without changing to
    // another user.
    if (mode == kOwnAccount) o.account = accountOf(::geteuid());
    o.suspended = mode == kSuspended;
    Process p = Process::spawn(o);
    if (mode == kSuspended) {
      // Without resume() the child stays stopped and the wait() below would not return.
      EXPECT_TRUE(p.resume());
    }
    EXPECT_EQ(p.wait().code, 0);
    const ProbeRecord r = ProbeRecord::read(recordPath());
    EXPECT_EQ(r.args, o.argv);
    EXPECT_EQ(r.env, o.environment);
    EXPECT_EQ(r.cwd, dir_.string());
    EXPECT_EQ(r.fds, "0,1,2");
    EXPECT_EQ(r.pgid, r.pid);
    EXPECT_EQ(r.blocked, "");
    EXPECT_EQ(r.ignored, std::to_string(SIGHUP));
    // Removed so the second mode cannot pass on the first one's record, and so the check after the
    // failing starts finds no file.
    fs::remove(recordPath());
  }
  sigprocmask(SIG_UNBLOCK, &block, nullptr);
  ::signal(SIGHUP, SIG_DFL);
  ::close(leaky[0]);
  ::close(leaky[1]);

  const fs::path plain = dir_ / "plain";
  std::ofstream(plain) << "#!/bin/sh\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    std::string what;
    std::string program;
    std::string directory;
    int error;
  };
  const Case cases[] = {
      {"missing program", (dir_ / "none").string(), "", ENOENT},
      {"not executable", plain.string(), "", EACCES},
      {"missing directory", KORVEL_PROCESS_PROBE, (dir_ / "none").string(), ENOENT},
  };
  for (const Mode mode : {kOwnAccount, kSuspended}) {
    for (const Case& c : cases) {
      SpawnOptions o = probe();
      o.program = c.program;
      o.workingDirectory = c.directory;
      if (mode == kOwnAccount) o.account = accountOf(::geteuid());
      o.suspended = mode == kSuspended;
      try {
        // Both modes must throw from spawn() itself. For a suspended start this means a missing or
        // non-executable program is reported at once, not after a later resume().
        Process::spawn(o);
        ADD_FAILURE() << c.what << ": started";
      } catch (const SpawnError& e) {
        EXPECT_EQ(e.systemError(), c.error) << c.what << ": " << e.what();
      }
    }
  }
  EXPECT_FALSE(fs::exists(recordPath()));
  expectNoChildren();
}

TEST_F(ProcessTest, SuspendedChildRunsOnlyWhenResumed) {
  SpawnOptions o = probe();
  o.suspended = true;
  Process p = Process::spawn(o);
  // Gives a program that was wrongly let run time to write its record; the missing file would
  // prove little if checked immediately.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(p.running());
  EXPECT_FALSE(fs::exists(recordPath())) << "the program has not run";
  ASSERT_TRUE(p.resume());
  EXPECT_EQ(p.wait().code, 0);
  EXPECT_TRUE(ProbeRecord::read(recordPath()).found);

  // A suspended child that is killed instead ends and is reaped like any other.
  Process stopped = Process::spawn(o);
  const pid_t pid = stopped.pid();
  // SIGKILL also ends a stopped process, so no resume() is needed before the wait.
  EXPECT_TRUE(stopped.kill(SIGKILL));
  const ExitStatus s = stopped.wait();
  EXPECT_TRUE(s.signaled);
  EXPECT_EQ(s.signal, SIGKILL);
  // Dropped while still stopped: killed here so the destructor's reap finds it ended.
  {
    Process dropped = Process::spawn(o);
    dropped.kill(SIGKILL);
    dropped.waitFor(30000ms);
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
  expectNoChildren();
}

TEST_F(ProcessTest, StartsAsAnotherAccount) {
  if (::geteuid() != 0) {
    SpawnOptions o = probe();
    o.account = accountOf(::geteuid());
    // The account is otherwise the caller's own; asking for uid 0 without being root must be
    // refused, not silently run as the caller.
    o.account->uid = 0;
    EXPECT_THROW(Process::spawn(o), SpawnError) << "only root may change account";
    GTEST_SKIP() << "the account switch needs root";
  }
  SpawnOptions::Account nobody;
  try {
    nobody = accountOf(65534);
  } catch (const SpawnError&) {
    GTEST_SKIP() << "no account 65534";
  }
  EXPECT_EQ(nobody.uid, 65534u);
  EXPECT_THROW(accountOf(4012345678u), SpawnError);
  // Root's supplementary groups must not follow the child.
  const gid_t extra[] = {0, 4};
  // Gives the parent known supplementary groups, so that any passed on to the child would show in
  // its recorded groups.
  ASSERT_EQ(::setgroups(2, extra), 0);
  const fs::path shared = dir_ / "shared";
  fs::create_directories(shared);
  // The child writes its record as the other account, so this directory has to be writable by
  // everyone.
  fs::permissions(shared, fs::perms::all);
  const fs::path rootOnly = dir_ / "root-only";
  fs::create_directories(rootOnly);
  fs::permissions(rootOnly, fs::perms::owner_all);
  const fs::path privateProgram = dir_ / "private-probe";
  fs::copy_file(KORVEL_PROCESS_PROBE, privateProgram);
  // Root may enter `rootOnly` and run this copy, the other account may not. EACCES for both
  // therefore shows that the switch happens before the directory change and the exec.
  fs::permissions(privateProgram, fs::perms::owner_all);

  const std::string record = (shared / "record").string();
  struct Case {
    std::string what;
    std::string program;
    std::string directory;
    int error;  // 0: runs
  };
  const Case cases[] = {
      {"runs as the account", KORVEL_PROCESS_PROBE, shared.string(), 0},
      {"directory entered with the account's rights", KORVEL_PROCESS_PROBE, rootOnly.string(),
       EACCES},
      {"program executed with the account's rights", privateProgram.string(), "", EACCES},
  };
  for (const bool suspended : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + (suspended ? " (suspended)" : ""));
      SpawnOptions o = probe();
      o.environment.back() = "PROBE_RECORD=" + record;
      o.program = c.program;
      o.workingDirectory = c.directory;
      o.account = nobody;
      o.suspended = suspended;
      if (c.error != 0) {
        try {
          Process::spawn(o);
          ADD_FAILURE() << "started";
        } catch (const SpawnError& e) {
          EXPECT_EQ(e.systemError(), c.error) << e.what();
        }
        continue;
      }
      Process p = Process::spawn(o);
      if (suspended) p.resume();
      EXPECT_EQ(p.wait().code, 0);
      const ProbeRecord r = ProbeRecord::read(record);
      const std::string gid = std::to_string(nobody.gid);
      // Three user ids, then three group ids. A 0 left in any of the first three places would mean
      // the child had kept one of root's ids.
      EXPECT_EQ(r.ids, "65534,65534,65534," + gid + "," + gid + "," + gid);
      std::string groups;
      for (const gid_t g : nobody.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
      EXPECT_EQ(r.groups, groups);
      EXPECT_EQ(r.fds, "0,1,2");
      // The record is removed after each successful run, so the suspended round cannot read the
      // one left by the plain round.
      fs::remove(record);
    }
  }
  ::setgroups(0, nullptr);
  expectNoChildren();
}

TEST(ProcessEnvironment, CurrentEnvironmentIsTheProcessEnvironment) {
  ::setenv("KORVEL_PROCESS_MARK", "a b=c", 1);
  const auto env = currentEnvironment();
  // The entry is compared whole; a value with a space and a second "=" must come back uncut.
  EXPECT_NE(std::find(env.begin(), env.end(), "KORVEL_PROCESS_MARK=a b=c"), env.end());
  EXPECT_EQ(standardDescriptors(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}}));
}

}  // namespace
}  // namespace korvel::process
