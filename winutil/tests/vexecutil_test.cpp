// Starting real children and reading their streams.
#include "winutil/vexecutil.h"

#include "winutil/RunTime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

namespace winutil {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The path comes from a macro set by the build. The first word of the arguments selects what the
// helper does.
const std::string kHelper = WINUTIL_CHILD_HELPER;

// Sets just the program and its arguments, then starts. Pipes, files and the working directory
// must be set on exec beforehand.
void startHelper(vexecutil& exec, const std::string& arguments) {
  exec.program = kHelper;
  exec.arguments = arguments;
  exec.start();
}

// Reads a single stream to its end: -1 stands for no second stream, and SIZE_MAX for no cap. The
// limit of 60,000 ms turns a hung child into a failed check.
std::string readAll(int fd) {
  std::string out;
  std::string err;
  EXPECT_TRUE(RunTime::readPipesUntilEnd(out, err, fd, -1, nullptr, 60000, SIZE_MAX));
  return out;
}

TEST(Vexecutil, ChildGetsOnlyItsStandardDescriptors) {
  // A descriptor of the parent without close-on-exec must not reach the child either.
  const int leak = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are expected in the child anyway, so a leak there would go unnoticed.
  ASSERT_GE(leak, 3);
  vexecutil exec;
  exec.stdoutPipe = true;
  startHelper(exec, "fds");
  ::close(leak);
  EXPECT_EQ(readAll(exec.stdoutReader), "0 1 2 ");
  EXPECT_EQ(exec.process.wait().code, 0);
}

TEST(Vexecutil, NothingRedirectedGivesNullStreams) {
  char dir[] = "/tmp/winutil-exec-XXXXXX";
  // mkdtemp writes the final name over the X's, so dir must be a writable array.
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/streams";
  vexecutil exec;
  // With its streams going to /dev/null, the child can report only through a file.
  startHelper(exec, "devnull " + file);
  EXPECT_EQ(exec.process.wait().code, 0);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "/dev/null\n/dev/null\n/dev/null\n");
  fs::remove_all(dir);
}

TEST(Vexecutil, ChildOutlivesTheRecordAndIsReaped) {
  pid_t pid = -1;
  {
    vexecutil exec;
    startHelper(exec, "sleep 60000");
    pid = exec.process.pid();
  }
  // Signal 0 delivers nothing and just checks that the pid exists.
  EXPECT_EQ(::kill(pid, 0), 0) << "still running after the record went";
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Reaped by its waiter: the pid disappears instead of staying a zombie.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  bool gone = false;
  while (!gone && Clock::now() < deadline) {
    // A zombie keeps its /proc entry, so death alone is not enough: the entry goes when the child
    // is reaped.
    gone = !fs::exists("/proc/" + std::to_string(pid));
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
}

TEST(Vexecutil, StreamsAreDrainedTogether) {
  const struct {
    std::string mode;
    std::size_t limit;
    // A range, because the kept output may overshoot the limit by part of a piece: for a limit of
    // 3,000, up to 3,072 bytes pass, which is three pieces of 1,024.
    std::size_t outAtMost;
    std::size_t outAtLeast;
    std::size_t err;
  } cases[] = {
      {"stderr 204800", SIZE_MAX, 0, 0, 204800},  // stdout idle while stderr fills
      {"stdout 3000", 10, 1024, 1, 0},            // one piece kept, the rest drained
      {"stdout 3000", SIZE_MAX, 3000, 3000, 0},
      {"stdout 5000", 3000, 3072, 3000, 0},
  };
  for (const auto& c : cases) {
    vexecutil exec;
    exec.stdoutPipe = true;
    exec.stderrPipe = true;
    startHelper(exec, c.mode);
    std::string out;
    std::string err;
    EXPECT_TRUE(RunTime::readPipesUntilEnd(out, err, exec.stdoutReader, exec.stderrReader, nullptr,
                                           60000, c.limit));
    EXPECT_LE(out.size(), c.outAtMost) << c.mode;
    EXPECT_GE(out.size(), c.outAtLeast) << c.mode;
    EXPECT_EQ(err.size(), c.err) << c.mode;
    EXPECT_EQ(exec.process.wait().code, 0) << c.mode;
  }
}

TEST(Vexecutil, InputIsFedWhileOutputIsRead) {
  vexecutil exec;
  exec.stdinPipe = true;
  exec.stdoutPipe = true;
  startHelper(exec, "echo");
  // 4 MiB is far more than pipes hold by default. Writing it all before reading would block both
  // sides once the echoed output filled its pipe.
  std::string input(4 << 20, 0);
  // Since 7 is odd, the low byte runs through all 256 values, zero included: i = 37 gives 259,
  // stored as 3.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7);
  std::string out;
  std::string err;
  int grew = 0;
  ASSERT_TRUE(RunTime::readPipesUntilEnd(
      out, err, exec.stdoutReader, -1, nullptr, 60000, SIZE_MAX,
      [&](const std::string&) { ++grew; }, exec.stdinWriter, &input));
  // The number may be reused after the close, so exec must not keep it.
  exec.stdinWriter = -1;  // closed by the call once written
  EXPECT_EQ(out, input);
  EXPECT_GT(grew, 0);
  EXPECT_EQ(exec.process.wait().code, 0);
}

TEST(Vexecutil, TimeOutAndStopEvent) {
  vexecutil exec;
  exec.stdoutPipe = true;
  // The sleeping child holds its end of the pipe open, so the calls below can end only by time-out
  // or event.
  startHelper(exec, "sleep 60000");
  std::string out;
  std::string err;
  auto began = Clock::now();
  EXPECT_FALSE(RunTime::readPipesUntilEnd(out, err, exec.stdoutReader, -1, nullptr, 0, SIZE_MAX));
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(20)) << "a time-out of 0 does not wait";

  VEvent stop(true, true, nullptr);  // set before the call: reset on entry
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.set();
  });
  began = Clock::now();
  EXPECT_FALSE(RunTime::readPipesUntilEnd(out, err, exec.stdoutReader, -1, &stop, 60000, SIZE_MAX));
  // The thread uses stop by reference and must finish before stop is destroyed.
  setter.join();
  // An event still set from before would end the call at once. The bound is below 200 ms because
  // the thread may start its sleep before began is taken.
  EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(150));
  // The child outlives its record, so without this it would sleep on after the test.
  exec.process.kill(SIGKILL);
  exec.process.wait();

  std::string a = "x";
  std::string b = "y";
  // With no stream to read, the end is reached at once, even with a time-out of 0.
  EXPECT_TRUE(RunTime::readPipesUntilEnd(a, b, -1, -1, nullptr, 0, SIZE_MAX));
  // A time-out past any clock's reach is no limit, not an overflow.
  EXPECT_TRUE(RunTime::readPipesUntilEnd(a, b, -1, -1, nullptr,
                                         std::numeric_limits<std::int64_t>::max(), SIZE_MAX));
  // The old "x" and "y" are gone: the call clears both strings even when it reads nothing.
  EXPECT_EQ(a + b, "");
}

