#include "DbFixture.h"

#include "korvel/registry/Registry.h"
#include "korvel/testing/TestDb.h"
#include "winutil/Logging.h"

#include <unistd.h>

#include <mutex>
#include <random>

namespace korvel_util::test {

namespace fs = std::filesystem;
namespace kr = korvel::registry;

namespace {

std::mutex gLogLock;
std::vector<std::string> gLines;

struct Listener : winutil::LogListener {
  void onException(int, const winutil::vexception& e) override { onMessage(0, e.message()); }
  void onMessage(int, const std::string& text) override {
    std::lock_guard<std::mutex> guard(gLogLock);
    gLines.push_back(text);
  }
};

void installListener() {
  static std::once_flag once;
  std::call_once(
      once, [] { winutil::LogManager::getInstance().addListener(std::make_unique<Listener>()); });
}

}  // namespace

std::vector<std::string> logLines() {
  std::lock_guard<std::mutex> guard(gLogLock);
  return gLines;
}

void clearLog() {
  installListener();
  std::lock_guard<std::mutex> guard(gLogLock);
  gLines.clear();
}

winutil::vexception failure(const std::function<void()>& body) {
  try {
    body();
  } catch (const winutil::vexception& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return winutil::vexception("");
}

PrivateRegistry::PrivateRegistry() {
  root_ = fs::temp_directory_path() / ("dbprovider-reg-" + std::to_string(getpid()) + "-" +
                                       std::to_string(std::random_device{}()));
  fs::create_directories(root_);
  setenv("KORVEL_REGISTRY_ROOT", root_.c_str(), 1);
}

PrivateRegistry::~PrivateRegistry() {
  unsetenv("KORVEL_REGISTRY_ROOT");
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void PrivateRegistry::setString(const std::string& key, const std::string& name,
                                const std::string& text) {
  kr::Key k;
  ASSERT_EQ(kr::Key::create(kr::Hive::LocalMachine, key, kr::View::Wow64_32, k), kr::kSuccess);
  kr::RawValue v;
  v.type = kr::REG_SZ;
  v.data.assign(text.begin(), text.end());
  v.data.push_back(0);
  ASSERT_EQ(k.setValue(name, v), kr::kSuccess);
}

void PrivateRegistry::setDword(const std::string& key, const std::string& name,
                               std::uint32_t value) {
  kr::Key k;
  ASSERT_EQ(kr::Key::create(kr::Hive::LocalMachine, key, kr::View::Wow64_32, k), kr::kSuccess);
  kr::RawValue v;
  v.type = kr::REG_DWORD;
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  ASSERT_EQ(k.setValue(name, v), kr::kSuccess);
}

void DbTest::SetUp() {
  clearLog();
  registry_ = std::make_unique<PrivateRegistry>();
  db_ = std::make_unique<korvel::testing::ScratchDatabase>("dbprov");
  provider_ = connectNew(db_->name());
}

void DbTest::TearDown() {
  provider_.reset();
  db_.reset();
  registry_.reset();
}

std::unique_ptr<MySQLDatabaseProvider> DbTest::connectNew(const std::string& database) {
  const auto& t = korvel::testing::TestDb::get();
  auto p = std::make_unique<MySQLDatabaseProvider>();
  p->connect(t.host(), database, t.user(), t.password(), t.port(), "");
  return p;
}

std::string DbTest::scalar(const std::string& sql) {
  RecordSetPtr rows(provider_->query(sql));
  if (!rows->next()) return "<no row>";
  return rows->value(0, "<null>", false);
}

}  // namespace korvel_util::test
