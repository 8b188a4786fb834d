// A running operation never loses its application's mark without knowing: its witness's
// connection ended by the server's administrator is taken again at once, so that nothing takes
// the mark over, lists it as left or clears it meanwhile; an operation whose mark another
// process took over after all (its process stood still past the grace period) stores nothing
// more and says why. Every operation through a handle read before another process changed the
// application starts from what is stored now, and stores only what it changes.
#include "korvel/testing/ChildProcess.h"
#include "provision/LifeCycleFixture.h"
#include "xib/Provision/Application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Provision::Application;
using xibtest::configurationFile;
using xibtest::MarksRun;
using xibtest::messageOf;
using xibtest::runMarks;

class LifeCycleMarksTest : public xibtest::LifeCycleFixture {
 protected:
  // Ends, as the server's administrator would, the connection that holds the application's
  // witness; false when no connection holds it.
  bool endWitnessConnection(const std::string& appUID) {
    bool isNull = false;
    const std::string holder = registry.queryText(
        "SELECT IS_USED_LOCK(CONCAT('xibop_', LEFT(SHA2(DATABASE(), 256), 16), '_', LOWER('" +
            appUID + "')))",
        &isNull);
    if (isNull || holder.empty()) return false;
    registry.execute("KILL CONNECTION " + holder);
    return true;
  }

  // A backup of `application` held in its hosting step, its process stopped (SIGSTOP) and its
  // witness's connection ended: it can take the witness back only once it runs again.
  struct StoppedBackup {
    std::unique_ptr<korvel::testing::ChildProcess> child;
    std::string directory;
  };
  StoppedBackup stoppedBackup(Application& application) {
    StoppedBackup backup{helper({"backup", application.id()}), std::string()};
    backup.child->writeLine("go");
    backup.directory = waitForHeldScript();
    EXPECT_EQ(0, ::kill(backup.child->pid(), SIGSTOP));
    EXPECT_TRUE(endWitnessConnection(application.application().getUID()));
    return backup;
  }

  // Whether a connection holds the application's witness.
  bool witnessHeld(const std::string& appUID) {
    return registry.queryInt(
               "SELECT IS_USED_LOCK(CONCAT('xibop_', LEFT(SHA2(DATABASE(), 256), 16), '_', "
               "LOWER('" +
               appUID + "'))) IS NOT NULL") != 0;
  }

  // The value of the variable `name` in the last call the configuration script logged (in the
  // log written last).
  std::string lastLogged(const std::string& name) {
    std::filesystem::path newest;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work + "/hosting")) {
      if (entry.path().filename() != "calls.log") continue;
      if (newest.empty() || std::filesystem::last_write_time(entry.path()) >
                                std::filesystem::last_write_time(newest)) {
        newest = entry.path();
      }
    }
    std::ifstream in(newest);
    std::string value = "(none)";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("CALL ", 0) == 0) value = "(none)";
      if (line.rfind(name + "=", 0) == 0) value = line.substr(name.size() + 1);
    }
    return value;
  }

  // A setting as the registry stores it now; "(none)" when the resource has none.
  std::string stored(const std::string& uid, const std::string& name) {
    const Xib::Registry::PropertySet properties = facade.getResource(uid).getProperties();
    const Xib::Registry::Property* property = properties.get(name);
    return property != nullptr && property->size() > 0 ? property->getValue(0) : "(none)";
  }

  // Runs one operation of the helper to its end; its answer.
  std::string inAnotherProcess(const std::vector<std::string>& operation) {
    auto child = helper(operation);
    child->writeLine("go");
    std::string answer = child->readLine(180000);
    child->finish();
    return answer;
  }

  // The application, provisioned, whose next script run stands still at its hold.
  Application heldApplication() {
    Application application = applicationTitled(package, packageConfiguration, "Hello");
    application.provision();
    application.setSettings(titled(application, "hold"), true);
    return application;
  }
};

