// The process runner on its own: pipes for the handles it does not pass on, its own process
// group by default, the start logged with passwords masked, failures with the system error.
#include "ProcessRunner.h"

#include "korvel/testing/PanelEnvironment.h"
#include "korvel/testing/ProbeRecord.h"
#include "winutil/Logging.h"
#include "winutil/RunTime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace ignix {
namespace {

namespace fs = std::filesystem;
using korvel::process::testing::ProbeRecord;

// Every log line of the process.
struct Lines : winutil::LogListener {
  // Static, because the log manager takes ownership of the listener and the tests keep no pointer
  // to it.
  static std::mutex lock;
  static std::vector<std::pair<int, std::string>> lines;
  void onException(int level, const winutil::vexception& e) override {
    // The lock is left to onMessage: std::mutex is not recursive, so taking it here as well would
    // deadlock.
    onMessage(level, e.message());
  }
  void onMessage(int level, const std::string& text) override {
    std::lock_guard<std::mutex> guard(lock);
    lines.emplace_back(level, text);
  }
};
std::mutex Lines::lock;
std::vector<std::pair<int, std::string>> Lines::lines;

// Returns once every write end of the pipe is closed, or on a read error.
std::string drain(int fd) {
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
  return data;
}

class ProcessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_ = std::make_unique<korvel::testing::PanelEnvironment>("ignix-runner");
    dir_ = panel_->dir();
    // An empty registry, no system log: only the listener sees the lines.
    setenv("KORVEL_SYSLOG_SOCKET", (dir_ / "no-syslog").c_str(), 1);
    winutil::LogManager::getInstance().addListener(std::make_unique<Lines>());
  }
  void TearDown() override { panel_.reset(); }
  std::string record() const { return (dir_ / "record").string(); }
  std::unique_ptr<korvel::testing::PanelEnvironment> panel_;
  fs::path dir_;
};

TEST_F(ProcessRunnerTest, HandlesNotPassedOnArePipes) {
  ProcessRunner runner;
  const std::string line =
      runner.start(KORVEL_PROCESS_PROBE, "a \"b c\" password=s3cret",
                   {"PROBE_RECORD=" + record(), "PROBE_STDIN=1", "PROBE_STDOUT=to the pipe"},
                   dir_.string(), false, false);
  // Only the program is put in quotes; the arguments follow as they were given.
  EXPECT_EQ(line, std::string("\"") + KORVEL_PROCESS_PROBE + "\" a \"b c\" password=s3cret")
      << "the command line comes back unmasked";
  ASSERT_GE(runner.stdinWrite(), 0);
  ASSERT_GE(runner.stdoutRead(), 0);
  ASSERT_GE(runner.stderrRead(), 0);
  // Three bytes fit in an empty pipe, so this cannot block. Closing the write end next gives the
  // probe its end of input; without that, a probe reading to the end and the drain below would
  // wait for each other.
  ASSERT_EQ(::write(runner.stdinWrite(), "fed", 3), 3);
  ::close(runner.stdinWrite());
  // Output is read before the wait, since a child that fills a pipe nobody reads would never exit.
  EXPECT_EQ(drain(runner.stdoutRead()), "to the pipe");
  EXPECT_EQ(drain(runner.stderrRead()), "");
  EXPECT_EQ(runner.waitExitCode(), 0u);

  const ProbeRecord r = ProbeRecord::read(record());
  // The quotes only group: "b c" arrives as one argument without them, and the password reaches
  // the child in clear.
  EXPECT_EQ(r.args,
            (std::vector<std::string>{KORVEL_PROCESS_PROBE, "a", "b c", "password=s3cret"}));
  EXPECT_EQ(r.stdinData, "fed");
  EXPECT_EQ(r.fds, "0,1,2");
  EXPECT_EQ(r.env, (std::vector<std::string>{"PROBE_RECORD=" + record(), "PROBE_STDIN=1",
                                             "PROBE_STDOUT=to the pipe"}))
      << "an explicit environment is the whole environment";
  // The working directory is reported with symbolic links resolved, and the temporary folder's
  // path may contain some.
  EXPECT_EQ(r.cwd, fs::canonical(dir_).string());
  // A process whose group id equals its own id leads that group.
  EXPECT_EQ(r.pgid, r.pid) << "without a window: a process group of its own";

  std::lock_guard<std::mutex> guard(Lines::lock);
  ASSERT_EQ(Lines::lines.size(), 1u);
  EXPECT_EQ(Lines::lines[0].first, winutil::LogLevel::Info);
  EXPECT_EQ(Lines::lines[0].second.find("s3cret"), std::string::npos) << Lines::lines[0].second;
  // The masked argument is written in quotes as a whole. Only the start of the line is pinned
  // here; the check above covers the password in the rest, including the command line.
  EXPECT_EQ(Lines::lines[0].second.rfind(std::string("path: ") + KORVEL_PROCESS_PROBE +
                                             ", args: a \"b c\" \"password=*\", cmdLine ",
                                         0),
            0u)
      << Lines::lines[0].second;
}

TEST_F(ProcessRunnerTest, FailedStartsAreLoggedAndRaised) {
  const fs::path script = dir_ / "engine";
  // The script exists but its interpreter does not, and the system reports that as error 2, the
  // same as for a missing file.
  std::ofstream(script) << "#!/nonexistent/sh\n";
  // Without the execute permission the start would fail with a permission error instead.
  fs::permissions(script, fs::perms::owner_all);
  ProcessRunner runner;
  try {
    runner.start(script.string(), "pwd=hidden", false);
    ADD_FAILURE() << "started";
  } catch (const winutil::RunTime::PathNotFoundException& e) {
    // The exception's text masks the password too, so whoever prints it does not reveal the
    // argument.
    EXPECT_EQ(std::string(e.what()), "Unable to start (" + script.string() + " \"pwd=*\"): (2) " +
                                         winutil::systemMessage(2));
  }
  std::lock_guard<std::mutex> guard(Lines::lock);
  ASSERT_EQ(Lines::lines.size(), 1u) << "the start is logged whether or not it succeeded";
  EXPECT_EQ(Lines::lines[0].second.find("hidden"), std::string::npos);
  // The failed start left the runner without a child, and waiting then has to throw rather than
  // return some exit code.
  EXPECT_THROW(runner.waitExitCode(), std::runtime_error) << "nothing to wait for";
}

}  // namespace
}  // namespace ignix
