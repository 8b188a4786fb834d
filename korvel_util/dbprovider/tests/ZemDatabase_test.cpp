// The panel database connection: parameters from the environment or the stand-in management
// service, and the refusal on a service node.
#include "dbprovider/ZemDatabase.h"

#include "DbFixture.h"
#include "korvel/testing/TestDb.h"
#include "winutil/Registry.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace korvel_util::test {
namespace {

namespace fs = std::filesystem;
using korvel::testing::TestDb;

constexpr const char* kInstallerKey = "SOFTWARE\\KORVEL\\Installer\\KorvelCP";
// These variables belong to the whole process, so SetUp and TearDown both unset them; otherwise a
// value from the shell or from an earlier test would override what the service supplies.
constexpr const char* kVariables[] = {"KORVEL_DB_HOST",   "KORVEL_DB_LOGIN", "KORVEL_DB_NAME",
                                      "KORVEL_DB_PASSWD", "KORVEL_DB_PORT",  "KORVEL_DB_SOCK"};

// UTF-16LE hex of a name, as the service's record shows it inside a request.
std::string utf16Hex(const std::string& ascii) {
  // Each character becomes its low byte in hex followed by a zero high byte: "pwd" gives
  // 700077006400. This holds for ASCII only.
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : ascii) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += "00";
  }
  return out;
}

// The environment and its pipe are shared by the suite, while registry contents, service settings
// and scratch database are made anew for each test. SetUp writes the settings but does not start
// the service; a test that needs it calls startService(), after any change to the settings.
class PanelDatabase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One pipe for the whole program: the service client is process-wide. Each test starts
    // with an empty registry.
    registry_ = std::make_unique<korvel::testing::PanelEnvironment>("dbprovider-zem");
    dir_ = registry_->dir();
  }
  static void TearDownTestSuite() { registry_.reset(); }
  void SetUp() override {
    for (const char* v : kVariables) unsetenv(v);
    clearLog();
    registry_->clearRegistry();
    // clearRegistry has just dropped both values, so they are written again for each test. Without
    // INSTALLDIR the machine counts as a service node and connecting is refused.
    registry_->setString("zempipe", registry_->pipe());
    registry_->setString("INSTALLDIR", "/opt/korvel", kInstallerKey);
    db_ = std::make_unique<korvel::testing::ScratchDatabase>("zem");
    const auto& t = TestDb::get();
    registry_->writeServiceConfig(
        "setting KORVEL_DATABASE_PROVIDER_NAME=MySQL\n"
        "setting MySQL_DB_HOST=" +
        t.host() +
        "\n"
        "setting KORVEL_DATABASE_LOGIN=" +
        t.user() +
        "\n"
        "setting mySQLDBName=" +
        db_->name() +
        "\n"
        "setting MySQL_DB_PORT=" +
        std::to_string(t.port()) +
        "\n"
        "password pwd=" +
        t.password() + "\n");
  }
  void TearDown() override {
    // A service left running would answer the next test, and the one that expects defaults relies
    // on there being none.
    registry_->stopService();
    for (const char* v : kVariables) unsetenv(v);
    db_.reset();
  }
  void startService() {
    // The old record is removed first, so requests() sees only this test's traffic. A failed
    // ASSERT_TRUE here leaves this helper only; the calling test goes on.
    fs::remove(recordPath());
    ASSERT_TRUE(registry_->startService({"--record", recordPath()}));
  }
  static std::string recordPath() { return (dir_ / "frames.txt").string(); }
  static std::string requests() {
    std::ifstream in(recordPath());
    std::string all, line;
    while (std::getline(in, line)) {
      // Lines starting with "in " are kept as the requests the service received; the rest of the
      // record is dropped, so a name found in the result was really asked for.
      if (line.rfind("in ", 0) == 0) all += line + "\n";
    }
    return all;
  }

  static std::unique_ptr<korvel::testing::PanelEnvironment> registry_;
  static fs::path dir_;
  std::unique_ptr<korvel::testing::ScratchDatabase> db_;
};
std::unique_ptr<korvel::testing::PanelEnvironment> PanelDatabase::registry_;
fs::path PanelDatabase::dir_;

TEST_F(PanelDatabase, EnvironmentAloneConnectsAndTheServiceNamesOnlyTheProvider) {
  const auto& t = TestDb::get();
  // Over the server's socket: the socket is used too.
  setenv("KORVEL_DB_HOST", "localhost", 1);
  setenv("KORVEL_DB_LOGIN", t.user().c_str(), 1);
  setenv("KORVEL_DB_NAME", db_->name().c_str(), 1);
  setenv("KORVEL_DB_PASSWD", t.password().c_str(), 1);
  // The client library goes through the socket when the host is localhost, so this port does not
  // pick the server. It is set so that no parameter is left to ask the service for.
  setenv("KORVEL_DB_PORT", "3306", 1);
  setenv("KORVEL_DB_SOCK", t.socket().c_str(), 1);
  startService();
  // The service has to be running even with every variable set, because the provider name comes
  // from it.
  ZemDatabase zem(true);
  EXPECT_TRUE(zem->isConnected());
  RecordSetPtr rows(zem->query("select database(), @@hostname is not null"));
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows.text(0), db_->name());
  zem.connect();  // connected already: nothing more

  const std::string asked = requests();
  EXPECT_NE(asked.find(utf16Hex("KORVEL_DATABASE_PROVIDER_NAME")), std::string::npos) << asked;
  for (const char* name :
       {"MySQL_DB_HOST", "KORVEL_DATABASE_LOGIN", "mySQLDBName", "MySQL_DB_PORT", "pwd"}) {
    EXPECT_EQ(asked.find(utf16Hex(name)), std::string::npos) << name;
  }
}

