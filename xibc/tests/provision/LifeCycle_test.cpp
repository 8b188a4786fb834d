// One life-cycle operation per application at a time, across processes, on the sample package,
// the test hosting and the harness's MariaDB: a provisioning killed in its install script reads
// as not provisioned and is unprovisioned (plainly or forcibly); a killed operation's mark is
// taken over; two updates started together run the upgrade script once.
#include "korvel/testing/ChildProcess.h"
#include "provision/LifeCycleFixture.h"
#include "xib/Provision/Application.h"
#include "xib/Registry/Application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Provision::Application;
using Xib::Provision::ApplicationResource;
using xibtest::messageOf;
namespace fs = std::filesystem;

class LifeCycleTest : public xibtest::LifeCycleFixture {};

TEST_F(LifeCycleTest, AProvisioningKilledInItsScriptReadsAsNotProvisionedAndIsUnprovisioned) {
  for (const bool forcibly : {false, true}) {
    SCOPED_TRACE(forcibly ? "forcible unprovision" : "plain unprovision");
    auto child = helper({"titled", "hold"});
    child->writeLine("go");
    const std::string held = waitForHeldScript();
    child->kill9();
    release(held);

    const std::string uid = onlyResourceUID();
    ASSERT_FALSE(uid.empty());
    EXPECT_EQ(1, marks());
    EXPECT_EQ(1u, databases->records().size());
    // A fresh handle: the application is not provisioned and says why.
    Application stranded = Application::getApplication(uid, *context);
    EXPECT_FALSE(stranded.isProvisioned());
    const std::string refused = messageOf([&] { stranded.configure(); });
    EXPECT_NE(std::string::npos,
              refused.find("its provisioning did not finish (provision by process "))
        << refused;
    EXPECT_NE(std::string::npos, refused.find("unprovision the application")) << refused;
    EXPECT_NE(std::string::npos, messageOf([&] {
                                   stranded.createApplicationBackup();
                                 }).find("its provisioning did not finish"));

    if (forcibly) {
      stranded.unprovisionForcibly();
    } else {
      stranded.unprovision();
    }
    EXPECT_EQ(0, registryObjects());
    EXPECT_EQ(0u, databases->records().size());
    EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_application"));
  }
}

TEST_F(LifeCycleTest, TheMarkOfAKilledOperationIsTakenOverAndAFinishedOneIsCleared) {
  Application application = applicationTitled(package, packageConfiguration, "Hello");
  application.provision();
  EXPECT_TRUE(application.isProvisioned());
  EXPECT_EQ(0, marks());

  // A configure killed in its script leaves its mark, naming itself.
  auto title = application.settings();
  Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> hold;
  Xib::Controller::Setting held = title["title"].clone();
  held.setValue("hold");
  hold.insert("title", held);
  application.setSettings(hold, true);
  auto child = helper({"configure", application.id()});
  child->writeLine("go");
  const std::string directory = waitForHeldScript();
  // While it runs, another operation is refused with its name.
  const std::string busy = messageOf([&] { application.configure(); });
  EXPECT_NE(std::string::npos,
            busy.find("configure of application with id " + application.application().getUID() +
                      " refused: configure by process "))
      << busy;
  EXPECT_NE(std::string::npos, busy.find(" is in progress")) << busy;
  child->kill9();
  release(directory);
  EXPECT_EQ(1, marks());
  EXPECT_TRUE(Application::getApplication(application.id(), *context).isProvisioned());

  // Its process has ended: the next operation takes the mark over, and clears it when done.
  held.setValue("Hello again");
  hold.insert("title", held);
  application.setSettings(hold, true);
  application.configure();
  EXPECT_EQ(0, marks());
  application.unprovision();
}

TEST_F(LifeCycleTest, TwoUpdatesStartedTogetherRunTheUpgradeOnce) {
  const Xib::Registry::Package next = facade.importPackage(XIB_HELLO_PACKAGE_1_1);
  int refusals = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Application application = applicationTitled(package, packageConfiguration, "slow");
    application.provision();
    const int upgradesBefore = scriptCalls("upgrade");
    std::vector<std::unique_ptr<korvel::testing::ChildProcess>> updaters;
    for (int i = 0; i < 2; ++i)
      updaters.push_back(helper({"update", application.id(), next.getUID()}));
    for (auto& updater : updaters) updater->writeLine("go");
    int succeeded = 0;
    for (auto& updater : updaters) {
      const std::string line = updater->readLine(180000);
      if (line.rfind("ok ", 0) == 0) {
        ++succeeded;
      } else if (line.find(" is in progress") != std::string::npos) {
        // "update by process ..." or, once it changed the registry, "update from <package> by
        // process ...".
        EXPECT_NE(std::string::npos, line.find("refused: update ")) << line;
        ++refusals;
      } else {
        // The other one finished first: this one found nothing left to update.
        EXPECT_NE(std::string::npos, line.find("is not possible")) << line;
      }
      EXPECT_EQ(0, updater->finish());
    }
    EXPECT_EQ(1, succeeded);
    EXPECT_EQ(1, scriptCalls("upgrade") - upgradesBefore);
    EXPECT_EQ(0, marks());
    Application::getApplication(application.id(), *context).unprovision();
  }
  // The script takes a second: the second update mostly starts while the first runs.
  EXPECT_GT(refusals, 0);
}

