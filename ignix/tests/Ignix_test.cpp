// The launcher as a program: a probe stands where the engine lives under a scratch product root,
// served by the stand-in panel service, and records what it received.
#include "IgnixTestUtil.h"
#include "korvel/process/Process.h"
#include "korvel/testing/ProbeRecord.h"
#include "winutil/RunTime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace ignix {
namespace {

namespace fs = std::filesystem;
using korvel::process::Process;
using korvel::process::testing::ProbeRecord;
using Args = std::vector<std::string>;
using namespace std::chrono_literals;

struct Outcome {
  korvel::process::ExitStatus status;
  std::string out;
  std::string err;
};

// Everything readable from a descriptor until its end.
std::string drain(int fd) {
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
  return data;
}

class IgnixTest : public testing::ServiceFixture {
 protected:
  // The launcher and the engine inherit the ignored signals of whoever started the test (nohup,
  // a shell's background job ignores SIGINT): the cases below expect the default dispositions,
  // so the test sets them and puts the inherited ones back when it ends.
  void SetUp() override {
    for (std::size_t i = 0; i < std::size(kResetSignals); ++i) {
      struct sigaction byDefault {};
      byDefault.sa_handler = SIG_DFL;
      ASSERT_EQ(::sigaction(kResetSignals[i], &byDefault, &inherited_[i]), 0);
    }
    ServiceFixture::SetUp();
    fs::create_symlink(KORVEL_PROCESS_PROBE, engine());
  }
  void TearDown() override {
    ServiceFixture::TearDown();
    for (std::size_t i = 0; i < std::size(kResetSignals); ++i)
      ::sigaction(kResetSignals[i], &inherited_[i], nullptr);
  }
  static constexpr int kResetSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
  struct sigaction inherited_[std::size(kResetSignals)]{};
  std::string recordPath() const { return (dir_ / "record").string(); }
  ProbeRecord record() const { return ProbeRecord::read(recordPath()); }

  // Starts the launcher (through `prefix`, say nice) with the arguments and extra environment;
  // its standard input holds `input`, its output is collected.
  Process start(const Args& args, const Args& env = {}, const std::string& input = "",
                const Args& prefix = {}) {
    korvel::process::SpawnOptions o;
    o.argv = prefix;
    o.argv.push_back(IGNIX_PROGRAM);
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.program = o.argv[0] == IGNIX_PROGRAM ? IGNIX_PROGRAM : "/usr/bin/" + o.argv[0];
    o.environment = korvel::process::currentEnvironment();
    o.environment.push_back("PROBE_RECORD=" + recordPath());
    o.environment.insert(o.environment.end(), env.begin(), env.end());
    int in[2];
    int out[2];
    int err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    o.descriptors = {{0, in[0]}, {1, out[1]}, {2, err[1]}};
    // An inheritable descriptor of the launcher's own must not reach the engine either.
    o.descriptors.push_back({7, in[0]});
    Process p = Process::spawn(o);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    out_ = out[0];
    err_ = err[0];
    return p;
  }
  Outcome finish(Process& p) {
    Outcome r;
    r.out = drain(out_);
    r.err = drain(err_);
    ::close(out_);
    ::close(err_);
    const auto s = p.waitFor(120s);
    EXPECT_TRUE(s) << "the launcher did not end";
    if (!s) {
      p.kill(SIGKILL);
      r.status = p.wait();
    } else {
      r.status = *s;
    }
    return r;
  }
  Outcome run(const Args& args, const Args& env = {}, const std::string& input = "",
              const Args& prefix = {}) {
    Process p = start(args, env, input, prefix);
    return finish(p);
  }
  // The launcher's failure as logged on its standard output: the cause, then its trail.
  static std::string trail() {
    return "\n   at Unable to execute Korvel engine PHP(wmain line 31)";
  }