TEST_F(PanelDatabase, TheServiceFillsWhatTheEnvironmentLacks) {
  startService();
  setenv("KORVEL_DB_HOST", "", 1);  // empty counts as unset
  ZemDatabase zem(false);
  EXPECT_FALSE(zem->isConnected());
  zem.connect();
  RecordSetPtr rows(zem->query("select database(), current_user()"));
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows.text(0), db_->name());
  // current_user() returns user@host, and the host part depends on how the server matched the
  // account, so only the prefix up to the @ is compared.
  EXPECT_EQ(rows.text(1).rfind(TestDb::get().user() + "@", 0), 0u) << rows.text(1);
}

TEST_F(PanelDatabase, PortTextAndSocket) {
  startService();
  setenv("KORVEL_DB_PASSWD", "given", 1);
  struct Case {
    const char* text;
    int port;
  };
  // The port is read as a leading integer: blanks before it are skipped, reading stops at the
  // first other character, and text without digits gives 0. So " 42x" becomes 42, and a negative
  // number passes through unchanged.
  const Case cases[] = {{"3306", 3306}, {"abc", 0}, {" 42x", 42}, {"-7", -7}};
  for (const Case& c : cases) {
    setenv("KORVEL_DB_PORT", c.text, 1);
    std::string host, database, login, password, socket = "kept";
    int port = -1;
    getPanelDatabaseSettings(host, database, login, password, port, socket);
    EXPECT_EQ(port, c.port) << c.text;
    EXPECT_EQ(socket, "kept") << "only KORVEL_DB_SOCK sets the socket";
    EXPECT_EQ(password, "given");
    EXPECT_EQ(host, TestDb::get().host());
  }
  // A host that is already filled in on entry is kept, although the service has a value for it.
  std::string host = "given-host", database, login, password, socket;
  int port = 0;
  getPanelDatabaseSettings(host, database, login, password, port, socket);
  EXPECT_EQ(host, "given-host");
}

TEST_F(PanelDatabase, WithoutTheServiceDefaultsButNoPassword) {
  std::string host, database, login, password, socket;
  int port = 0;
  // SetUp leaves the service stopped. Host, login, database and port have defaults to fall back
  // on, but a password has none, so its absence raises.
  EXPECT_THROW(getPanelDatabaseSettings(host, database, login, password, port, socket),
               winutil::vexception);
  setenv("KORVEL_DB_PASSWD", "pw", 1);
  getPanelDatabaseSettings(host, database, login, password, port, socket);
  EXPECT_EQ(host, "localhost");
  EXPECT_EQ(login, "admin");
  EXPECT_EQ(database, "zem");
  EXPECT_EQ(port, 8306);
  EXPECT_EQ(socket, "");
}

TEST_F(PanelDatabase, ServiceNodeIsRefusedBeforeAnything) {
  const auto& t = TestDb::get();
  // All connection parameters are supplied, so the refusal cannot come from a missing one.
  setenv("KORVEL_DB_HOST", t.host().c_str(), 1);
  setenv("KORVEL_DB_LOGIN", t.user().c_str(), 1);
  setenv("KORVEL_DB_NAME", db_->name().c_str(), 1);
  setenv("KORVEL_DB_PASSWD", t.password().c_str(), 1);
  setenv("KORVEL_DB_PORT", std::to_string(t.port()).c_str(), 1);
  // The value only in the 64-bit view does not count.
  registry_->clearRegistry();
  {
    korvel::registry::Key k;
    ASSERT_EQ(korvel::registry::Key::create(korvel::registry::Hive::LocalMachine, kInstallerKey,
                                            korvel::registry::View::Wow64_64, k),
              korvel::registry::kSuccess);
    korvel::registry::RawValue v;
    v.type = korvel::registry::REG_SZ;
    v.data = {'x', 0};
    ASSERT_EQ(k.setValue("INSTALLDIR", v), korvel::registry::kSuccess);
  }
  // With true the constructor itself raises; with false it succeeds and the explicit connect()
  // raises. The first recorded location is ZemDatabase::connect both times, so the check sits in
  // the path they share.
  for (bool connectNow : {true, false}) {
    const winutil::vexception e = failure([&] {
      ZemDatabase zem(connectNow);
      zem.connect();
    });
    EXPECT_EQ(e.text(), "Unable to connect to Korvel database on service node");
    EXPECT_EQ(e.locations().at(0).function, "ZemDatabase::connect");
  }
}

TEST_F(PanelDatabase, AnUnknownProviderNameFailsTheConstructor) {
  // Replaces the settings from SetUp and must come before startService(). The constructor gets
  // false and still throws, so the provider is chosen at construction and not on connecting.
  registry_->writeServiceConfig("setting KORVEL_DATABASE_PROVIDER_NAME=Oracle\n");
  startService();
  const winutil::vexception e = failure([] { ZemDatabase zem(false); });
  EXPECT_EQ(e.text(), "Unable to build database provider Oracle");
}

}  // namespace
}  // namespace korvel_util::test