TEST_F(LifeCycleTest, AFailedUpdateIsMarkedUnfinishedRunAgainOrRolledBackAndLosesNothing) {
  const Xib::Registry::Package hello11 = facade.importPackage(XIB_HELLO_PACKAGE_1_1);
  Application application = applicationTitled(package, packageConfiguration, "fail-upgrade-once");
  application.provision();
  const std::string appUID = application.application().getUID();

  // 1.0 -> 1.1, the upgrade script exits 7: the registry says the update did not finish.
  EXPECT_NE("no exception", messageOf([&] { application.update(hello11); }));
  EXPECT_EQ("unfinished update from " + package.getUID() + " to " + hello11.getUID(), markName());
  Application fresh = Application::getApplication(application.id(), *context);
  EXPECT_TRUE(fresh.isProvisioned());
  // The registry keeps the package whose files are deployed until the update has run to its end.
  EXPECT_EQ(package.getUID(), fresh.application().getPackageUID());
  const std::string unfinished = "its update from package " + package.getUID() + " to package " +
                                 hello11.getUID() + " did not finish";
  for (const auto& refused : std::vector<std::function<void()>>{
           [&] { fresh.configure(); }, [&] { fresh.createApplicationBackup(); },
           [&] { fresh.disable(); }}) {
    const std::string message = messageOf(refused);
    EXPECT_NE(std::string::npos, message.find(unfinished)) << message;
    EXPECT_NE(std::string::npos,
              message.find("run the same update again or unprovision the application"))
        << message;
  }
  // Only the same update runs again, and from a fresh handle in another process alike.
  const Xib::Registry::Package hello20 = importHello20();
  EXPECT_NE(std::string::npos, messageOf([&] {
                                 fresh.update(hello20);
                               }).find("did not finish; run that update again"));
  EXPECT_EQ("unfinished update from " + package.getUID() + " to " + hello11.getUID(), markName());
  fresh.update(hello11);
  EXPECT_EQ(2, scriptCalls("upgrade"));
  // 1.1's new setting had its default when the upgrade script ran.
  EXPECT_EQ("Welcome", environmentOf(environments->executed().back())["SETTINGS_greeting"]);
  EXPECT_EQ("Welcome", fresh.settings()["greeting"][0]);
  EXPECT_EQ(0, marks());
  EXPECT_EQ(hello11.getUID(), fresh.application().getPackageUID());
  fresh.configure();

  // 1.1 -> 2.0, which no longer needs the database, fails: the database is kept.
  fs::remove(deployment() + "/upgrade-failed");
  ASSERT_EQ(1u, databases->records().size());
  const std::string database = databases->records().front().name;
  EXPECT_NE("no exception", messageOf([&] { fresh.update(hello20); }));
  EXPECT_EQ(1u, databases->records().size());
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM information_schema.schemata WHERE "
                                 "schema_name = '" +
                                 database + "'"));
  EXPECT_EQ("unfinished update from " + hello11.getUID() + " to " + hello20.getUID(), markName());
  // Rolled back: on 1.1 again, with its database.
  Application(Application::getApplication(application.id(), *context)).rollbackUpdate();
  EXPECT_EQ(0, marks());
  fresh = Application::getApplication(application.id(), *context);
  EXPECT_EQ(hello11.getUID(), fresh.application().getPackageUID());
  EXPECT_EQ(1u, databases->records().size());
  EXPECT_NE(std::string::npos, messageOf([&] {
                                 fresh.rollbackUpdate();
                               }).find("has no unfinished update to roll back"));
  fresh.configure();
  // Run to its end, the update releases the database 2.0 does not need; its new setting has its
  // default before the upgrade script runs.
  fresh.update(hello20);
  EXPECT_EQ(0u, databases->records().size());
  const Xib::Hosting::Code& upgrade = environments->executed().back();
  EXPECT_EQ("upgrade", upgrade.methodName);
  EXPECT_EQ("30", environmentOf(upgrade)["SETTINGS_retention"]);
  EXPECT_EQ("30", fresh.settings()["retention"][0]);
  EXPECT_EQ(0, marks());
  fresh.unprovisionForcibly();
}