TEST_F(LifeCycleMarksTest, AWitnessWhoseConnectionIsEndedIsTakenAgainAndItsMarkKept) {
  Application application = heldApplication();
  const std::string appUID = application.application().getUID();
  const std::string file = configurationFile(registry);
  auto child = helper({"configure", application.id()});
  child->writeLine("go");
  const std::string directory = waitForHeldScript();
  const std::string running = "configure by process " + std::to_string(child->pid());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(endWitnessConnection(appUID));
    // Another process's operation right after: refused, naming the running configure.
    Application other = Application::getApplication(application.id(), *context);
    const std::string refused =
        messageOf([&] { other.setSettings(titled(other, "meanwhile"), true); });
    EXPECT_NE(std::string::npos, refused.find(running)) << refused;
    EXPECT_NE(std::string::npos, refused.find(" is in progress")) << refused;
    // The marks command lists it as running and never clears it.
    ASSERT_TRUE(endWitnessConnection(appUID));
    const MarksRun listed = runMarks({file});
    std::string expected = appUID + ": ";
    expected += running;
    expected += " on host ";
    expected += xibtest::thisHostName();
    expected += " (running now)\n";
    EXPECT_EQ(expected, listed.said);
    ASSERT_TRUE(endWitnessConnection(appUID));
    const MarksRun cleared = runMarks({file, "--clear", appUID});
    EXPECT_EQ(1, cleared.status) << cleared.said;
    EXPECT_NE(std::string::npos, cleared.said.find(" is in progress")) << cleared.said;
    EXPECT_EQ("configure", markName());
  }
  release(directory);
  const std::string result = child->readLine(180000);
  EXPECT_EQ(0u, result.rfind("ok ", 0)) << result;
  EXPECT_EQ(0, child->finish());
  EXPECT_EQ(0, marks());
  // The configure's own commit went through (its script answers a title of its own), and
  // nothing of the refused calls was stored.
  EXPECT_EQ("hold (configure)",
            Application::getApplication(application.id(), *context).settings()["title"][0]);
  std::remove(file.c_str());
  application.unprovision();
}

TEST_F(LifeCycleMarksTest, AnOperationTakenOverMeanwhileStoresNothingMoreAndSaysWhy) {
  Application application = heldApplication();
  const std::string appUID = application.application().getUID();
  // The backup's process stands still with its witness's connection gone: it cannot take the
  // witness again, and after the grace period another operation takes the mark over (and
  // removes the backup it left unfinished).
  auto [child, directory] = stoppedBackup(application);
  ASSERT_FALSE(HasFailure());
  Application other = Application::getApplication(application.id(), *context);
  other.setSettings(titled(other, "taken over"), true);
  EXPECT_EQ(0, marks());
  ASSERT_EQ(0, ::kill(child->pid(), SIGCONT));
  // Its witness's keeper finds the mark no longer the backup's: it lets the witness go for good
  // instead of holding it for an operation that can store nothing more.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(witnessHeld(appUID));
  release(directory);
  // The backup goes on, stores nothing more and fails, saying why.
  const std::string result = child->readLine(180000);
  EXPECT_EQ(0u, result.rfind("error ", 0)) << result;
  EXPECT_NE(std::string::npos, result.find("took the application over")) << result;
  EXPECT_EQ(0, child->finish());
  EXPECT_EQ(0, marks());
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_application_backup"));
  EXPECT_EQ("taken over",
            Application::getApplication(application.id(), *context).settings()["title"][0]);
  application.unprovision();
}

// A backup stood still while another process took the application over and removed it: the
// backup's next commit finds no application and fails, so nothing of the backup is left.
TEST_F(LifeCycleMarksTest, AnOperationWhoseApplicationTheTakeOverRemovedSaysSo) {
  Application application = heldApplication();
  auto [child, directory] = stoppedBackup(application);
  ASSERT_FALSE(HasFailure());
  release(directory);
  Application other = Application::getApplication(application.id(), *context);
  EXPECT_EQ("no exception", messageOf([&] { other.unprovision(); }));
  ASSERT_EQ(0, ::kill(child->pid(), SIGCONT));
  const std::string result = child->readLine(180000);
  EXPECT_EQ(0u, result.rfind("error ", 0)) << result;
  EXPECT_NE(std::string::npos, result.find("the application is gone")) << result;
  child->finish();
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_application_backup")) << "backups left";
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_application")) << "applications left";
}