  int out_ = -1;
  int err_ = -1;
};

TEST_F(IgnixTest, ArgumentsReachTheEngineByteExact) {
  startService();
  const Args cases[] = {
      {},
      {"a", "b", "x y", "", "say \"hi\""},
      {"C:\\dir\\", "C:\\my dir\\", "a\\\"b", "a=b", "&", "|", ",", "x;y", "^!'+`~()[]{}<>"},
      {"tab\there", "new\nline", "\xc2\xa0nbsp", "\xe3\x80\x80ideographic space",
       "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "\xff\xfe bytes", "trailing\\", "\\\\server\\share"},
      {"--help"},
      {"--version", "-n", "-r", "echo 1;"},
      {"\"", "\"\"", "\\\"", "\\", "", ""},
  };
  for (const Args& args : cases) {
    fs::remove(recordPath());
    const Outcome r = run(args);
    EXPECT_EQ(r.status.shellCode(), 0);
    const ProbeRecord rec = record();
    ASSERT_TRUE(rec.found);
    ASSERT_FALSE(rec.args.empty());
    EXPECT_EQ(rec.args[0], engine().string());
    EXPECT_EQ(Args(rec.args.begin() + 1, rec.args.end()), args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "") << "quiet unless something is wrong";
  }
}

TEST_F(IgnixTest, TheEngineGetsTheLaunchersHandlesEnvironmentDirectoryAndPriority) {
  startService();
  const std::string input("input line\n\0\xff binary", 20);
  Outcome r = run({"x"}, {"PROBE_STDIN=1", "PROBE_STDOUT=engine output"}, input);
  EXPECT_EQ(r.status.shellCode(), 0);
  EXPECT_EQ(r.out, "engine output");
  EXPECT_EQ(r.err, "");
  ProbeRecord rec = record();
  EXPECT_EQ(rec.stdinData, input);
  EXPECT_EQ(rec.fds, "0,1,2") << "neither the service connection nor descriptor 7 leak";
  EXPECT_EQ(rec.pgid, ::getpgrp()) << "the engine shares the launcher's terminal group";
  EXPECT_EQ(rec.blocked, "");
  EXPECT_EQ(rec.ignored, "") << "the launcher's own handling of SIGINT is not the engine's";
  EXPECT_NE(std::find(rec.env.begin(), rec.env.end(), "PROBE_RECORD=" + recordPath()),
            rec.env.end());
  EXPECT_NE(
      std::find(rec.env.begin(), rec.env.end(), "KORVEL_PIPE_DIR=" + (dir_ / "pipes").string()),
      rec.env.end());
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(rec.cwd, cwd);

  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  r = run({}, {}, "", {"nice", "-n", "5"});
  EXPECT_EQ(r.status.shellCode(), 0);
  EXPECT_EQ(record().nice, std::min(nice + 5, 19));
  // Under nohup the engine ignores hang-ups too.
  r = run({}, {}, "", {"nohup"});
  EXPECT_EQ(r.status.shellCode(), 0);
  EXPECT_EQ(record().ignored, std::to_string(SIGHUP));
}

TEST_F(IgnixTest, ExitCodesComeBack) {
  startService();
  struct Case {
    std::string env;
    int code;
  };
  const Case cases[] = {{"PROBE_EXIT=0", 0},      {"PROBE_EXIT=1", 1},      {"PROBE_EXIT=42", 42},
                        {"PROBE_EXIT=255", 255},  {"PROBE_SIGNAL=11", 139}, {"PROBE_SIGNAL=9", 137},
                        {"PROBE_SIGNAL=15", 143}, {"PROBE_SIGNAL=6", 134}};
  for (const Case& c : cases) {
    const Outcome r = run({"a"}, {c.env});
    EXPECT_FALSE(r.status.signaled) << c.env;
    EXPECT_EQ(r.status.code, c.code) << c.env;
    // The Warning line of a non-zero code is not for the console by default.
    EXPECT_EQ(r.out, "") << c.env;
    EXPECT_EQ(r.err, "") << c.env;
  }
}

// Each start reads the panel's settings once, as they are then: what changed between two starts
// is the later one's. Two settings read at both ends of a run: the product root that the crash
// reports' folder is made under (read as the launcher loads) and the Debug switch, which sends
// the Warning line of a non-zero exit code to the debug log under that root (read once the
// engine has ended).
TEST_F(IgnixTest, EachStartReadsTheSettingsAsTheyAreThen) {
  startService();
  const struct {
    const char* root;
    std::uint32_t debug;
  } starts[] = {{"first", 0}, {"second", 1}, {"third", 0}};
  for (const auto& s : starts) {
    const fs::path root = dir_ / s.root;
    fs::create_directories(root / "admin" / "logs");
    setValue("PRODUCT_ROOT_D", root.string());
    setDword("Debug", s.debug);
    const Outcome r = run({"a"}, {"PROBE_EXIT=3"});
    EXPECT_EQ(r.status.code, 3) << s.root;
    EXPECT_TRUE(fs::is_directory(root / "etc" / "crashdumps")) << s.root;
    EXPECT_EQ(!fs::is_empty(root / "admin" / "logs"), s.debug != 0) << s.root;
  }
}

// Each start prunes the crash reports' folder to CrashDumpsMaxCount while the engine runs, the
// newest kept, whatever the engine's code: the launcher then ends without its objects' teardown,
// which would otherwise have pruned at exit.
TEST_F(IgnixTest, EachStartPrunesTheCrashReports) {
  startService();
  setValue("PRODUCT_ROOT_D", root_.string());
  setDword("CrashDumpsMaxCount", 2);
  const fs::path dumps = root_ / "etc" / "crashdumps";
  for (const char* exit : {"PROBE_EXIT=0", "PROBE_EXIT=3"}) {
    fs::remove_all(dumps);
    fs::create_directories(dumps);
    const auto now = fs::file_time_type::clock::now();
    for (int i : {2, 0, 3, 1}) {
      const fs::path file = dumps / ("r" + std::to_string(i) + ".dmp");
      std::ofstream(file) << i;
      fs::last_write_time(file, now - std::chrono::minutes(10 - i));
    }
    const Outcome r = run({"a"}, {exit});
    EXPECT_EQ(r.status.code, std::string(exit) == "PROBE_EXIT=0" ? 0 : 3) << exit;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dumps)) {
      left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{"r2.dmp", "r3.dmp"})) << exit;
  }
}

