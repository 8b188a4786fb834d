// The panel-service client against the stand-in service (a separate program started and reaped
// by each test), and the serializer's blocks on their own.
#include "winutil/KorvelSrvClient.h"

#include "korvel/registry/Registry.h"
#include "korvel/testing/PanelEnvironment.h"
#include "winutil/AesCryptProvider.h"
#include "winutil/Logging.h"
#include "winutil/Text.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace winutil {
namespace {

namespace fs = std::filesystem;
namespace kr = korvel::registry;
using korvel::testing::ChildProcess;

// Every log line of the process, kept for the tests that count them.
struct LogLines : LogListener {
  // Static, because the listener object is handed over to the log manager and the tests have no
  // pointer to it. The lock is needed since lines may arrive from several threads.
  static std::mutex lock;
  static std::vector<std::pair<int, std::string>> lines;
  // An exception is kept as its full message, with the locations, so tests can match both the text
  // and the place it came from.
  void onException(int level, const vexception& e) override { onMessage(level, e.message()); }
  void onMessage(int level, const std::string& text) override {
    std::lock_guard<std::mutex> guard(lock);
    lines.emplace_back(level, text);
  }
  static void install() {
    static std::once_flag once;
    // The listener goes in once per process; adding one for each test would store every line
    // several times and break the exact counts. The clear that follows drops what earlier tests
    // logged.
    std::call_once(once,
                   [] { LogManager::getInstance().addListener(std::make_unique<LogLines>()); });
    clear();
  }
  static void clear() {
    std::lock_guard<std::mutex> guard(lock);
    lines.clear();
  }
  // Returns a copy made under the lock and, despite its name, leaves the stored lines in place;
  // only clear() empties them.
  static std::vector<std::pair<int, std::string>> take() {
    std::lock_guard<std::mutex> guard(lock);
    return lines;
  }
};
std::mutex LogLines::lock;
std::vector<std::pair<int, std::string>> LogLines::lines;

constexpr const char* kConfigKey = "SOFTWARE\\Korvel\\Zem Config\\Config";

// Some entries are there for edge cases: the root path holds "." and ".." parts to be folded away,
// "empty" is set but has no text, "unicode" needs a surrogate pair in UTF-16, and "none" is
// protected data of zero bytes.
const char kConfig[] =
    "# stand-in configuration\n"
    "setting PRODUCT_ROOT_D=/opt/korvel/./x/../\n"
    "setting ab=value of ab\n"
    "setting abc=abc\n"
    "setting empty=\n"
    "setting unicode=\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\n"
    "setting MySQL_DB_HOST=db.example\n"
    "setting KORVEL_DATABASE_LOGIN=panel\n"
    "setting mySQLDBName=panel_db\n"
    "password pwd=s3cret\n"
    "aeskey sym_key=000102030405060708090a0b0c0d0e0f\n"
    "data blob=deadbeef\n"
    "data none=\n"
    "component perl:2=/opt/korvel/perl\n"
    "veid 42\n"
    "virtualization 5\n"
    "isve 1\n";

// Gives each test its own panel environment with a configuration and a pipe name, but starts no
// service: a test calls start() or record() itself, after changing whatever the service should
// read at start-up. Some tests use that gap to run with no service at all.
class PanelServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_ = std::make_unique<korvel::testing::PanelEnvironment>("winutil-srv");
    dir_ = panel_->dir();
    pipe_ = panel_->pipe();
    panel_->writeServiceConfig(kConfig);
    setValue("zempipe", pipe_);
    LogLines::install();
  }
  // Dropping the environment here, rather than with the fixture object, ends it before the next
  // test's SetUp builds another.
  void TearDown() override { panel_.reset(); }
  void setValue(const std::string& name, const std::string& text) { panel_->setString(name, text); }
  void setDword(const std::string& name, std::uint32_t value) { panel_->setDword(name, value); }
  // A value of the panel's configuration key.
  void setRaw(const std::string& name, const korvel::registry::RawValue& value) {
    panel_->setRaw(name, value);
  }

  // Starts the stand-in with the given switches and waits until it listens.
  void start(const std::vector<std::string>& switches = {}) {
    ASSERT_TRUE(panel_->startService(switches));
  }
  ChildProcess* service() const { return panel_->service(); }
  // Starts the service with its record going to the file that frames() reads back.
  void record() { start({"--record", recordPath()}); }
  std::string recordPath() const { return (dir_ / "frames.txt").string(); }
  // The recorded messages ("in <hex>", "out <hex>"), or the recorded connections.
  std::vector<std::string> frames(bool connections = false) const {
    std::ifstream in(recordPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      // The prefix test is compared with the flag, so one loop serves both uses: true keeps only
      // the "connect " lines, false keeps the rest, including "refused " lines.
      if ((line.rfind("connect ", 0) == 0) == connections) lines.push_back(line);
    }
    return lines;
  }

  std::unique_ptr<korvel::testing::PanelEnvironment> panel_;
  fs::path dir_;
  std::string pipe_;
};

// The error a body raises, as the caller sees it.
vexception failure(const std::function<void()>& body) {
  try {
    body();
  } catch (const vexception& e) {
    return e;
  }
  // Reached only when the body returned normally. ADD_FAILURE does not return, which lets this
  // non-void function go on and hand back an empty error; exceptions of other types pass through
  // to the test.
  ADD_FAILURE() << "no error";
  return vexception("");
}

// The time-out a service that keeps still gives, with the system code it carries.
void expectNoAnswerWithin300Ms(const vexception& e) {
  EXPECT_NE(e.text().find("(Error code 1460) at No answer from Korvel Management Service "
                          "within 300 ms"),
            std::string::npos)
      << e.text();
}