TEST_F(LifeCycleTest, SettingsReachScriptsOnlyOnceStoredWithTheirOldValues) {
  Application application = applicationTitled(package, packageConfiguration, "Hello");
  application.provision();
  const std::string installed = application.settings()["title"][0];

  // The first change through the provisioning handle: the script gets the old value.
  application.setSettings(titled(application, "Second"), true);
  application.configure();
  auto environment = environmentOf(environments->executed().back());
  EXPECT_EQ("configure", environments->executed().back().methodName);
  EXPECT_EQ(installed, environment["OLDSETTINGS_title"]);
  EXPECT_EQ("Second", environment["SETTINGS_title"]);
  const std::string stored = application.settings()["title"][0];

  // Values the registry refuses (unvalidated: too long for it), and values refused when set,
  // before any statement, naming the setting (not UTF-8, a NUL byte), validated or not, change
  // neither the registry nor the handle.
  struct Refused {
    std::string value;
    bool validate;
    std::string says;
  };
  const Refused cases[] = {
      {std::string(5000, 'x'), false, "The value of setting 'title' is too long"},
      {std::string("caf\xc3"), false, "setting with id 'title': the value is not valid UTF-8"},
      {std::string("\xFF\xFE"
                   "bad"),
       true, "setting with id 'title': the value is not valid UTF-8"},
      {std::string("\xFF\xFE"
                   "bad"),
       false, "setting with id 'title': the value is not valid UTF-8"},
      {std::string("nul\0byte", 8), false, "setting with id 'title': the value holds a NUL byte"},
  };
  for (const Refused& c : cases) {
    const std::string& refused = c.value;
    SCOPED_TRACE(c.says);
    const std::string message =
        messageOf([&] { application.setSettings(titled(application, refused), c.validate); });
    EXPECT_NE(std::string::npos, message.find(c.says)) << message;
    EXPECT_EQ(std::string::npos, message.find("ODBC")) << message;
    EXPECT_EQ(stored, application.settings()["title"][0]);
    EXPECT_EQ(stored,
              Application::getApplication(application.id(), *context).settings()["title"][0]);
  }
  application.configure();
  environment = environmentOf(environments->executed().back());
  EXPECT_EQ(stored, environment["SETTINGS_title"]);
  // The handle goes on working.
  application.setSettings(titled(application, "Third"), true);
  application.configure();
  EXPECT_EQ("Third", environmentOf(environments->executed().back())["SETTINGS_title"]);
  application.unprovision();
}

// A database broker that refuses every configuration with its own reason.
class FullDatabaseBroker : public korvel::hosting::DatabaseBroker {
 public:
  using DatabaseBroker::DatabaseBroker;
  bool isResourceConfigurationCompatible(
      const Xib::Provision::ResourceConfiguration&,
      Xib::Util::SharedModifiableList<Xib::Hosting::Issue> issues) override {
    Xib::Hosting::Issue issue;
    issue.issueMessage = "quota reached";
    issue.repairMessage = "raise the plan's database limit";
    issues.push_back(issue);
    return false;
  }
};

// A handle read before another handle's change (or another process's restore) changes only the
// settings it is given: the others keep what was stored since.
TEST_F(LifeCycleTest, SettingsStoredThroughAnOlderHandleChangeOnlyThoseGiven) {
  Application application = applicationTitled(package, packageConfiguration, "Hello");
  application.provision();
  Application older = Application::getApplication(application.id(), *context);
  const std::string password = older.settings()["admin_password"][0];
  Application newer = Application::getApplication(application.id(), *context);
  newer.setSettings(titled(newer, "Newer"), true);

  Xib::Controller::Setting changed = older.settings()["admin_password"].clone();
  changed.setValue(password + "x");
  Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> given;
  given.insert("admin_password", changed);
  older.setSettings(given, true);
  Application fresh = Application::getApplication(application.id(), *context);
  EXPECT_EQ("Newer", fresh.settings()["title"][0]);
  EXPECT_EQ(password + "x", fresh.settings()["admin_password"][0]);
  EXPECT_EQ("Newer", older.settings()["title"][0]);
  fresh.unprovision();
}

TEST_F(LifeCycleTest, ABrokersRefusalIsInTheRaisedMessage) {
  korvel::hosting::TestContext full(facade);
  full.factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, environments);
  full.factory().add(Xib::Hosting::DATABASE_RESOURCE_TYPE,
                     boost::make_shared<FullDatabaseBroker>(databases->server()));
  Application application(package, packageConfiguration, full);
  application.setSettings(titled(application, "Hello"), false);
  const std::string message = messageOf([&] { application.provision(); });
  EXPECT_NE(std::string::npos,
            message.find("brokers compatible with required configuration for resource of type"))
      << message;
  EXPECT_NE(std::string::npos, message.find("quota reached (raise the plan's database limit)"))
      << message;
  EXPECT_EQ(0, registryObjects());
}

}  // namespace