// The start's Info line ("path: ..., args: ..., cmdLine ...") is made only where it goes: with
// the Debug switch on it is in the debug log, passwords masked; with it off no log is written.
TEST_F(IgnixTest, TheStartLineGoesToTheDebugLogWithTheDebugSwitch) {
  startService();
  setValue("PRODUCT_ROOT_D", root_.string());
  const fs::path logs = root_ / "admin" / "logs";
  // The records are UTF-16LE; the line's ASCII start, so spelled.
  const auto utf16 = [](const std::string& ascii) {
    std::string wide;
    for (const char c : ascii) wide += {c, '\0'};
    return wide;
  };
  for (const std::uint32_t debug : {1u, 0u}) {
    fs::remove_all(logs);
    fs::create_directories(logs);
    setDword("Debug", debug);
    const Outcome r = run({"a", "password=s3cret"}, {"PROBE_EXIT=0"});
    EXPECT_EQ(r.status.code, 0) << debug;
    std::string written;
    for (const auto& entry : fs::directory_iterator(logs)) {
      std::ifstream in(entry.path(), std::ios::binary);
      written.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (debug == 0) {
      EXPECT_EQ(written, "") << "nothing goes to the log without the Debug switch";
      continue;
    }
    EXPECT_NE(written.find(
                  utf16("Info: path: " + engine().string() + ", args: a \"password=*\", cmdLine ")),
              std::string::npos);
    EXPECT_EQ(written.find(utf16("s3cret")), std::string::npos);
  }
}

TEST_F(IgnixTest, SignalsToTheLauncher) {
  startService();
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    fs::remove(recordPath());
    Process p = start({}, {"PROBE_SLEEP_MS=30000"});
    // The engine has started once it wrote its record.
    for (int i = 0; i < 6000 && !record().found; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(record().found);
    const pid_t engine = static_cast<pid_t>(record().pid);
    ASSERT_EQ(::kill(p.pid(), signal), 0);
    if (signal == SIGINT) {
      // Left to the engine (the terminal sends it to the whole group): nothing happens here.
      EXPECT_FALSE(p.waitFor(300ms)) << "the launcher left on SIGINT";
      ASSERT_EQ(::kill(engine, SIGTERM), 0);
    }
    const Outcome r = finish(p);
    EXPECT_FALSE(r.status.signaled) << signal;
    EXPECT_EQ(r.status.code, signal == SIGINT ? 128 + SIGTERM : 128 + signal) << signal;
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(engine) + "/exe")) << "engine left behind";
  }
}

TEST_F(IgnixTest, AMissingEngineIsNotRecognized) {
  startService();
  fs::remove(engine());
  // Not the engine: an ini file beside it, a directory named like it, a FIFO that would block.
  writeFile(root_ / "admin" / "engine" / "php.ini", "[PHP]\n", fs::perms::owner_read);
  fs::create_directories(root_ / "admin" / "engine" / "php.d");
  ASSERT_EQ(::mkfifo((root_ / "admin" / "engine" / "php.fifo").c_str(), 0600), 0);
  Outcome r = run({"a"});
  EXPECT_EQ(r.status.code, 1);
  const std::string ini = engine().string() + ".ini";
  EXPECT_EQ(r.out, "Unable to start (" + ini + "): Is not a known application" + trail());
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(record().found);

  fs::remove(root_ / "admin" / "engine" / "php.ini");
  r = run({"a"});
  EXPECT_EQ(r.status.code, 1);
  EXPECT_EQ(r.out, "'" + engine().string() +
                       "' is not recognized as an internal or external command, operable program "
                       "or batch file." +
                       trail());
  // A directory in the engine's place.
  fs::create_directories(engine());
  EXPECT_EQ(run({}).status.code, 1);
  EXPECT_FALSE(record().found);
}