TEST_F(PanelServiceTest, WorkedExampleBytesAndEmptyRequest) {
  record();
  KorvelSrvClient client;
  EXPECT_EQ(client.getString("ab"), "value of ab");
  EXPECT_EQ(client.getVEId(), 42);
  std::vector<std::string> f = frames();
  // An exchange takes four records: request length, request payload, answer length, answer
  // payload. The second command's request is therefore at 4 and 5, and its answer is not needed
  // here.
  ASSERT_GE(f.size(), 6u);
  // 0x1d is 29: 4 + 16 bytes for the identifier block and 4 + 5 for the string block, whose 5
  // bytes are the character size 2 and "ab" in UTF-16LE.
  EXPECT_EQ(f[0], "in 1d000000");
  EXPECT_EQ(f[1], "in 100000003cbc3eadb9e6cf4fabb9ed1b3d524f22050000000261006200");
  // A command without arguments: the 16-byte identifier as its only block, 20 bytes.
  EXPECT_EQ(f[4], "in 14000000");
  EXPECT_EQ(f[5], "in 10000000268e8f8d2e034a418e1002a4547778db");
}

TEST_F(PanelServiceTest, CommandsAndTheirAnswers) {
  record();
  KorvelSrvClient client;
  EXPECT_EQ(client.getString("empty"), "");
  EXPECT_EQ(client.getString("unicode"), "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(client.getAdminPassword(), "s3cret");
  EXPECT_EQ(client.getAesKey("sym_key"),
            (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(client.getProtectedData("blob"), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  // An entry with no bytes is a valid answer and comes back as an empty vector, not as an error.
  EXPECT_TRUE(client.getProtectedData("none").empty());
  EXPECT_EQ(client.getVirtualization(), 5u);
  EXPECT_TRUE(client.isVE());
  EXPECT_EQ(client.componentInfo("perl", 2), "/opt/korvel/perl");
  EXPECT_EQ(client.componentInfo("python", 2), "") << "not installed";

  // Each setter is followed by a read through the same client, which also shows that the setter
  // consumed its own answer: a leftover one would be taken for the reply to the next command.
  client.setAdminPassword("n\xc3\xa9w");
  EXPECT_EQ(client.getAdminPassword(), "n\xc3\xa9w");
  client.generateAesKey("fresh");
  EXPECT_EQ(client.getAesKey("fresh").size(), 16u);
  // Written empty first and then with bytes, so the second write has to replace an existing entry.
  client.setProtectedData("blob2", {});
  EXPECT_TRUE(client.getProtectedData("blob2").empty());
  client.setProtectedData("blob2", {1, 2, 3});
  EXPECT_EQ(client.getProtectedData("blob2"), (std::vector<std::uint8_t>{1, 2, 3}));

  const std::vector<std::string> f = frames();
  // Searches inside the lines, as the blocks of interest follow an identifier or precede other
  // blocks. "perl" makes a block of 1 + 4 * 2 = 9 bytes, hence 09000000, and "blob2" one of 1 + 5
  // * 2 = 11, hence 0b000000.
  const auto contains = [&](const std::string& hex) {
    for (const std::string& line : f) {
      if (line.find(hex) != std::string::npos) return true;
    }
    return false;
  };
  // componentInfo("perl", 2): identifier, the name as UTF-16LE, the kind as a 4-byte block.
  EXPECT_TRUE(
      contains("10000000aa583b94de49a547aa590e010a48c34109000000027000650072006c00"
               "0400000002000000"));
  // setProtectedData with no bytes: the name block, then the length 0 alone.
  EXPECT_TRUE(
      contains("0b0000000262006c006f0062003200"
               "00000000"));
}

TEST_F(PanelServiceTest, ServiceErrorsReachTheCallerWithTheCommand) {
  start({"--error", "Access is refused by the service"});
  KorvelSrvClient client;
  const vexception e = failure([&] { client.getString("ab"); });
  EXPECT_EQ(e.text(), "Access is refused by the service");
  // A single location is expected: the public command adds its name and arguments, and the layers
  // under it add nothing for an error the service itself reported.
  ASSERT_EQ(e.locations().size(), 1u);
  EXPECT_EQ(e.locations()[0].detail, "getString(ab)");
  EXPECT_EQ(e.locations()[0].function, "KorvelSrvClient::getString");
  // rfind with position 0 is a prefix test. The comparison stops before the line number, so edits
  // to the client's source do not break it.
  EXPECT_EQ(e.message().rfind("Access is refused by the service\n   at getString(ab)("
                              "KorvelSrvClient::getString line ",
                              0),
            0u)
      << e.message();
  // Commands without an answer still read it: a refused password change is an error.
  const vexception refused = failure([&] { client.setAdminPassword("secret-value"); });
  EXPECT_EQ(refused.text(), "Access is refused by the service");
  // The location names the entry but not the new value, and the next check makes sure that the
  // password appears nowhere in the full message, which may end up in a log.
  EXPECT_EQ(refused.locations().at(0).detail, "setPassword('pwd')");
  EXPECT_EQ(refused.message().find("secret-value"), std::string::npos);
  // The other two commands that return nothing must read their answer as well, otherwise the
  // refusal would go unnoticed.
  for (const auto& body : std::vector<std::function<void()>>{
           [&] { client.generateAesKey("k"); }, [&] { client.setProtectedData("d", {1}); }}) {
    EXPECT_EQ(failure(body).text(), "Access is refused by the service");
  }
  // The answer was a well-formed error: no retry, nothing logged.
  EXPECT_TRUE(LogLines::take().empty());
}

TEST_F(PanelServiceTest, FixedBlocksOfTheWrongSize) {
  // One byte below and one above the 16 that a key needs: a short block must not leave part of the
  // key unset, and a long one must not be cut to fit. Neither size suits the number read by
  // getVEId.
  for (const char* size : {"15", "17"}) {
    start({"--block-size", size});
    KorvelSrvClient client;
    const vexception e = failure([&] { client.getAesKey("sym_key"); });
    EXPECT_EQ(e.text(), "Invalid size of block") << size;
    EXPECT_EQ(e.locations().at(0).detail, "getAesKey('sym_key')");
    EXPECT_EQ(failure([&] { client.getVEId(); }).text(), "Invalid size of block");
  }
  // Eight bytes would hold the number with room to spare, yet the size has to match exactly.
  start({"--block-size", "8"});
  KorvelSrvClient client;
  EXPECT_EQ(failure([&] { client.getVirtualization(); }).text(), "Invalid size of block");
}

TEST_F(PanelServiceTest, CharacterSizes) {
  start({"--char-size", "1"});
  {
    // The service sends text with one byte per character unit here, so the non-ASCII setting
    // arrives as UTF-8 and has to come out unchanged.
    KorvelSrvClient client;
    EXPECT_EQ(client.getString("abc"), "abc");
    EXPECT_EQ(client.getString("empty"), "");
    EXPECT_EQ(client.getString("unicode"), "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80");
  }
  // The inner scope ended the first client, so this one starts with a fresh connection to the
  // service that uses the unsupported size.
  start({"--char-size", "3"});
  KorvelSrvClient client;
  EXPECT_EQ(failure([&] { client.getString("abc"); }).text(),
            "Unsupported char size when read C-string from serializer.");
}

TEST_F(PanelServiceTest, LengthAndPayloadInOneMessageFailBothAttempts) {
  start({"--one-message"});
  KorvelSrvClient client;
  // The client expects the 4-byte length as a message of its own. With the payload attached the
  // message is larger than the read asks for, which gives error 234, and the second attempt meets
  // the same.
  const vexception e = failure([&] { client.getString("ab"); });
  EXPECT_EQ(e.code(), 0u) << "a plain vexception after the wrapper";
  EXPECT_NE(e.text().find("(Error code 234)"), std::string::npos) << e.text();
  std::size_t infos = 0;
  // The comparison adds 1 for each Info line. The reconnect notice is logged at that level, so one
  // line means two attempts.
  for (const auto& line : LogLines::take()) infos += line.first == LogLevel::Info;
  EXPECT_EQ(infos, 1u) << "one retry";
}

TEST_F(PanelServiceTest, ServiceRestartedBetweenCommands) {
  start();
  KorvelSrvClient client;
  EXPECT_EQ(client.getString("ab"), "value of ab");
  // The client is not told that the service died; it still holds the old connection and finds out
  // only on its next command.
  service()->kill9();
  start();
  // Cleared after the restart, so the two lines checked below belong to the one command that had
  // to reconnect.
  LogLines::clear();
  EXPECT_EQ(client.getString("abc"), "abc");
  const auto lines = LogLines::take();
  ASSERT_EQ(lines.size(), 2u);
  // The order is part of the check: first the warning about the broken connection, then the notice
  // with the original error and the announcement of a new attempt. The command itself still
  // succeeds.
  EXPECT_EQ(lines[0].first, LogLevel::Warning);
  EXPECT_EQ(lines[0].second, "Connection to Korvel Management Service is broken: Pipe is finished");
  EXPECT_EQ(lines[1].first, LogLevel::Info);
  EXPECT_EQ(lines[1].second.rfind(
                "Korvel Management service pipe communication error: Pipe is finished\n   at "
                "(vpipechannel::client::query line ",
                0),
            0u)
      << lines[1].second;
  EXPECT_NE(lines[1].second.find(". Trying to reconnect."), std::string::npos);
}

// A client that lets its connection go opens a new one for its next command, and only then.
TEST_F(PanelServiceTest, DisconnectedClientConnectsAgainForItsNextCommand) {
  record();
  KorvelSrvClient client;
  EXPECT_EQ(client.getString("ab"), "value of ab");
  EXPECT_EQ(client.getString("abc"), "abc");
  // Two commands but one connect line: the connection is kept between commands.
  EXPECT_EQ(frames(true).size(), 1u);
  client.disconnect();
  client.disconnect();  // nothing left to close
  // Still one after both calls: disconnecting does not open a replacement by itself.
  EXPECT_EQ(frames(true).size(), 1u);
  EXPECT_EQ(client.getString("ab"), "value of ab");
  EXPECT_EQ(client.getString("abc"), "abc");
  EXPECT_EQ(frames(true).size(), 2u);
}

TEST_F(PanelServiceTest, ConnectionEndedByTheServiceIsNeverAnEmptyAnswer) {
  start({"--close-after", "1"});
  KorvelSrvClient client;
  // The service ends connections between these commands, so the client has to notice a closed one
  // and ask again. Taking the end of the connection for an answer of no bytes would give a wrong
  // error or an empty string.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(client.getString("ab"), "value of ab") << i;
  // A service that goes away for good: the second attempt's error, not "Unexpected end of data".
  service()->kill9();
  const vexception e = failure([&] { client.getString("ab"); });
  EXPECT_EQ(e.text().find("Unexpected end of data"), std::string::npos) << e.text();
  // With the service gone the retry cannot connect, and it is this second error, naming the pipe,
  // that the caller gets.
  EXPECT_NE(e.text().find("(Error code 2) at Unable to connect to pipe \\\\.\\pipe\\" + pipe_),
            std::string::npos)
      << e.text();
}

TEST_F(PanelServiceTest, ServiceDownGivesDefaultsAndLaterRecovers) {
  // The process-wide instance: first with no service at all.
  const vexception e = failure([] { KorvelSrvClient::getInstance(); });
  EXPECT_EQ(e.locations().back().detail, "get shared instance of KorvelSrvClient");
  EXPECT_EQ(e.locations().back().function, "KorvelSrvClient::getInstance");
  // With the service unreachable the settings fall back, either to the caller's default or to a
  // built-in one.
  EXPECT_EQ(getSettingString("MySQL_DB_HOST", "localhost"), "localhost");
  EXPECT_EQ(getDatabasePort(), "8306");
  EXPECT_EQ(getDatabaseHost(), "localhost");
  EXPECT_EQ(getDatabaseLogin(), "admin");
  EXPECT_EQ(getDatabaseName(), "zem");
  EXPECT_EQ(getDatabaseProviderName(), "MySQL");
  // A root folder has no sensible default, so these throw. They rely on the root not having been
  // read successfully earlier in this process, since the end of the test shows that it is kept.
  EXPECT_THROW(getProductRoot(), vexception);
  EXPECT_THROW(getAdminDirectory(), vexception);
  start();
  EXPECT_EQ(getDatabaseHost(), "db.example");
  EXPECT_EQ(getDatabaseLogin(), "panel");
  EXPECT_EQ(getDatabaseName(), "panel_db");
  EXPECT_EQ(getDatabaseProviderName(), "MySQL") << "not set: the default";
  EXPECT_EQ(getSettingString("ab", "default"), "value of ab");
  EXPECT_EQ(getSettingString("not-there", "default"), "default");
  // The configured "/opt/korvel/./x/../" is normalized and loses its trailing slash, so that the
  // folders below can be joined to it.
  EXPECT_EQ(getProductRoot(), "/opt/korvel");
  EXPECT_EQ(getAdminBinDirectory(), "/opt/korvel/admin/bin");
  EXPECT_EQ(getAdminDirectory(), "/opt/korvel/admin");
  EXPECT_EQ(getDatabaseAdminPassword(), "s3cret");
  // The pipe's value missing: every exchange fails in connecting to the bare prefix.
  kr::Key key;
  ASSERT_EQ(kr::Key::open(kr::Hive::LocalMachine, kConfigKey, kr::View::Wow64_32, key),
            kr::kSuccess);
  // With the pipe's name deleted and the service killed, a setting falls back again, whereas the
  // product root read above is answered from memory.
  ASSERT_EQ(key.deleteValue("zempipe"), kr::kSuccess);
  service()->kill9();
  EXPECT_EQ(getSettingString("ab", "fallback"), "fallback");
  EXPECT_EQ(getProductRoot(), "/opt/korvel") << "kept once known";
}

TEST_F(PanelServiceTest, ThreadsSharingOneClientGetTheirOwnAnswers) {
  // Each thread gets a setting of its own with a distinct text, so an answer delivered to the
  // wrong thread shows up as a mismatch. The file is written before start() so that the service
  // sees the extra lines.
  std::string config = kConfig;
  for (int t = 0; t < 8; ++t) {
    config += "setting k" + std::to_string(t) + "=answer for thread " + std::to_string(t) + "\n";
  }
  std::ofstream(dir_ / "service.conf") << config;
  start();
  KorvelSrvClient client;
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value, as the loop changes it while the threads run; the client and the
    // counters are shared by reference.
    threads.emplace_back([&, t] {
      const std::string name = "k" + std::to_string(t);
      const std::string expected = "answer for thread " + std::to_string(t);
      for (int i = 0; i < 1000; ++i) {
        // Errors are counted rather than left to escape, because an exception leaving a thread
        // function would terminate the whole test program. With 8 threads and 1000 rounds, 8000
        // exchanges must pass without one.
        try {
          if (client.getString(name) != expected) ++wrong;
        } catch (const vexception&) {
          ++failed;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
}

TEST_F(PanelServiceTest, ForkedChildNeverSharesItsParentsConnection) {
  std::string config = kConfig;
  for (int t = 0; t < 2; ++t) {
    config += "setting k" + std::to_string(t) + "=answer for thread " + std::to_string(t) + "\n";
  }
  std::ofstream(dir_ / "service.conf") << config;
  record();
  // The fork happens in a separate program, so the test runner with its own threads and state is
  // not duplicated.
  ChildProcess helper(WINUTIL_SERVICE_HELPER, {"fork"});
  const std::string line = helper.readLine(60000);
  // Both counts must be 0, and the line ends with the child's process id, which is cut out below
  // after the last space.
  EXPECT_EQ(line.rfind("parent 0 child 0 pid ", 0), 0u) << line;
  EXPECT_EQ(helper.finish(), 0);
  // The child made its own connection.
  const std::string child = line.substr(line.rfind(' ') + 1);
  bool connected = false;
  // The space after the id makes the match exact: without it, child 123 would also match a line
  // for process 1234.
  for (const std::string& f : frames(true))
    connected = connected || f.rfind("connect " + child + " ", 0) == 0;
  EXPECT_TRUE(connected) << child;
}

TEST_F(PanelServiceTest, ForkDuringAnotherThreadsExchangeLeavesTheChildAClient) {
  std::ofstream(dir_ / "service.conf")
      << std::string(kConfig) + "setting k0=answer for thread 0\nsetting k1=answer for thread 1\n";
  // The 500 ms delay keeps an exchange open long enough for the helper to fork in the middle of
  // it. A lock held by the other thread at that moment would stay locked for ever in the child,
  // which has no such thread.
  start({"--delay", "500"});
  ChildProcess helper(WINUTIL_SERVICE_HELPER, {"fork-busy"});
  EXPECT_EQ(helper.readLine(60000), "busy child 0");
  EXPECT_EQ(helper.finish(), 0);
}

TEST_F(PanelServiceTest, ForeignServerNeverReceivesASecret) {
  const passwd* nobody = getpwnam("nobody");
  // Only root can run the service under another account, so without it the test is skipped instead
  // of failing.
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the account nobody";
  // The stand-in serves as "nobody": its directory and record file must be open to it.
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(dir_ / "pipes", fs::perms::all);
  // Created beforehand so that it can be opened to the other account; frames() then also has a
  // file to read when nothing was recorded.
  std::ofstream(recordPath()).close();
  fs::permissions(recordPath(), fs::perms::all);
  fs::permissions(dir_ / "service.conf", fs::perms::all);
  start({"--user", "nobody", "--record", recordPath()});
  {
    KorvelSrvClient* unused = nullptr;
    const vexception e = failure([&] {
      KorvelSrvClient client;
      // The pointer is set only if the constructor returns. It stays null, which shows that the
      // server's account was checked on connecting, before a command could be given.
      unused = &client;
      client.setAdminPassword("top-secret");
    });
    EXPECT_EQ(unused, nullptr) << "the construction itself fails";
    EXPECT_NE(e.text().find("untrusted account (uid " + std::to_string(nobody->pw_uid) + ")"),
              std::string::npos)
        << e.text();
    EXPECT_EQ(e.message().find("top-secret"), std::string::npos);
  }
  EXPECT_TRUE(frames().empty()) << "nothing at all was sent";
  // Once the account is configured as the service's, it is served.
  setValue("PanelServiceAccount", "nobody");
  KorvelSrvClient client;
  client.setAdminPassword("top-secret");
  EXPECT_EQ(client.getAdminPassword(), "top-secret");
}

// A server written in the test, for answers the stand-in does not make.
class RawServer {
 public:
  // Each inner vector is sent as one message. SOCK_SEQPACKET keeps message boundaries, which is
  // what lets a test decide where the length ends and the payload begins.
  RawServer(const fs::path& path, std::vector<std::vector<std::uint8_t>> answer)
      : answer_(std::move(answer)) {
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The structure is zeroed and one byte is held back, so the path stays terminated even at full
    // length.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    thread_ = std::thread([this] {
      for (int c = 0; c < 2; ++c) {  // two attempts
        const int conn = ::accept(fd_, nullptr, nullptr);
        if (conn < 0) return;
        std::uint8_t buffer[256];
        // A request comes as two messages, the length and the payload; both are read before
        // answering, as a real service would do.
        if (::recv(conn, buffer, sizeof buffer, 0) > 0 &&
            ::recv(conn, buffer, sizeof buffer, 0) > 0) {
          for (const auto& message : answer_)
            ::send(conn, message.data(), message.size(), MSG_NOSIGNAL);
        }
        // The connection stays open until the client drops it: an answer left short is never
        // ended by the server.
        while (::recv(conn, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(conn);
      }
    });
  }
  // shutdown makes a blocked accept return with an error, so the thread can end; the descriptor is
  // closed after the join, when the thread no longer uses it. A thread still serving waits for its
  // client to hang up, so tests declare the client after the server and it is destroyed first.
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

 private:
  int fd_;
  std::vector<std::vector<std::uint8_t>> answer_;
  std::thread thread_;
};

TEST_F(PanelServiceTest, HostileAnswerLengthsAreRefusedUnallocated) {
  // The first two are lengths of the whole answer, read as signed little-endian numbers. The next
  // two have a sound total of 5 but a bad block length inside: -2, then 0x70000010, far more than
  // the one byte left. The last is an answer of no bytes, in which not even a block length can be
  // read.
  const struct {
    std::vector<std::vector<std::uint8_t>> answer;
    const char* text;
  } cases[] = {
      {{{0xFF, 0xFF, 0xFF, 0x7F}},
       "Invalid answer length 2147483647 from Korvel Management Service"},
      {{{0x00, 0x00, 0x00, 0x80}},
       "Invalid answer length -2147483648 from Korvel Management Service"},
      {{{0x05, 0x00, 0x00, 0x00}, {0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
       "Invalid length of block when read from serializer."},
      {{{0x05, 0x00, 0x00, 0x00}, {0x10, 0x00, 0x00, 0x70, 0x00}},
       "Unexpected end of data when read from serializer."},
      {{{0x00, 0x00, 0x00, 0x00}}, "Unexpected end of data when read from serializer."},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each case, because the server does not remove its socket file and a second
    // bind to the same path would fail.
    const std::string name = "raw" + std::to_string(n++);
    setValue("zempipe", name);
    RawServer server(dir_ / "pipes" / name, c.answer);
    KorvelSrvClient client;
    EXPECT_EQ(failure([&] { client.getString("ab"); }).text(), c.text);
  }
}

// An answer shorter than it announced fails at once when it fits one message (it comes in
// one), else within the channel's bound; a service that never answers fails within it too.
TEST_F(PanelServiceTest, TruncatedAnswersAndSilentServicesFailWithinTheBound) {
  EXPECT_EQ(vpipechannel::transferTimeoutMs(), vpipechannel::kDefaultTimeoutMs);
  // Writes the low three bytes in little-endian order, enough for lengths below 16777216: 100000
  // becomes a0 86 01 00.
  const auto length = [](std::uint32_t n) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(n),
                                     static_cast<std::uint8_t>(n >> 8),
                                     static_cast<std::uint8_t>(n >> 16), 0};
  };
  {
    // No bound set: the default (30 s) would hold the test, so the answer must fail at once.
    setValue("zempipe", "short");
    // Announces 1000 bytes and sends 20. As 1000 bytes would fit in one message, the short message
    // already proves that the rest is not coming.
    RawServer server(dir_ / "pipes" / "short", {length(1000), std::vector<std::uint8_t>(20, 7)});
    KorvelSrvClient client;
    EXPECT_EQ(failure([&] { client.getString("ab"); }).text(), "Completed only 20 of 1000 bytes");
  }
  // The setting takes effect at once, without a new client or a restart, as the next line shows.
  setDword("PipeTimeout", 300);
  EXPECT_EQ(vpipechannel::transferTimeoutMs(), 300u);
  {
    setValue("zempipe", "long");
    // This answer is too long for one message, so after the first piece the client has to wait for
    // more. The server keeps the connection open and sends nothing, and only the time limit ends
    // the wait.
    RawServer server(dir_ / "pipes" / "long",
                     {length(100000), std::vector<std::uint8_t>(vpipechannel::kMaxPiece, 7)});
    KorvelSrvClient client;
    expectNoAnswerWithin300Ms(failure([&] { client.getString("ab"); }));
  }
  setValue("zempipe", pipe_);
  // The service would answer after ten minutes, so finishing within the 60 seconds below shows
  // that the client's own limit ended the wait.
  start({"--delay", "600000"});
  KorvelSrvClient client;
  const auto begun = std::chrono::steady_clock::now();
  const vexception silent = failure([&] { client.getString("ab"); });
  EXPECT_NE(silent.message().find("No answer from Korvel Management Service within 300 ms"),
            std::string::npos)
      << silent.message();
  // One attempt: a silent service is not asked again.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60));
}

// The values that name the pipe and bound its transfers are found whatever their case (the
// client reads them from one listing of the key).
TEST_F(PanelServiceTest, PipeSettingsAreFoundWhateverTheirCase) {
  kr::Key key;
  ASSERT_EQ(kr::Key::open(kr::Hive::LocalMachine, kConfigKey, kr::View::Wow64_32, key),
            kr::kSuccess);
  // The fixture wrote the name in lower case. It is removed first, so that the differently spelled
  // value is the only one that can lead to the server.
  ASSERT_EQ(key.deleteValue("zempipe"), kr::kSuccess);
  setValue("ZemPipe", "silent");
  setDword("PipeTIMEOUT", 300);
  RawServer server(dir_ / "pipes" / "silent", {});
  KorvelSrvClient client;
  // This one error proves both settings: the client reached the silent server, so the pipe name
  // was found, and it gave up after 300 ms, so the limit was found too.
  expectNoAnswerWithin300Ms(failure([&] { client.getString("ab"); }));
}

TEST_F(PanelServiceTest, LargeRequestsAndAnswersGoThroughWhole) {
  start();
  KorvelSrvClient client;
  // The first size needs several pieces in each direction; the second is the largest allowed.
  for (const std::size_t size : {std::size_t{300000}, std::size_t{vpipechannel::kMaxDataLength}}) {
    std::vector<std::uint8_t> data(size);
    // Seeded with the size, so a failure can be repeated with the same bytes. Random content also
    // reveals pieces that are lost or swapped, which constant bytes would hide.
    std::mt19937 random(static_cast<unsigned>(size));
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    client.setProtectedData("big", data);
    // Compared inside EXPECT_TRUE so that a mismatch does not print millions of bytes.
    EXPECT_TRUE(client.getProtectedData("big") == data) << size;
  }
  // Past the cap: refused before a byte is sent, and the connection goes on serving.
  const vexception e = failure([&] {
    // One byte more than the size that just went through. The later getString shows that the
    // refusal left no half-sent request on the connection.
    client.setProtectedData("big", std::vector<std::uint8_t>(vpipechannel::kMaxDataLength + 1));
  });
  EXPECT_NE(e.text().find("is longer than the 16777216 bytes allowed"), std::string::npos)
      << e.text();
  EXPECT_EQ(client.getString("ab"), "value of ab");
}

TEST_F(PanelServiceTest, AnswerOfErrorMarksOnlyIsRefusedWithoutRecursing) {
  // Four bytes of ff read as the length -1, which marks an error whose text follows. Here the text
  // is again such a mark, and so on through the whole answer; following each with a nested call
  // would use up the stack, so the second mark ends the reading.
  start({"--answer-ff", std::to_string(vpipechannel::kMaxDataLength)});
  KorvelSrvClient client;
  EXPECT_EQ(failure([&] { client.getString("ab"); }).text(),
            "Double exception on read from serializer");
}

// A client written in the test: raw frames on its own connection.
int rawConnect(const fs::path& path) {
  // The caller owns the descriptor and closes it. A failed connect is reported but does not stop
  // the caller, because EXPECT does not return.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << strerror(errno);
  return fd;
}

TEST_F(PanelServiceTest, StalledAndGreedyClientsHoldUpNoOne) {
  start({"--frame-timeout", "20000"});
  const fs::path socket = dir_ / "pipes" / pipe_;
  // Half a frame: a length, and no payload.
  const int stalled = rawConnect(socket);
  // Announces a payload of 100 bytes, so the service has to keep this connection waiting for the
  // second half.
  const std::uint8_t length[4] = {100, 0, 0, 0};
  ASSERT_EQ(::send(stalled, length, 4, MSG_NOSIGNAL), 4);
  // Requests sent until the socket takes no more, answers never read.
  const int greedy = rawConnect(socket);
  // A genuine getString command, so that the service really produces answers. Its size is 20 bytes
  // for the identifier block plus 4 + 1 + 4000 for the name, 4025 in all, which is why two bytes
  // of the prefix are enough.
  vserializer::buffer request;
  const CommandId getString = commandId("{AD3EBC3C-E6B9-4FCF-ABB9-ED1B3D524F22}");
  request.writeBlock(getString.data(), 16);
  request.writeString(std::string(2000, 'x'));
  const std::uint32_t n = request.size();
  const std::uint8_t prefix[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                  0, 0};
  int sent = 0;
  // MSG_DONTWAIT turns a full socket into an error that ends the loop; a blocking send would hang
  // the test, since the answers are never read. The limit of 100000 ends it should the service
  // keep taking requests.
  for (; sent < 100000; ++sent) {
    if (::send(greedy, prefix, 4, MSG_NOSIGNAL | MSG_DONTWAIT) != 4) break;
    if (::send(greedy, request.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(n))
      break;
  }
  // Makes sure that a real backlog was built up before the well-behaved client is timed.
  EXPECT_GT(sent, 10);
  KorvelSrvClient client;
  for (int i = 0; i < 5; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(client.getString("ab"), "value of ab");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - begin)
                        .count();
    // 50 ms on a quiet machine; the bound only tells "served" from "waited for the stalled
    // client's 20 s frame time-out", with room for any load.
    EXPECT_LT(ms, 10000) << i;
  }
  ::close(stalled);
  ::close(greedy);
}

TEST_F(PanelServiceTest, HalfFrameIsDroppedAfterItsTimeLimit) {
  start({"--frame-timeout", "300"});
  const int stalled = rawConnect(dir_ / "pipes" / pipe_);
  const std::uint8_t length[4] = {100, 0, 0, 0};
  ASSERT_EQ(::send(stalled, length, 4, MSG_NOSIGNAL), 4);
  // The 20-second wait is only an upper bound for a slow machine; the service should act after 300
  // ms.
  pollfd p{stalled, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1) << "the service ends the connection";
  char byte;
  // A result of 0 is an orderly end of the connection: the service closes it without sending an
  // error answer.
  EXPECT_EQ(::recv(stalled, &byte, 1, 0), 0);
  ::close(stalled);
}

TEST_F(PanelServiceTest, OtherAccountsGetNoSecret) {
  const group* nogroup = getgrgid(65534);
  if (geteuid() != 0 || nogroup == nullptr) GTEST_SKIP() << "needs root and the group 65534";
  // The account 65534 must reach the registry and the socket's folder.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  record();
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "pipes" / pipe_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "no group configured: owner only";
  // Runs the helper under the other account, asking for the password, and returns its single line
  // of output: "refused ..." or "got ...".
  const auto asNobody = [] {
    ChildProcess helper(WINUTIL_SERVICE_HELPER, {"as-nobody", "pwd"});
    const std::string line = helper.readLine(60000);
    EXPECT_EQ(helper.finish(), 0);
    return line;
  };
  std::string line = asNobody();
  // At this stage the socket's mode 0600 already stops the connection, hence error 5, access
  // denied.
  EXPECT_EQ(line.rfind("refused ", 0), 0u) << line;
  EXPECT_NE(line.find("(Error code 5)"), std::string::npos) << line;
  // A socket opened to every account: the service still refuses, before reading a byte.
  ASSERT_EQ(::chmod((dir_ / "pipes" / pipe_).c_str(), 0666), 0);
  line = asNobody();
  EXPECT_EQ(line.rfind("refused ", 0), 0u) << line;
  EXPECT_EQ(line.find("s3cret"), std::string::npos);
  std::ifstream in(recordPath());
  bool logged = false;
  for (std::string l; std::getline(in, l);) {
    EXPECT_NE(l.rfind("in ", 0), 0u) << "nothing was read from a refused client: " << l;
    // The size test comes first because size() - 6 would wrap round on a shorter line. The space
    // in " 65534" makes sure that the whole last word is compared.
    logged = logged || (l.rfind("refused ", 0) == 0 && l.size() > 6 &&
                        l.compare(l.size() - 6, 6, " 65534") == 0);
  }
  EXPECT_TRUE(logged);
  panel_->stopService();
  // The configured group is served, through a socket of mode 0660 with that group.
  start({"--group", nogroup->gr_name});
  ASSERT_EQ(::stat((dir_ / "pipes" / pipe_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  // Mode 0660 helps only if the socket also belongs to the configured group, so both are checked.
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(asNobody(), "got s3cret");
}

TEST_F(PanelServiceTest, PanelKeyIsFetchedAgainOnlyAfterItChanged) {
  record();
  // Counts the recorded requests that carry the getAesKey identifier. Answers do not repeat it, so
  // each fetch counts once.
  const auto fetches = [&] {
    int n = 0;
    for (const std::string& f : frames()) {
      n += f.find("078034eb0d61d386d36f11a6de73efba") != std::string::npos;  // getAesKey
    }
    return n;
  };
  // Encrypting already needs the key, so the single fetch expected below covers this call as well
  // as the five decryptions.
  const std::string sealed = Korvel::Security::encryptPassword("s3cret");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Korvel::Security::decryptPassword(sealed), "s3cret");
  }
  EXPECT_EQ(fetches(), 1) << "one fetch, none per call";
  kr::Key key;
  ASSERT_EQ(kr::Key::create(kr::Hive::LocalMachine, std::string(kConfigKey) + "\\sym_key",
                            kr::View::Wow64_32, key),
            kr::kSuccess);
  // A new value under the key's registry entry counts as a change and makes the cached key stale.
  // The service still returns the same key, which is why the text sealed earlier can be decrypted
  // after the second fetch.
  ASSERT_EQ(key.setString("version", "2"), kr::kSuccess);
  EXPECT_EQ(Korvel::Security::decryptPassword(sealed), "s3cret");
  EXPECT_EQ(fetches(), 2) << "a second fetch after the change";
  for (int i = 0; i < 3; ++i) Korvel::Security::defaultCryptProvider();
  EXPECT_EQ(fetches(), 2) << "none without a change";
}

// Fixes the byte layout in both directions: what the writing calls produce is compared byte for
// byte, and hand-made input, good and bad, is given to the reading calls.
TEST(vserializer, Blocks) {
  using vserializer::buffer;
  buffer w;
  w.writeString(std::string("ab"));
  w.writeString(std::string());
  w.writeBlock("\x01\x02", 2);
  w.writeBlock("", 0);
  w.writeBlock("zz", 2, true);
  // A string block is a length, the character size and the characters, so "ab" gives 5, 2 and four
  // bytes, and an empty string still has length 1. A plain block is a length and its bytes; with
  // the last argument true the length is left out, as for "zz".
  const std::vector<std::uint8_t> expected = {5, 0, 0, 0, 2, 'a', 0, 'b', 0, 1, 0, 0,   0,
                                              2, 2, 0, 0, 0, 1,   2, 0,   0, 0, 0, 'z', 'z'};
  EXPECT_EQ(std::vector<std::uint8_t>(w.data(), w.data() + w.size()), expected);
  EXPECT_EQ(w.capacity() % 16, 0u) << "grown in steps of 16 bytes";
  // The same blocks under the commands' names.
  buffer a;
  a.appendString(std::string("ab"));
  a.appendString(std::u16string());
  a.appendBlock(2, "\x01\x02");
  a.appendBlock(0, "");
  a.appendBlock(2, "zz", true);
  // Raw and empty adds no byte at all, so the result still equals the expected one.
  a.appendBlock(0, "", true);
  EXPECT_EQ(std::vector<std::uint8_t>(a.data(), a.data() + a.size()), expected);

  const auto read = [](std::vector<std::uint8_t> bytes) { return buffer(std::move(bytes)); };
  const auto textOf = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const vexception& e) {
      return e.text();
    }
    return std::string("<none>");
  };
  {
    buffer r = read({4, 0, 0, 0, 1, 'a', 'b', 'c'});
    EXPECT_EQ(r.readString(), "abc");
  }
  {
    buffer r = read({4, 0, 0, 0, 2, 'a', 0, 'b'});
    // The length 4 covers the character size and three bytes, which is one and a half UTF-16
    // units.
    EXPECT_EQ(r.readString(), "a") << "an odd last byte is dropped";
  }
  // An empty block lacks even the character size. ff ff ff ff is -1 and announces an error text: a
  // readable one is raised as it is, while a truncated one or a second mark gives the double
  // exception. Other negative lengths, such as -2, are invalid.
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* text;
  } bad[] = {
      {{0, 0, 0, 0}, "Unexpected end of data when read C-string from serializer."},
      {{1, 0, 0, 0, 3}, "Unsupported char size when read C-string from serializer."},
      {{0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 2, 'x', 0}, "x"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0, 2}, "Double exception on read from serializer"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 2, 'x', 0},
       "Double exception on read from serializer"},
      {{0xFE, 0xFF, 0xFF, 0xFF}, "Invalid length of block when read from serializer."},
      {{0x00, 0x00, 0x00, 0x80}, "Invalid length of block when read from serializer."},
      {{9, 0, 0, 0, 2, 'a'}, "Unexpected end of data when read from serializer."},
      {{1, 0}, "Unexpected end of data when read from serializer."},
  };
  for (const auto& b : bad) {
    buffer r = read(b.bytes);
    EXPECT_EQ(textOf([&] { r.readString(); }), b.text);
  }
  {
    buffer r = read({8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    std::uint8_t four[4];
    EXPECT_EQ(textOf([&] { r.readBlockExact(4, four); }), "Invalid size of block");
    // The refused block takes 4 + 8 = 12 bytes, and the position moves past it, so the next read
    // finds the following block instead of the middle of the bad one.
    buffer again = read({8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 4, 0, 0, 0, 9, 8, 7, 6});
    EXPECT_EQ(textOf([&] { again.readFixedBlock(4, four); }), "Invalid size of block");
    EXPECT_EQ(again.position(), 12u) << "the refused block is consumed";
    again.readFixedBlock(4, four);
    EXPECT_EQ(std::vector<std::uint8_t>(four, four + 4), (std::vector<std::uint8_t>{9, 8, 7, 6}));
  }
  {
    buffer r = read({0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 2, 'x', 0});
    EXPECT_EQ(textOf([&] { r.raiseIfError(); }), "x");
    // With no bytes left there is no mark and so no error to raise; reading a block from the same
    // buffer does fail.
    buffer empty = read({});
    EXPECT_EQ(textOf([&] { empty.raiseIfError(); }), "<none>");
    EXPECT_EQ(textOf([&] { empty.readBlock(); }),
              "Unexpected end of data when read from serializer.");
  }
}

// Strings read straight from UTF-16 give what the UTF-16 route gives: ASCII runs of every
// length around other characters, surrogate pairs, lone surrogates.
TEST(vserializer, LongStringsDecodeAsThroughUtf16) {
  using vserializer::buffer;
  // Seventeen characters, one more than a power of two, so runs built from it do not end on even
  // boundaries.
  const std::u16string ascii17 = u"abcdefghijklmnopq";
  // The texts change from ASCII to other characters at various places: a long plain run, a
  // surrogate pair between runs, a high and a low surrogate each without its partner, the values
  // on both sides of 0x7F and 0xFF, and a high surrogate as the very last unit with nothing after
  // it.
  const std::u16string texts[] = {
      u"",
      ascii17,
      std::u16string(32770, u'v'),
      ascii17 + u"\u00e9" + ascii17 + u"\u20ac" + ascii17.substr(0, 3),
      ascii17 + ascii17 + u"\U0001F600" + ascii17,
      std::u16string(u"ab") + char16_t(0xD800) + u"cd" + char16_t(0xDC00) + ascii17,
      ascii17 + char16_t(0x7F) + char16_t(0x80) + char16_t(0x100) + char16_t(0xFF) + ascii17,
      ascii17.substr(0, 15) + char16_t(0xD83D),
  };
  for (const std::u16string& text : texts) {
    buffer w;
    w.writeString(text);
    // Reading moves a buffer's position, so each route gets its own copy of the same bytes.
    buffer fast(std::vector<std::uint8_t>(w.data(), w.data() + w.size()));
    buffer slow(std::vector<std::uint8_t>(w.data(), w.data() + w.size()));
    EXPECT_EQ(fast.readString(), fromUtf16(slow.readString16())) << text.size();
  }
}

TEST(vserializer, CommandIdentifiers) {
  // The first three groups are numbers stored with the low byte first, so 6FA39C12 becomes 12 9C
  // A3 6F; the last eight bytes keep their written order.
  const CommandId id = commandId("{6FA39C12-43BC-63D3-5468-E35D239A0E83}");
  EXPECT_EQ(id, (CommandId{0x12, 0x9C, 0xA3, 0x6F, 0xBC, 0x43, 0xD3, 0x63, 0x54, 0x68, 0xE3, 0x5D,
                           0x23, 0x9A, 0x0E, 0x83}));
  // Braces are optional and the case of the digits does not matter.
  EXPECT_EQ(commandId("6fa39c12-43bc-63d3-5468-e35d239a0e83"), id);
  // Rejected in turn: no text, one digit too few, another character in place of a hyphen, and the
  // right length with letters that are not hex digits.
  for (const char* bad :
       {"", "{6FA39C12-43BC-63D3-5468-E35D239A0E8}", "6FA39C12x43BC-63D3-5468-E35D239A0E83",
        "{6FA39C12-43BC-63D3-5468-E35D239A0EZZ}"}) {
    EXPECT_THROW(commandId(bad), ArgumentException) << bad;
  }
}

}  // namespace
}  // namespace winutil
