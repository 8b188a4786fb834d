/*
 * Tests log files, console output and system-log messages end to end against a private
 * environment. A test sets registry values through the fixture's key, then logs, either in this
 * process through LogFile or in a child process running the helper program. It then checks what
 * arrived: files are parsed back into records, console output is collected from the child, and
 * datagrams are read from a socket bound before the logging starts. Registry values have to be in
 * place before the helper starts or the LogFile is made, since the expected results depend on
 * them.
 */
#include "winutil/Logging.h"

#include "korvel/registry/Registry.h"
#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/PanelEnvironment.h"
#include "winutil/Text.h"
#include "winutil/VDateTime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace winutil {
namespace {

namespace fs = std::filesystem;
namespace kr = korvel::registry;

// The helper's whole output, lines joined by "\n", and its exit code.
struct HelperRun {
  int status = -1;
  std::string out;
};

// Reads up to the end marker before calling finish(), so the output is gathered first and the exit
// code last. The newline goes in front of later lines, not after each, so the text has no trailing
// "\n" and empty lines survive as separators. A timeout ends the reading like end of output does;
// the loop bound stops a child that prints without end.
HelperRun collect(korvel::testing::ChildProcess& child) {
  HelperRun run;
  for (int i = 0; i < 10000; ++i) {
    const std::string line = child.readLine(30000);
    if (line == "<eof>" || line == "<timeout>") break;
    if (i > 0) run.out += '\n';
    run.out += line;
  }
  run.status = child.finish();
  return run;
}

HelperRun runHelper(const std::vector<std::string>& args) {
  korvel::testing::ChildProcess child(WINUTIL_HELPER, args);
  return collect(child);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Joins byte pairs with the low byte first: 0x32 0x00 becomes u'2'. The casts to unsigned char
// matter where char is signed, because 0xFF would otherwise widen to a negative value and spoil
// the high byte. An odd last byte is dropped.
std::u16string fromLe(const std::string& bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return text;
}

// Skips the two-byte mark, then splits at "\r\n" without keeping it. A missing file or one shorter
// than the mark yields no records. After the loop `start` is just past the last terminator, so a
// half-written final record shows as leftover text and fails the expectation; a file with the mark
// alone passes with no records.
std::vector<std::string> records(const fs::path& file) {
  const std::string bytes = readFile(file);
  std::vector<std::string> lines;
  if (bytes.size() < 2) return lines;
  const std::string text = fromUtf16(fromLe(bytes.substr(2)));
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the file ends with a whole record";
  return lines;
}

// A private registry, product root and system-log socket for each test; children inherit them.
class LoggingTest : public ::testing::Test {
 protected:
  // The order matters: the directory comes from the panel environment, and the socket is bound
  // before its path is published in the environment variable. Datagrams sent by a child then wait
  // in the socket's queue until syslogged() reads them, even after the child has exited.
  void SetUp() override {
    panel_ = std::make_unique<korvel::testing::PanelEnvironment>("winutil-log");
    dir_ = panel_->dir();
    fs::create_directories(dir_ / "root" / "admin" / "logs");
    ASSERT_EQ(kr::Key::create(kr::Hive::LocalMachine, kKey, kr::View::Wow64_32, key_),
              kr::kSuccess);
    ASSERT_EQ(key_.setString("PRODUCT_ROOT_D", (dir_ / "root").string()), kr::kSuccess);
    socketPath_ = (dir_ / "syslog.sock").string();
    // Close-on-exec keeps this receiving descriptor out of the helper processes; they get the
    // socket's path through the environment instead.
    syslog_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath_.c_str());
    ASSERT_EQ(bind(syslog_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    setenv("KORVEL_SYSLOG_SOCKET", socketPath_.c_str(), 1);
  }
  void TearDown() override {
    close(syslog_);
    key_.close();
    unsetenv("KORVEL_SYSLOG_SOCKET");
    panel_.reset();
  }
  fs::path logs() const { return dir_ / "root" / "admin" / "logs"; }
  std::vector<fs::path> logFiles(const std::string& component) const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(logs())) {
      // The "2" is the first digit of the year in the file name, so "debug" does not also match a
      // component whose name merely begins with "debug".
      if (entry.path().filename().string().rfind("korvellog_" + component + "2", 0) == 0) {
        files.push_back(entry.path());
      }
    }
    return files;
  }
  // Datagrams that reached the system-log socket: up to `count`, waiting at most `waitMs`
  // for each.
  std::vector<std::string> syslogged(std::size_t count, int waitMs) {
    // One recv() returns one datagram, so an element is one whole message. Asking for one more
    // than expected proves that no extra message came, at the price of waiting out the last poll:
    // syslogged(3, 500) returns two elements after a further 500 ms of silence.
    std::vector<std::string> got;
    char buffer[8192];
    pollfd p{syslog_, POLLIN, 0};
    while (got.size() < count && poll(&p, 1, waitMs) == 1) {
      const ssize_t n = recv(syslog_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  static constexpr const char* kKey = "SOFTWARE\\Korvel\\Zem Config\\Config";
  std::unique_ptr<korvel::testing::PanelEnvironment> panel_;
  fs::path dir_;
  kr::Key key_;
  std::string socketPath_;
  int syslog_ = -1;
};

// Writers of one file: a record is "p<pid> t<k> n<i>", padded or not with " " and "x"s.
struct SharedFileCase {
  const char* name;
  // `records` counts per thread, so 4 processes, 4 threads and 150 records make 2400 in total.
  int processes, threads, records;
  bool locked;  // every record under the file's lock, as on a network file system
  bool padded;  // records of up to 12 KB
};

// Lets GoogleTest show the case's name in failures instead of a dump of the struct's bytes.
void PrintTo(const SharedFileCase& c, std::ostream* os) { *os << c.name; }

class SharedLogFile : public LoggingTest, public ::testing::WithParamInterface<SharedFileCase> {};

// No record torn, interleaved or lost, one mark at the start, each record in its day's file.
TEST_P(SharedLogFile, RecordsStayWhole) {
  const SharedFileCase& c = GetParam();
  std::vector<std::string> argv = {"file", "shared", std::to_string(c.threads),
                                   std::to_string(c.records)};
  if (c.locked) argv.push_back("locked");
  if (c.padded) argv.push_back("padded");
  // The writers are started in one loop and collected in a second, so that they run side by side;
  // collecting inside the first loop would run them one after another and test no contention.
  std::vector<std::unique_ptr<korvel::testing::ChildProcess>> writers;
  for (int p = 0; p < c.processes; ++p) {
    writers.push_back(std::make_unique<korvel::testing::ChildProcess>(WINUTIL_HELPER, argv));
    ASSERT_GT(writers.back()->pid(), 0);
  }
  for (auto& writer : writers) ASSERT_EQ(collect(*writer).status, 0);

  std::size_t total = 0;
  std::map<std::string, std::set<int>> seen;  // "pid tK" -> record numbers
  for (const fs::path& file : logFiles("shared")) {
    const std::string bytes = readFile(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(fromLe(bytes.substr(2)).find(u'\xFEFF'), std::u16string::npos) << "one mark only";
    for (const std::string& record : records(file)) {
      // "YYYY/MM/DD hh:mm:ss.mmm <pid> <tid> p<pid> t<k> n<i>[ x...]"
      int y, mo, d, h, mi, sec, ms, pid, tid, writer, thread, number, end = 0;
      // %n stores the offset reached but is not counted, hence 12 for 13 arguments. `end` then
      // marks where the padding begins.
      ASSERT_EQ(
          std::sscanf(record.c_str(), "%4d/%2d/%2d %2d:%2d:%2d.%3d %d %d p%d t%d n%d%n", &y, &mo,
                      &d, &h, &mi, &sec, &ms, &pid, &tid, &writer, &thread, &number, &end),
          12)
          << record.substr(0, 200);
      const std::string padding = record.substr(static_cast<std::size_t>(end));
      if (c.padded) {
        // The length follows from the writer and number in the record itself, so a cut or mixed
        // record is noticed without knowing the write order. Writer 1000 with number 1 gives
        // 8023729 % 6000 = 1729 x's. The largest length, 5999, takes 11998 bytes in UTF-16. The
        // leading space is there even when the length is 0.
        ASSERT_EQ(padding, " " + std::string((writer * 7919u + number * 104729u) % 6000, 'x'))
            << record.substr(0, 200);
      } else {
        ASSERT_EQ(padding, "") << record;
      }
      // sscanf's widths are upper limits and accept shorter numbers; these fixed positions catch a
      // date or time field that lost its leading zeros.
      ASSERT_EQ(record[4], '/');
      ASSERT_EQ(record[19], '.');
      ASSERT_EQ(record[23], ' ');
      EXPECT_EQ(pid, writer) << "the process id of the record is the writer's";
      char name[64];
      std::snprintf(name, sizeof name, "korvellog_shared%04d%02d%02d.log", y, mo, d);
      EXPECT_EQ(file.filename().string(), name) << "the record's date names its file";
      // insert() reports false for a number already seen from that thread, so a record written
      // twice fails here. Together with the total below, that rules out a duplicate hiding a lost
      // record.
      EXPECT_TRUE(
          seen[std::to_string(writer) + " t" + std::to_string(thread)].insert(number).second)
          << record.substr(0, 200);
      ++total;
    }
  }
  EXPECT_EQ(total, 1u * c.processes * c.threads * c.records);
  EXPECT_EQ(seen.size(), 1u * c.processes * c.threads);
}

// The case names become part of the test names, so they must stay unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Writers, SharedLogFile,
    ::testing::Values(SharedFileCase{"FourProcessesOfFourThreads", 4, 4, 150, false, false},
                      SharedFileCase{"SixteenProcessesPadded", 16, 1, 200, false, true},
                      SharedFileCase{"SixteenProcessesLocked", 16, 1, 100, true, true}),
    [](const ::testing::TestParamInfo<SharedFileCase>& info) { return info.param.name; });

TEST_F(LoggingTest, RemovedOrMovedFileIsOpenedAnew) {
  const std::string today = VDateTime::now().toDateStamp();
  const fs::path file = logs() / ("korvellog_kept" + today + ".log");
  // This object stays alive while its file is removed, so "two" tests a writer that already had
  // the file in use.
  LogFile log("kept", true);
  log.write("one");
  // Removed: looked for once a second, like a move, so at the latest the record written a
  // second later starts a new file at the path.
  fs::remove(file);
  // Slightly longer than the one-second interval, so the next write is due to look at the path
  // again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  log.write("two");
  ASSERT_EQ(records(file).size(), 1u);
  EXPECT_EQ(readFile(file).substr(0, 2), "\xFF\xFE") << "a new file starts with the mark";
  // Moved away by a rotation: looked for once a second, so at the latest the record written
  // a second later starts the file again at its path.
  fs::rename(file, logs() / "rotated.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // A second object for the same component writes here while `log` still exists. The moved file
  // must keep its single record, "two".
  LogFile("kept", true).write("three");
  ASSERT_EQ(records(file).size(), 1u);
  EXPECT_NE(records(file)[0].find(" three"), std::string::npos);
  EXPECT_EQ(records(logs() / "rotated.log").size(), 1u);
}

TEST_F(LoggingTest, FileSwitchMarkAndHostileNames) {
  // The switch is the registry value log_<component>_enabled. It is tried against the opposite
  // default both ways: 0 beats true, and 1 beats false. A value of the wrong type, the string "1",
  // is an error and does not fall back to the default.
  ASSERT_EQ(key_.setDword("log_quiet_enabled", 0), kr::kSuccess);
  LogFile("quiet", true).write("dropped");
  EXPECT_TRUE(logFiles("quiet").empty());
  ASSERT_EQ(key_.setDword("log_loud_enabled", 1), kr::kSuccess);
  LogFile off("loud", false);
  EXPECT_TRUE(off.enabled()) << "the registry switch wins over the default";
  ASSERT_EQ(key_.setString("log_bad_enabled", "1"), kr::kSuccess);
  EXPECT_THROW(LogFile("bad", true), vexception);

  // A file holding only the mark gets no second one.
  const std::string today = VDateTime::now().toDateStamp();
  { std::ofstream(logs() / ("korvellog_marked" + today + ".log"), std::ios::binary) << "\xFF\xFE"; }
  LogFile("marked", true).write("x");
  const std::string bytes = readFile(logs() / ("korvellog_marked" + today + ".log"));
  // After the mark comes the first digit of the year as a UTF-16 unit; a second mark would put
  // 0xFF 0xFE there. The explicit lengths are needed because "2\0" read as a C string would end
  // before its zero byte.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE", 2) + std::string("2\0", 2));

  for (const char* name : {"../escape", "a/b", "a\\b", "..", "."}) {
    EXPECT_THROW(LogFile(name, true), ArgumentException) << name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "root" / "admin" / "escape"));

  // A symbolic link in the log's place is not followed.
  fs::create_symlink(dir_ / "target", logs() / ("korvellog_linked" + today + ".log"));
  EXPECT_THROW(LogFile("linked", true).write("x"), vexception);
  EXPECT_FALSE(fs::exists(dir_ / "target"));
}

TEST_F(LoggingTest, DebugOffDropsWarningsEverywhere) {
  ASSERT_EQ(key_.setDword("Debug", 0), kr::kSuccess);
  const HelperRun run = runHelper({"message", "1", "just a warning"});
  EXPECT_EQ(run.status, 0);
  // The helper ends its output with "|END", so nothing in front of it means nothing was printed.
  EXPECT_EQ(run.out, "|END");
  EXPECT_TRUE(logFiles("debug").empty());
  EXPECT_TRUE(syslogged(1, 300).empty());
}

TEST_F(LoggingTest, ErrorReachesFileSystemLogAndConsole) {
  ASSERT_EQ(key_.setDword("Debug", 0), kr::kSuccess);
  // The arguments are pairs of level and text. With Debug at 0 the Result, level 2, still reaches
  // the console but neither the file nor the system log, so three console lines stand against two
  // records and two datagrams.
  const HelperRun run = runHelper({"message", "3", "first failure", "2", "a result", "4", "last"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "first failure\na result\nlast|END")
      << "records on new lines, the last unterminated";
  const std::vector<fs::path> files = logFiles("debug");
  ASSERT_EQ(files.size(), 1u);
  const std::vector<std::string> lines = records(files[0]);
  ASSERT_EQ(lines.size(), 2u) << "a Result without Debug stays out of the file";
  EXPECT_NE(lines[0].find(" Error: first failure"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" Unexpected: last"), std::string::npos) << lines[1];
  const std::vector<std::string> sent = syslogged(3, 500);
  ASSERT_EQ(sent.size(), 2u) << "Result goes to the system log only with Debug";
  // The number in angle brackets is the syslog priority, facility * 8 + severity: 11 = 1 * 8 + 3,
  // a user-level error.
  EXPECT_EQ(sent[0].rfind("<11>", 0), 0u) << sent[0];
  EXPECT_NE(sent[0].find(" winutil_helper["), std::string::npos) << sent[0];
  // The 16 characters are "]: " plus the 13 of "first failure". Comparing the tail shows that
  // nothing, such as a newline, follows the text.
  EXPECT_EQ(sent[0].substr(sent[0].size() - 16), "]: first failure") << sent[0];
  EXPECT_EQ(sent[1].rfind("<11>", 0), 0u) << sent[1];
}

// The system log names the program by its file name, extension and all.
TEST_F(LoggingTest, TheSystemLogsSourceIsTheProgramsFileName) {
  ASSERT_EQ(key_.setDword("Debug", 0), kr::kSuccess);
  // Running the same helper under another file name shows that the name is taken from the running
  // program and is not fixed in the code.
  const fs::path copy = dir_ / "renamed.bin";
  fs::copy_file(WINUTIL_HELPER, copy);
  fs::permissions(copy, fs::perms::owner_all);
  korvel::testing::ChildProcess child(copy.string(), {"source", "3", "from the copy"});
  const std::string pid = std::to_string(child.pid());
  const HelperRun run = collect(child);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("renamed.bin\n", 0), 0u) << run.out;
  const std::vector<std::string> sent = syslogged(1, 500);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find(" renamed.bin[" + pid + "]: from the copy"), std::string::npos) << sent[0];
}

TEST_F(LoggingTest, DebugOnAndTheDebugFileSwitchedOff) {
  ASSERT_EQ(key_.setDword("Debug", 1), kr::kSuccess);
  // This switches off the file of the component "debug" and is separate from the Debug value,
  // which here lets Info through to the system log.
  ASSERT_EQ(key_.setDword("log_debug_enabled", 0), kr::kSuccess);
  const HelperRun run = runHelper({"message", "0", "info text"});
  EXPECT_EQ(run.out, "|END") << "Info never reaches the console";
  EXPECT_TRUE(logFiles("debug").empty());
  const std::vector<std::string> sent = syslogged(2, 500);
  ASSERT_EQ(sent.size(), 1u);
  // Priority 14 = 1 * 8 + 6, a user-level informational message.
  EXPECT_EQ(sent[0].rfind("<14>", 0), 0u) << sent[0];
}

// What a caller may leave out: a level that takes() refuses goes nowhere (see the tests above
// for where each level goes); a listener takes every level.
TEST_F(LoggingTest, TakesSaysWhetherARecordWouldGoAnywhere) {
  // `levels` lists level:answer pairs as the helper prints them. Level 2 is taken even with Debug
  // at 0, because the console still gets it.
  const struct {
    std::uint32_t debug;
    bool listener;
    const char* levels;
  } cases[] = {{0, false, "0:0 1:0 2:1 3:1 4:1 5:1"},
               {1, false, "0:1 1:1 2:1 3:1 4:1 5:1"},
               {0, true, "0:1 1:1 2:1 3:1 4:1 5:1"}};
  for (const auto& c : cases) {
    ASSERT_EQ(key_.setDword("Debug", c.debug), kr::kSuccess);
    std::vector<std::string> args{"takes"};
    if (c.listener) args.push_back("listener");
    const HelperRun run = runHelper(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.levels) << "Debug " << c.debug << ", listener " << c.listener;
  }
}

TEST_F(LoggingTest, DebugIsReadEverySixteenthCall) {
  ASSERT_EQ(key_.setDword("Debug", 1), kr::kSuccess);
  EXPECT_TRUE(isDebugEnabled());
  ASSERT_EQ(key_.setDword("Debug", 0), kr::kSuccess);
  // The value is read on calls 1, 17 and 33. Calls 2 to 16 therefore still return the 1 read
  // first, and call 17 is the first to see the 0.
  for (int call = 2; call <= 16; ++call) EXPECT_TRUE(isDebugEnabled()) << call;
  EXPECT_FALSE(isDebugEnabled());
  ASSERT_EQ(key_.deleteValue("Debug"), kr::kSuccess);
  // The range runs to 33 so that it includes the next read, which finds the value deleted;
  // stopping at 32 would test the remembered answer alone.
  for (int call = 18; call <= 33; ++call)
    EXPECT_FALSE(isDebugEnabled()) << "a missing value keeps the last";
  EXPECT_STREQ(logLevelName(5), "Crash");
  EXPECT_STREQ(logLevelName(9), "Unknown level");
}

}  // namespace
}  // namespace winutil
