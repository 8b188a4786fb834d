/*
 * Collects the process's log lines for the tests and builds each test's database surroundings. A
 * listener copies messages and exceptions into gLines, which gLogLock guards. clearLog() installs
 * it on first use, so lines logged before that are not captured. DbTest creates registry, database
 * and provider in that order and releases them in reverse.
 */
#include "DbFixture.h"

#include "korvel/testing/TestDb.h"
#include "winutil/Logging.h"

#include <mutex>

namespace korvel_util::test {

namespace {

std::mutex gLogLock;
std::vector<std::string> gLines;

struct Listener : winutil::LogListener {
  // Passes through onMessage(), which takes the lock; locking here too would deadlock, as
  // std::mutex is not recursive.
  void onException(int, const winutil::vexception& e) override { onMessage(0, e.message()); }
  void onMessage(int, const std::string& text) override {
    std::lock_guard<std::mutex> guard(gLogLock);
    gLines.push_back(text);
  }
};

void installListener() {
  static std::once_flag once;
  // Once per process: a second listener would record every line twice.
  std::call_once(
      once, [] { winutil::LogManager::getInstance().addListener(std::make_unique<Listener>()); });
}

}  // namespace

std::vector<std::string> logLines() {
  // Returns a copy made under the lock, so callers can walk it while logging goes on.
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
  // Marks the test as failed without leaving the function, so an empty exception is returned for
  // the caller to go on with.
  ADD_FAILURE() << "no error";
  return winutil::vexception("");
}

void DbTest::SetUp() {
  clearLog();
  registry_ = std::make_unique<korvel::testing::PanelEnvironment>("dbprovider");
  db_ = std::make_unique<korvel::testing::ScratchDatabase>("dbprov");
  provider_ = connectNew(db_->name());
}

void DbTest::TearDown() {
  // The provider goes first, so its connection is not left open on a database being released.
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
  // A distinct text keeps a result without rows apart from a NULL value.
  if (!rows->next()) return "<no row>";
  return rows->value(0, "<null>", false);
}

}  // namespace korvel_util::test