TEST_F(IgnixTest, AnEngineThatCannotRunIsReportedWithTheSystemError) {
  startService();
  fs::remove(engine());
  // Executable, but not a format the system runs: a start failure, not a shell.
  writeFile(engine(), "#!/nonexistent/interpreter\n", fs::perms::owner_all);
  Outcome r = run({"a", "password=s3cret"});
  EXPECT_EQ(r.status.code, 1);
  EXPECT_EQ(r.out, "Unable to start (" + engine().string() + " a \"password=*\"): (2) " +
                       winutil::systemMessage(2) + trail());
  EXPECT_EQ(r.out.find("s3cret"), std::string::npos);

  // A PHP script in the engine's place runs through the panel's PHP component.
  fs::create_directories(dir_ / "phpc");
  fs::create_symlink(KORVEL_PROCESS_PROBE, dir_ / "phpc" / "php");
  config_.push_back("component php:2=" + (dir_ / "phpc").string());
  startService();
  fs::remove(engine());
  writeFile(engine(), "<?php echo 1;\n", fs::perms::owner_read | fs::perms::owner_write);
  r = run({"x y"}, {"PROBE_EXIT=7"});
  EXPECT_EQ(r.status.code, 7);
  EXPECT_EQ(record().args, (Args{(dir_ / "phpc" / "php").string(), engine().string(), "x y"}));
}

TEST_F(IgnixTest, ServiceFailuresEndTheRunBeforeTheEngine) {
  // Nobody serves the pipe.
  Outcome r = run({"a"});
  EXPECT_EQ(r.status.code, 1);
  EXPECT_NE(
      r.out.find(
          "\n   at get shared instance of KorvelSrvClient(KorvelSrvClient::getInstance line "),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - trail().size()), trail());
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(record().found);

  // The service does not know the product root.
  config_.clear();
  startService();
  r = run({"a"});
  EXPECT_EQ(r.status.code, 1);
  EXPECT_NE(r.out.find("\n   at getString(PRODUCT_ROOT_D)(KorvelSrvClient::getString line "),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(record().found);

  // A service that accepts and never answers: the run ends within the channel's bound.
  config_ = {"setting PRODUCT_ROOT_D=" + root_.string()};
  setDword("PipeTimeout", 500);
  startService({"--delay", "600000"});
  r = run({"a"});
  EXPECT_EQ(r.status.code, 1);
  EXPECT_NE(r.out.find("No answer from Korvel Management Service within 500 ms"), std::string::npos)
      << r.out;
  EXPECT_FALSE(record().found);
  setDword("PipeTimeout", 0);

  // Served by another account: refused before anything is asked.
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the account nobody";
  config_ = {"setting PRODUCT_ROOT_D=" + root_.string()};
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(dir_ / "pipes", fs::perms::all);
  startService({"--user", "nobody"});
  r = run({"a"});
  EXPECT_EQ(r.status.code, 1);
  EXPECT_NE(r.out.find("untrusted account (uid " + std::to_string(nobody->pw_uid) + ")"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(record().found);
}

// --help and --version are the engine's; without an engine (no service, or none installed) a
// lone one still gets an answer, while anything else stays a failure.
TEST_F(IgnixTest, WithoutAnEngineALoneHelpOrVersionIsAnsweredByTheLauncher) {
  struct Case {
    Args args;
    int code;
    const char* shows;  // on standard output
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: ignix"},
      {{"--version"}, 0, "ignix 0.1.0"},
      {{"--version", "-n"}, 1, "at Unable to execute Korvel engine PHP"},
      {{"-h"}, 1, "at Unable to execute Korvel engine PHP"},
      {{"--bogus-option"}, 1, "at Unable to execute Korvel engine PHP"},
      {{"/nonexistent/script.php"}, 1, "at Unable to execute Korvel engine PHP"},
  };
  for (const bool installed : {false, true}) {
    if (installed) {
      startService();
      fs::remove(engine());
    }
    for (const Case& c : cases) {
      const Outcome r = run(c.args);
      EXPECT_EQ(r.status.code, c.code) << c.args[0] << " installed " << installed;
      EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "") << c.args[0];
    }
  }
  EXPECT_FALSE(record().found);
}

TEST_F(IgnixTest, ErrorsReachTheSystemLog) {
  // A syslog socket of the test's own: the Error entry arrives there as well.
  const std::string path = (dir_ / "syslog").string();
  const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  startService();
  fs::remove(engine());
  setenv("KORVEL_SYSLOG_SOCKET", path.c_str(), 1);
  const Outcome r = run({});
  EXPECT_EQ(r.status.code, 1);
  std::string entries;
  char buf[8192];
  for (;;) {
    struct pollfd p = {sock, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) break;
    const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
    if (n <= 0) break;
    entries.append(buf, static_cast<std::size_t>(n));
    entries += '\n';
  }
  ::close(sock);
  EXPECT_NE(entries.find("' is not recognized as an internal or external command"),
            std::string::npos)
      << entries;
}

}  // namespace
}  // namespace ignix