// Two processes find the mark of an operation whose process has ended and take the application
// over at once: one does and runs, the other is refused naming it, also when the winner's
// witness connection is ended while the other still waits for the witness (which it then gets,
// but the mark it judged is gone: judged again, the winner's runs).
TEST_F(LifeCycleMarksTest, OfTwoProcessesTakingOverAnEndedOperationOneRunsTheOtherNamesIt) {
  Application application = heldApplication();
  const std::string appUID = application.application().getUID();
  const std::string witness =
      "CONCAT('xibop_', LEFT(SHA2(DATABASE(), 256), 16), '_', LOWER('" + appUID + "'))";
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(ended, ::waitpid(ended, nullptr, 0));
  // Where the script holds; its "release" is taken back before the next hold.
  std::string directory;
  for (const bool endWinnersWitness : {false, true}) {
    SCOPED_TRACE(endWinnersWitness ? "the winner's witness connection ended" : "plain");
    if (!directory.empty()) std::filesystem::remove(directory + "/release");
    registry.execute("UPDATE xib_application SET op_name = 'configure', op_host = '" +
                     xibtest::thisHostName() + "', op_pid = " + std::to_string(ended) +
                     ", op_start = '1'");
    const int calls = scriptCalls("configure");
    // The ended process's witness still held, as by a connection the server has not yet seen
    // go: both takers judge its mark ended and wait for the witness side by side. The library
    // waits 0, 1, 2 and then 3 s for it: it comes free within the last wait of both.
    ASSERT_EQ(1, registry.queryInt("SELECT GET_LOCK(" + witness + ", 0)"));
    std::vector<std::unique_ptr<korvel::testing::ChildProcess>> takers;
    takers.reserve(2);
    for (int i = 0; i < 2; ++i) takers.push_back(helper({"configure", application.id()}));
    for (auto& taker : takers) taker->writeLine("go");
    std::this_thread::sleep_for(std::chrono::milliseconds(3600));
    // Counted among the connections to this test's own database (other tests of the server wait
    // for locks of their own meanwhile); a loaded machine starts the takers late.
    const auto waiting = [this] {
      return registry.queryInt(
          "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
          "STATE = 'User lock' AND DB = DATABASE()");
    };
    for (int look = 0; look < 300 && waiting() < 2; ++look)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(2, waiting()) << "both takers wait for the witness";
    ASSERT_EQ(1, registry.queryInt("SELECT RELEASE_LOCK(" + witness + ")"));
    pid_t winner = 0;
    for (int i = 0; i < 500 && winner == 0; ++i) {
      const std::int64_t pid = registry.queryInt("SELECT IFNULL(op_pid, 0) FROM xib_application");
      for (auto& taker : takers) {
        if (taker->pid() == pid) winner = taker->pid();
      }
      if (winner == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(0, winner) << "nobody took the mark over";
    if (endWinnersWitness) {
      ASSERT_TRUE(endWitnessConnection(appUID));
    }
    korvel::testing::ChildProcess& won = *takers[takers[0]->pid() == winner ? 0 : 1];
    korvel::testing::ChildProcess& lost = *takers[takers[0]->pid() == winner ? 1 : 0];
    const std::string refused = lost.readLine(20000);
    EXPECT_NE(std::string::npos,
              refused.find("refused: configure by process " + std::to_string(winner) + " on host "))
        << refused;
    EXPECT_NE(std::string::npos, refused.find(" is in progress")) << refused;
    directory = waitForHeldScript();
    release(directory);
    EXPECT_EQ("ok " + application.id(), won.readLine(180000));
    EXPECT_EQ(0, won.finish());
    EXPECT_EQ(0, lost.finish());
    EXPECT_EQ(0, marks());
    EXPECT_EQ(calls + 1, scriptCalls("configure")) << "the script ran once";
  }
  application.unprovision();
}

TEST_F(LifeCycleMarksTest, AnOperationOfAnotherPidNamespaceIsNeverJudgedByThisOnesProcesses) {
  if (::geteuid() != 0 || std::system("/usr/bin/unshare --pid --fork true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "a second pid namespace needs root and unshare --pid";
  }
  Application application = heldApplication();
  const std::string appUID = application.application().getUID();
  const std::string file = configurationFile(registry);
  // The helper runs in a pid namespace of its own under the id this test's process has here
  // (the namespace's next id set just before it starts): the process of that id here is
  // another, alive and started at another time.
  const std::string pid = std::to_string(::getpid());
  auto child = helper(
      {"configure", application.id()},
      {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c",
       "echo \"$0\" > /proc/sys/kernel/ns_last_pid && \"$@\"", std::to_string(::getpid() - 1)});
  child->writeLine("go");
  const std::string directory = waitForHeldScript();
  const std::string running = "configure by process " + pid + " on host " + xibtest::thisHostName();
  // Refused at once (no waits for a witness that is not coming free), naming the configure.
  const auto start = std::chrono::steady_clock::now();
  Application other = Application::getApplication(application.id(), *context);
  const std::string refused =
      messageOf([&] { other.setSettings(titled(other, "meanwhile"), true); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(std::string::npos, refused.find(running)) << refused;
  EXPECT_NE(std::string::npos, refused.find(" is in progress")) << refused;
  // Listed as running, and not cleared: the listing and the clearing agree.
  const MarksRun listed = runMarks({file});
  EXPECT_NE(std::string::npos, listed.said.find(running)) << listed.said;
  EXPECT_NE(std::string::npos, listed.said.find("running now)")) << listed.said;
  const MarksRun cleared = runMarks({file, "--clear", appUID});
  EXPECT_EQ(1, cleared.status) << cleared.said;
  EXPECT_NE(std::string::npos, cleared.said.find(" is in progress")) << cleared.said;
  release(directory);
  const std::string result = child->readLine(180000);
  EXPECT_EQ(0u, result.rfind("ok ", 0)) << result;
  EXPECT_EQ(0, child->finish());
  EXPECT_EQ(0, marks());
  std::remove(file.c_str());
}

TEST_F(LifeCycleMarksTest, OperationsThroughAnOlderHandleStartFromWhatIsStoredNow) {
  const Xib::Registry::Package hello11 = facade.importPackage(XIB_HELLO_PACKAGE_1_1);
  const Xib::Registry::Package hello20 = importHello20();
  struct Row {
    const char* name;
    // The other process's change, made after the older handle read the application.
    bool update;
    std::function<void(Application& older)> act;
    // What must hold afterwards (the resource's UID).
    std::function<void(const std::string& uid)> check;
  };
  const std::vector<Row> rows = {
      {"configure: the script sees the stored title and answers from it", false,
       [](Application& older) { older.configure(); },
       [this](const std::string& uid) {
         EXPECT_EQ("newer", lastLogged("SETTINGS_title"));
         EXPECT_EQ("newer (configure)", stored(uid, "title"));
       }},
      {"settings of another key keep the stored title", false,
       [this](Application& older) {
         Xib::Controller::Setting password = older.settings()["admin_password"].clone();
         password.setValue("an0ther-Secret-77");
         Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> map;
         map.insert("admin_password", password);
         older.setSettings(map, true);
       },
       [this](const std::string& uid) { EXPECT_EQ("newer", stored(uid, "title")); }},
      {"update: the upgrade sees the stored title", false,
       [&hello20](Application& older) { older.update(hello20); },
       [this](const std::string& uid) {
         EXPECT_EQ("newer", lastLogged("SETTINGS_title"));
         EXPECT_EQ("newer", stored(uid, "title"));
       }},
      {"settings and configure after another process's update keep what it added", true,
       [this](Application& older) {
         older.setSettings(titled(older, "mine"), true);
         older.configure();
       },
       [this](const std::string& uid) {
         EXPECT_EQ("30", stored(uid, "retention"));
         EXPECT_EQ("30", lastLogged("SETTINGS_retention"));
         EXPECT_EQ("mine", lastLogged("SETTINGS_title"));
         EXPECT_EQ("mine (configure)", stored(uid, "title"));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Application application = applicationTitled(hello11, packageConfiguration, "old");
    application.provision();
    const std::string uid = application.id();
    Application older = Application::getApplication(uid, *context);
    ASSERT_EQ("old (install)", older.settings()["title"][0]);
    const std::string answer = row.update ? inAnotherProcess({"update", uid, hello20.getUID()})
                                          : inAnotherProcess({"title", uid, "newer"});
    ASSERT_EQ("ok " + uid, answer);
    const std::string failure = messageOf([&] { row.act(older); });
    EXPECT_EQ("no exception", failure);
    row.check(uid);
    EXPECT_EQ(0, marks());
    // Each row leaves nothing behind: the application goes through a fresh handle.
    Application fresh = Application::getApplication(uid, *context);
    EXPECT_EQ("no exception", messageOf([&] { fresh.unprovision(); })) << "unprovision";
  }
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_application")) << "applications left";
}

}  // namespace