TEST(Vexecutil, SuspendedChildRunsWhenResumed) {
  vexecutil exec;
  exec.stdoutPipe = true;
  exec.suspended = true;
  startHelper(exec, "stdout 3");
  pollfd p{exec.stdoutReader, POLLIN, 0};
  // poll would also report a hang-up, so 0 means the child has neither written nor ended.
  EXPECT_EQ(::poll(&p, 1, 300), 0) << "nothing runs before the resume";
  EXPECT_TRUE(exec.process.running());
  ASSERT_TRUE(exec.process.resume());
  EXPECT_EQ(readAll(exec.stdoutReader), "xxx");
  EXPECT_EQ(exec.process.wait().code, 0);
}

TEST(Vexecutil, RedirectionsAndFailures) {
  char dir[] = "/tmp/winutil-exec-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string top = dir;
  {
    vexecutil exec;
    exec.stdoutPipe = true;
    exec.stderrToStdout = true;
    startHelper(exec, "both");
    EXPECT_EQ(readAll(exec.stdoutReader), "out\nerr\n");
  }
  {
    vexecutil exec;
    exec.stdoutFile = top + "/out.txt";
    startHelper(exec, "cwd");
    // A file gives no sign that its writer is done, unlike a pipe, so the child must end before
    // the read.
    exec.process.wait();
    std::ifstream in(top + "/out.txt");
    std::string text;
    std::getline(in, text);
    // Without a workingDirectory the child starts in the parent's.
    EXPECT_EQ(text, fs::current_path().string());
  }
  {
    vexecutil exec;
    exec.stdoutPipe = true;
    exec.workingDirectory = top;
    startHelper(exec, "cwd");
    EXPECT_EQ(readAll(exec.stdoutReader), top);
  }
  {
    // A program path with a blank is quoted into the command line.
    fs::create_directories(top + "/a b");
    fs::copy_file(kHelper, top + "/a b/helper");
    const std::vector<std::string> env = {"ONLY=this"};
    vexecutil spaced;
    spaced.stdoutPipe = true;
    // Held by pointer, so env must live at least until start() has run.
    spaced.environment = &env;
    spaced.program = top + "/a b/helper";
    spaced.arguments = "env ONLY";
    EXPECT_EQ(spaced.commandLine(), "\"" + top + "/a b/helper\" env ONLY");
    spaced.start();
    EXPECT_EQ(readAll(spaced.stdoutReader), "this");
  }
  const struct {
    // Runs after the working defaults are set and spoils one of them, so each row has a single
    // cause of failure.
    std::function<void(vexecutil&)> setup;
    std::string start;
    std::uint32_t code;
  } failures[] = {
      {[&](vexecutil& e) { e.workingDirectory = top + "/none"; }, "CreateProcess '", 2},
      {[&](vexecutil& e) { e.stdinFile = top + "/none"; },
       "Unable to create file '" + top + "/none'", 2},
      {[&](vexecutil& e) { e.program = top + "/none"; }, "CreateProcess '\"" + top + "/none\"", 2},
      {[&](vexecutil& e) {
         e.suspended = true;
         e.program = top + "/none";
       },
       "CreateProcess '\"" + top + "/none\"", 2},
  };
  for (const auto& f : failures) {
    vexecutil exec;
    exec.program = kHelper;
    exec.arguments = "cwd";
    f.setup(exec);
    try {
      exec.start();
      ADD_FAILURE() << "started: " << f.start;
    } catch (const Error& e) {
      // Searched for, not compared, because the system's error text stands before the operation in
      // the message.
      EXPECT_NE(std::string(e.what()).find(f.start), std::string::npos) << e.what();
      EXPECT_EQ(e.code(), f.code) << e.what();
    }
    // A failed start must leave no process behind to wait for, in the suspended case too.
    EXPECT_FALSE(exec.process.valid());
  }
  fs::remove_all(top);
}

}  // namespace
}  // namespace winutil
