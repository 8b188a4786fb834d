// Life-cycle operations killed with SIGKILL in a process of their own (the provisioning helper)
// before or inside the sample package's scripts, then looked at from this process: what reads
// back is true, nothing is listed that cannot be used, the next operation completes and nothing
// is left behind. Also an update run again after a failure leaving what a first success leaves,
// and xib-registry-marks on marks of every kind: another host's, a killed provisioning's, a
// failed update's whose process still runs.
#include "korvel/ipc/ProcessLiveness.h"
#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/OdbcConnection.h"
#include "korvel/testing/TestDb.h"
#include "provision/LifeCycleFixture.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Registry/ApplicationBackup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using xibtest::configurationFile;
using xibtest::MarksRun;
using xibtest::runMarks;
using xibtest::thisHostName;

using Xib::Provision::Application;
using Xib::Provision::ApplicationResource;
using xibtest::messageOf;
namespace fs = std::filesystem;

// Runs life-cycle operations in helper processes, stops or kills them at a chosen point, and
// checks from this process what the registry, the database server and the scripts' logs then show.
// A stop comes from the title "hold", from a trigger file in the deployment directory, or from a
// step named before the operation. Tests take counts with backupTraces() before the kill and
// compare them after the next operation has run. They look through newly opened Application
// handles, so that the state is read from the registry and not from the handle that prepared the
// test. A hold must be released before the next one is awaited, since waitForHeldScript() takes
// the first "held" file it finds.
class LifeCycleKillsTest : public xibtest::LifeCycleFixture {
 protected:
  // The UIDs of the application's backups a browser lists: the complete ones, or with
  // `complete` false the unfinished ones.
  std::vector<std::string> listedBackups(const std::string& applicationUID, bool complete = true) {
    Xib::Registry::ApplicationBackupBrowser::Filter filter;
    filter.applicationUID(applicationUID);
    // Unfinished backups are the ones the browser finds with enabled(false). The tests count on
    // the filter without this call leaving them out.
    if (!complete) filter.enabled(false);
    auto browser = facade.newApplicationBackupBrowser(filter);
    browser.browse();
    return browser.getUIDs();
  }

  // What backups leave: their registry rows and the copies of the application's database
  // `database` on the server.
  std::vector<std::int64_t> backupTraces(const std::string& database) {
    // The order matters to callers, which read index 2 as the number of database copies. The first
    // two counts cover the whole registry, not one application. The escaped underscore stands for
    // itself in LIKE: for a database "shop" the name "shop_b1" counts and "shopxb1" does not.
    return {registry.queryInt("SELECT COUNT(*) FROM xib_application_backup"),
            registry.queryInt("SELECT COUNT(*) FROM xib_resource_backup"),
            registry.queryInt(
                "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name LIKE '" +
                database + "\\_b%'")};
  }

  // Asks the server's own schema list for the exact name, so the result is 0 or 1 and does not
  // depend on what the hosting's records say.
  std::int64_t serverDatabasesNamed(const std::string& name) {
    return registry.queryInt(
        "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = '" + name + "'");
  }

  // Runs `operation` in a helper and kills it once a script holds (the title "hold").
  void killHeld(const std::vector<std::string>& operation) {
    // Filled by startHeld(), which hands the process back through this reference so that it can be
    // killed here.
    std::unique_ptr<korvel::testing::ChildProcess> child;
    const std::string held = startHeld(child, operation);
    // The kill has to come before the release: a script let go first could end and let the
    // operation carry on past the point under test.
    child->kill9();
    // The script is a process of its own and may outlive the helper. Releasing it also removes its
    // "held" file, which the next wait would otherwise take for a new hold.
    release(held);
  }

  // Runs `operation` in a helper that kills itself at the step it names.
  void killAtStep(const std::vector<std::string>& operation) {
    auto child = helper(operation);
    child->writeLine("go");
    // A process ended by SIGKILL is reported the way a shell does, 128 plus the signal's number,
    // here 137. A helper that passed its step and ended normally gives another status and fails
    // this check.
    EXPECT_EQ(128 + 9, child->finish(180000));
  }

  Application provisionedHello() {
    Application application = applicationTitled(package, packageConfiguration, "Hello");
    application.provision();
    return application;
  }

  // The greeting table of the application's database `database`, "id:line;" per row.
  std::string greetings(const std::string& database) {
    // The connection is opened at first use, so tests that do not look into the tables do without
    // it, and is then kept for the rest of the test.
    if (!admin_) {
      admin_ = std::make_unique<korvel::testing::OdbcConnection>(
          korvel::testing::TestDb::get().connectionString(""));
    }
    std::string text;
    // Sorting by id makes the text comparable between two moments. Rows (1, a) and (2, b) give
    // "1:a;2:b;", and an empty table gives an empty string.
    for (const auto& row :
         admin_->queryRows("SELECT id, line FROM `" + database + "`.greeting ORDER BY id")) {
      text += row[0] + ":" + row[1] + ";";
    }
    return text;
  }
  void addGreeting(const std::string& database, const std::string& line) {
    // Called only for its side effect of opening admin_; the text is dropped. Without it the next
    // line would use a null pointer when no test code had read the greetings yet.
    greetings(database);
    // The new row gets the highest id plus one, so ids 1 and 2 are followed by 3. The table must
    // hold a row already, since MAX over none is NULL, and the line is put into the SQL as it
    // stands, so it must not contain a quote.
    admin_->execute("INSERT INTO `" + database + "`.greeting SELECT MAX(id) + 1, '" + line +
                    "' FROM `" + database + "`.greeting");
  }

  // Starts `operation` in a helper and waits until it holds (in a script whose title is "hold",
  // or after a backup's copy is dropped by "hold-after-backup-removal"); the hold's directory.
  std::string startHeld(std::unique_ptr<korvel::testing::ChildProcess>& child,
                        const std::vector<std::string>& operation) {
    // A hold released before would not stand still again.
    std::vector<fs::path> released;
    if (fs::exists(work + "/hosting")) {
      // The paths are collected first and removed afterwards, because removing files under a
      // running directory iterator leaves open what the iterator goes on to see.
      for (const auto& entry : fs::recursive_directory_iterator(work + "/hosting")) {
        if (entry.path().filename() == "release") released.push_back(entry.path());
      }
    }
    for (const fs::path& path : released) fs::remove(path);
    // helper() returns once the process has said "ready", so the old release files are gone before
    // the operation is told to start.
    child = helper(operation);
    child->writeLine("go");
    // Empty when no script held within the bounded wait of 1200 rounds of 100 ms, about two
    // minutes; the failure is recorded there and release() ignores an empty directory.
    return waitForHeldScript();
  }

  // Lets a held helper go on and returns what it printed (its exit status checked).
  std::string finishHeld(std::unique_ptr<korvel::testing::ChildProcess>& child,
                         const std::string& held) {
    // The release comes first: the helper prints its result only after the operation ends, and the
    // operation waits for the held script.
    release(held);
    std::string said = child->readLine(180000);
    EXPECT_EQ(0, child->finish(180000));
    return said;
  }

  // The value of the tag `name` of a backup, empty without one.
  static std::string tagOf(const Xib::Registry::ApplicationBackup& backup,
                           const std::string& name) {
    // The first tag of that name wins. A tag with an empty value and a missing tag look the same
    // to the caller.
    for (const auto& tag : backup.getTags()) {
      if (tag.first == name) return tag.second;
    }
    return std::string();
  }

 private:
  // Null until greetings() first runs. It belongs to the fixture object, which gtest makes anew
  // for each test.
  std::unique_ptr<korvel::testing::OdbcConnection> admin_;
};

// Kills a backup, and then a restore in the backup it makes first, and checks after each that only
// the earlier complete backup is offered. One application serves both rounds, so each round must
// bring it back to the state the next one starts from.
TEST_F(LifeCycleKillsTest,
       AKilledBackupOrRestoreIsNeverListedNorRestoredAndGoesAtTheNextOperation) {
  Application application = provisionedHello();
  const std::string appUID = application.application().getUID();
  ASSERT_EQ(1u, databases->records().size());
  const std::string database = databases->records().front().name;
  const Xib::Registry::ApplicationBackup complete = application.createApplicationBackup();
  // Taken after the complete backup was made, so the baseline includes that backup's rows and its
  // one database copy. Later comparisons with it prove both that the dead backup is gone and that
  // the complete one is untouched.
  const std::vector<std::int64_t> before = backupTraces(database);
  EXPECT_EQ(1, before[2]);
  struct Case {
    const char* name;
    std::vector<std::string> operation;
  };
  // Both operations are killed while a backup is being written. They differ in what was asked for,
  // so the restore case also shows that giving up at this point leaves the application usable.
  const Case cases[] = {
      {"backup killed in its script", {"backup", application.id()}},
      // The restore's own backup of the state it replaces holds in the same script.
      {"restore killed in its first backup", {"restore", application.id(), complete.getUID()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The title is stored in the registry from here because the helper reads the application from
    // there; that is how its script comes to hold.
    Application holding = Application::getApplication(application.id(), *context);
    holding.setSettings(titled(holding, "hold"), true);
    killHeld(c.operation);

    EXPECT_EQ(std::vector<std::string>{complete.getUID()}, listedBackups(appUID));
    // The dead operation's backup is still in the registry, and exactly one is expected. Its UID
    // is needed below to ask for its restore directly, past the listing.
    const std::vector<std::string> unfinished = listedBackups(appUID, false);
    ASSERT_EQ(1u, unfinished.size());
    Application fresh = Application::getApplication(application.id(), *context);
    // A killed backup or restore does not take away the provisioned state, unlike a killed
    // unprovisioning or provisioning.
    EXPECT_TRUE(fresh.isProvisioned());
    const std::string refused = messageOf(
        [&] { fresh.restoreApplicationBackup(facade.getApplicationBackup(unfinished[0])); });
    EXPECT_NE(std::string::npos, refused.find("is not complete")) << refused;

    // The next operation takes the mark over and removes what the dead one left.
    fresh.setSettings(titled(fresh, "Hello"), true);
    // The title was set back first, so this run in the test's own process takes the ordinary path.
    // It is an unrelated operation on purpose: cleaning up must not depend on repeating the one
    // that died.
    fresh.configure();
    EXPECT_EQ(0, marks());
    EXPECT_TRUE(listedBackups(appUID, false).empty());
    // All three counts are compared at once: application backup rows, resource backup rows and
    // database copies on the server.
    EXPECT_EQ(before, backupTraces(database));
  }
  // The complete backup still restores.
  Application fresh = Application::getApplication(application.id(), *context);
  // Uses the backup object made before both kills. The counts must be the same afterwards, so the
  // restore's own backup of the replaced state does not stay once it succeeds.
  fresh.restoreApplicationBackup(complete);
  EXPECT_EQ(before, backupTraces(database));
  fresh.unprovision();
}

// Kills an unprovisioning before its script and then inside it, expecting the same outcome both
// times. Each round provisions an application of its own and ends with nothing left, which the
// next round's counts rely on.
TEST_F(LifeCycleKillsTest, AKilledUnprovisionLeavesAnApplicationOnlyUnprovisionMayTouch) {
  for (const bool inScript : {false, true}) {
    SCOPED_TRACE(inScript ? "killed in its remove script" : "killed before its script");
    Application application = provisionedHello();
    const std::string id = application.id();
    if (inScript) {
      application.setSettings(titled(application, "hold"), true);
      killHeld({"unprovision", id});
    } else {
      // The first word tells the helper at which step to kill itself; the operation and its
      // arguments follow. No script takes part in the timing here.
      killAtStep({"kill-at-unprovision", "unprovision", id});
    }
    Application fresh = Application::getApplication(id, *context);
    EXPECT_FALSE(fresh.isProvisioned());
    // A configure, a backup and a disable stand for the operations that are shut out. Each message
    // has to name the unfinished operation with its resource UID and say what may still be done.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { fresh.configure(); }, [&] { fresh.createApplicationBackup(); },
             [&] { fresh.disable(); }}) {
      const std::string message = messageOf(call);
      EXPECT_NE(std::string::npos,
                message.find("did not finish (unprovision " + id + " by process "))
          << message;
      EXPECT_NE(std::string::npos,
                message.find("only unprovisioning (plain or forcible) may go on"))
          << message;
    }
    // Gathers over all issues, so the advice may stand in any one of them and in any position.
    bool issued = false;
    for (const auto& issue : fresh.provisionScenario().provisionIssues(boost::none)) {
      issued = issued || issue.repairMessage.find("only unprovisioning") != std::string::npos;
    }
    EXPECT_TRUE(issued);
    // Running the same operation again picks up the half-done removal. The zero counts after it
    // show that neither registry objects nor the hosting's database record remain.
    fresh.unprovision();
    EXPECT_EQ(0, registryObjects());
    EXPECT_EQ(0u, databases->records().size());
  }
}

// Kills the helper while it adds a child resource to a provisioned application. Parent and child
// then read differently, and the parent's operations stay blocked until the child is removed.
TEST_F(LifeCycleKillsTest, AChildKilledWhileAddedReadsAsNotProvisionedAndOnlyItsRemovalGoesOn) {
  Application application = provisionedHello();
  // The first possible type is enough, as the test is about the interrupted adding and not about a
  // certain type.
  const auto types = application.possibleChildResourceTypes(false);
  ASSERT_FALSE(types.empty());
  killAtStep({"kill-at-provision", "child", application.id(), *types.begin()});

  // The helper died before it could report the child's UID, so it is looked up here. A row with a
  // parent is a child resource, and the test has only the one application.
  const auto rows = registry.queryRows(
      "SELECT o.uid FROM xib_resource r JOIN xib_registry_object o ON o.id = "
      "r.registry_object_id WHERE r.parent_resource_id IS NOT NULL");
  ASSERT_EQ(1u, rows.size());
  const std::string childUID = rows[0][0];
  Application fresh = Application::getApplication(application.id(), *context);
  // The application itself stays provisioned although one of its resources is not; the refusal
  // below comes from the unfinished adding.
  EXPECT_TRUE(fresh.isProvisioned());
  ApplicationResource child = ApplicationResource::getApplicationResource(childUID, *context);
  EXPECT_FALSE(child.isProvisioned());
  const std::string refused = messageOf([&] { fresh.configure(); });
  EXPECT_NE(std::string::npos,
            refused.find("adding application resource " + childUID + " did not finish"))
      << refused;
  EXPECT_NE(std::string::npos, refused.find("unprovision that resource or the application"))
      << refused;

  // Removing the child also clears the mark on the application, which is what lets the configure
  // below go through.
  child.unprovision();
  EXPECT_EQ(0, marks());
  // This handle was opened before the child was removed, so it also shows that the list of
  // children is not held over from that time.
  EXPECT_TRUE(fresh.childResources().empty());
  fresh.configure();
  fresh.unprovision();
  EXPECT_EQ(0, registryObjects());
}

// Kills an update inside a script and checks that the application still reads as the package it
// had. The only way on that is offered is the same update, which then has to complete.
TEST_F(LifeCycleKillsTest, AKilledUpdateReadsTheDeployedPackageAndCompletesWhenRunAgain) {
  const Xib::Registry::Package hello11 = facade.importPackage(XIB_HELLO_PACKAGE_1_1);
  Application application = provisionedHello();
  const std::string id = application.id();
  application.setSettings(titled(application, "hold"), true);
  killHeld({"update", id, hello11.getUID()});

  Application fresh = Application::getApplication(id, *context);
  EXPECT_TRUE(fresh.isProvisioned());
  // Both the registry's row and the package the handle gives must be the old one. If one had moved
  // on, later operations would work with a package that was not fully deployed.
  EXPECT_EQ(package.getUID(), fresh.application().getPackageUID());
  EXPECT_EQ(package.getUID(), fresh.package().getUID());
  bool issued = false;
  for (const auto& issue : fresh.provisionScenario().provisionIssues(boost::none)) {
    // Both texts must stand in the same issue, so that the advice belongs to the unfinished update
    // and not to some other finding.
    issued = issued || (issue.issueMessage.find("did not finish") != std::string::npos &&
                        issue.repairMessage.find("run the same update again") != std::string::npos);
  }
  EXPECT_TRUE(issued);
  const std::string refused = messageOf([&] { fresh.configure(); });
  EXPECT_NE(std::string::npos, refused.find("run the same update again")) << refused;
  // The message must not offer a way back either; "roll" catches "rollback" as well as "roll
  // back".
  EXPECT_EQ(std::string::npos, refused.find("roll")) << refused;

  // The title is still "hold" during this run. The "release" file that killHeld() left in the
  // deployment directory lets the script pass instead of stopping again.
  fresh.update(hello11);
  EXPECT_EQ(0, marks());
  EXPECT_EQ(hello11.getUID(), fresh.application().getPackageUID());
  fresh.setSettings(titled(fresh, "Hello"), true);
  fresh.configure();
  fresh.unprovision();
}

// Plays the same upgrade twice, once succeeding at once and once after a failure, and compares
// what each leaves. The comparison is between the two runs, so it holds without knowing the right
// number of links.
TEST_F(LifeCycleKillsTest, AnUpdateRunAgainLeavesWhatAFirstSuccessLeaves) {
  const Xib::Registry::Package hello11 = facade.importPackage(XIB_HELLO_PACKAGE_1_1);
  const Xib::Registry::Package hello20 = importHello20();
  // What an upgrade leaves: the deployed package's UID, the hosting's database records, the rows
  // linking resources, and whether the old database is still on the server. All four have to match
  // for two outcomes to be equal.
  struct Outcome {
    std::string package;
    std::size_t databases = 0;
    std::int64_t links = 0;
    std::int64_t databaseKept = 0;
    bool operator==(const Outcome& o) const {
      return package == o.package && databases == o.databases && links == o.links &&
             databaseKept == o.databaseKept;
    }
  };
  // One run from provisioning to forcible removal. It returns a value, and gtest's ASSERT macros
  // only work in functions returning void, so the checks inside are EXPECTs that let the run go
  // on.
  const auto play = [&](bool failFirst) {
    // The upgrade script fails the first upgrade of a deployment so titled.
    Application application =
        applicationTitled(hello11, packageConfiguration, failFirst ? "fail-upgrade-once" : "Hello");
    application.provision();
    const std::string id = application.id();
    EXPECT_EQ(1u, databases->records().size());
    // The check above does not stop the run, so an empty list is handled here; front() on it would
    // be undefined behaviour.
    const std::string database =
        databases->records().empty() ? std::string() : databases->records().front().name;
    if (failFirst) {
      // messageOf() gives "no exception" when the call returns normally, so this requires the
      // first upgrade to fail. The database record must survive that failure for the second
      // attempt.
      EXPECT_NE("no exception", messageOf([&] { application.update(hello20); }));
      EXPECT_EQ(1u, databases->records().size());
    }
    // From a fresh handle, as another request would.
    Application fresh = Application::getApplication(id, *context);
    // The first attempt when failFirst is false, the second when it is true. The rest is the same
    // for both, so a difference in the outcome can only come from the earlier failure.
    fresh.update(hello20);
    Outcome outcome;
    outcome.package = fresh.application().getPackageUID();
    outcome.databases = databases->records().size();
    // Counts the whole table. That works because the other run's application was removed before
    // this one was provisioned.
    outcome.links = registry.queryInt("SELECT COUNT(*) FROM xib_resource_adjacency_list");
    outcome.databaseKept = serverDatabasesNamed(database);
    EXPECT_EQ(0, marks());
    // Comes after the outcome is read, and clears the way so that the next run starts from the
    // same counts.
    fresh.unprovisionForcibly();
    return outcome;
  };
  const Outcome first = play(false);
  EXPECT_EQ(hello20.getUID(), first.package);
  // 2.0 needs no database: the one 1.1 had is released.
  EXPECT_EQ(0u, first.databases);
  const Outcome again = play(true);
  // The message prints both sides' links and database records, since a plain true or false would
  // not tell which part differs.
  EXPECT_TRUE(first == again) << "links " << first.links << " / " << again.links << ", databases "
                              << first.databases << " / " << again.databases;
}

// Every operation on an application killed when its first script starts, while a script holds
// (configure) and when its first script ends; then, from this process: no unfinished backup
// listed, the operation that may go on completes, and the application's unprovisioning leaves
// nothing behind but the complete backup made before.
TEST_F(LifeCycleKillsTest, EveryOperationKilledAroundItsScriptLeavesWhatCanBeFinished) {
  const Xib::Registry::Package hello11 = facade.importPackage(XIB_HELLO_PACKAGE_1_1);
  enum class Op { Configure, Backup, Restore, Update, Unprovision };
  // Start and End are reached through a trigger file that makes the script kill its caller; Held
  // uses the title "hold" and a kill from this process.
  enum class At { Start, Held, End };
  struct Case {
    const char* name;
    Op op;
    At at;
  };
  // Only configure has a Held case here. Backup, restore, update and unprovision killed in a held
  // script have tests of their own above.
  const Case cases[] = {
      {"configure at its script's start", Op::Configure, At::Start},
      {"configure in its script", Op::Configure, At::Held},
      {"configure at its script's end", Op::Configure, At::End},
      {"backup at its script's start", Op::Backup, At::Start},
      {"backup at its script's end", Op::Backup, At::End},
      {"restore at its first script's start", Op::Restore, At::Start},
      {"restore at its first script's end", Op::Restore, At::End},
      {"update at its first script's start", Op::Update, At::Start},
      {"update at its first script's end", Op::Update, At::End},
      {"unprovision at its script's start", Op::Unprovision, At::Start},
      {"unprovision at its script's end", Op::Unprovision, At::End},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Application application = provisionedHello();
    const std::string id = application.id();
    const std::string appUID = application.application().getUID();
    ASSERT_EQ(1u, databases->records().size());
    const std::string database = databases->records().front().name;
    // The trigger file has to lie where the script looks for it, in the deployment directory. It
    // is found by its calls.log, so a script must have run there already, which provisioning has
    // seen to.
    const std::string directory = deployment();
    ASSERT_FALSE(directory.empty());
    // The backups that must be listed after the kill and again after the recovery. It stays empty
    // except for the restore, which needs a backup to work on.
    std::vector<std::string> complete;
    std::vector<std::string> operation;
    switch (c.op) {
      case Op::Configure:
        operation = {"configure", id};
        break;
      case Op::Backup:
        operation = {"backup", id};
        break;
      case Op::Restore:
        complete.push_back(application.createApplicationBackup().getUID());
        operation = {"restore", id, complete.front()};
        break;
      case Op::Update:
        operation = {"update", id, hello11.getUID()};
        break;
      case Op::Unprovision:
        operation = {"unprovision", id};
        break;
    }
    // Taken in each round, after the switch, so that it includes the backup made for a restore.
    // Backups of earlier rounds' applications can still be in the tables, so a baseline from the
    // first round would not do.
    const std::vector<std::int64_t> before = backupTraces(database);
    const std::string trigger =
        directory + (c.at == At::Start ? "/kill-caller-at-start" : "/kill-caller-at-end");
    if (c.at == At::Held) {
      application.setSettings(titled(application, "hold"), true);
      killHeld(operation);
    } else {
      // An empty file is enough; its presence is the signal. It is made last, because any script
      // run from this process after this point would find it.
      std::ofstream(trigger).close();
      killAtStep(operation);
    }
    // A trigger no script took would kill this process at its next script.
    EXPECT_FALSE(fs::exists(trigger));
    fs::remove(trigger);

    // The killed backup, or the one a killed restore had begun, must not show up here; for the
    // other operations the list is simply unchanged.
    EXPECT_EQ(complete, listedBackups(appUID));
    Application fresh = Application::getApplication(id, *context);
    // Only the Held case changed the title; the trigger cases ran with "Hello" throughout.
    if (c.at == At::Held) fresh.setSettings(titled(fresh, "Hello"), true);
    switch (c.op) {
      // Here the operation that may go on is the killed one itself. The configure is tried first
      // to see it refused, and it must not change anything the unprovisioning needs.
      case Op::Unprovision: {
        EXPECT_FALSE(fresh.isProvisioned());
        const std::string refused = messageOf([&] { fresh.configure(); });
        EXPECT_NE(std::string::npos, refused.find("only unprovisioning")) << refused;
        fresh.unprovision();
        break;
      }
      case Op::Update:
        // The old package is expected for both points, also when the first script had already
        // ended: the application moves to the new package only when the whole update completes.
        EXPECT_EQ(package.getUID(), fresh.application().getPackageUID());
        fresh.update(hello11);
        EXPECT_EQ(hello11.getUID(), fresh.application().getPackageUID());
        break;
      // Configure, backup and restore leave the application provisioned, so a plain configure is
      // allowed and does the cleaning up.
      default:
        EXPECT_TRUE(fresh.isProvisioned());
        fresh.configure();
        break;
    }
    EXPECT_EQ(0, marks()) << markName();
    EXPECT_TRUE(listedBackups(appUID, false).empty());
    EXPECT_EQ(complete, listedBackups(appUID));
    // Holds for the unprovision cases too: the application is gone by then, but it had no backups,
    // so the counts before and after agree.
    EXPECT_EQ(before, backupTraces(database));

    // The unprovision cases removed the application above, and doing it a second time is not what
    // is tested.
    if (c.op != Op::Unprovision) fresh.unprovision();
    // Counts resources only. The complete backup of a restore case may outlive its application, so
    // a count of all registry objects would be too strict here.
    EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_resource"));
    EXPECT_EQ(0u, databases->records().size());
    EXPECT_EQ(0, serverDatabasesNamed(database));
  }
}

// A removal killed once its database copy is dropped leaves a backup that reads as unfinished
// (never listed nor restored); the next operation finishes the removal.
TEST_F(LifeCycleKillsTest, ARemovalKilledHalfWayIsNeverListedAndTheNextOperationFinishesIt) {
  // The order is the reverse of the other tests: the counts are taken before the backup exists,
  // because here a finished removal must bring them back to that state.
  Application application = provisionedHello();
  const std::string appUID = application.application().getUID();
  ASSERT_EQ(1u, databases->records().size());
  const std::string database = databases->records().front().name;
  const std::vector<std::int64_t> before = backupTraces(database);
  const Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  killAtStep({"kill-after-backup-removal", "remove-backup", application.id(), backup.getUID()});

  // Shows that the kill came at the intended moment: the copy on the server is gone while the
  // backup's row, checked below, is still there.
  EXPECT_EQ(0, backupTraces(database)[2]);
  EXPECT_TRUE(listedBackups(appUID).empty());
  EXPECT_EQ(std::vector<std::string>{backup.getUID()}, listedBackups(appUID, false));
  Application fresh = Application::getApplication(application.id(), *context);
  // The backup is fetched by its UID, past the listing, to show that the restore itself checks for
  // completeness. Its data no longer exists, so going on would replace the application's state
  // with nothing to put in its place.
  const std::string refused = messageOf(
      [&] { fresh.restoreApplicationBackup(facade.getApplicationBackup(backup.getUID())); });
  EXPECT_NE(std::string::npos, refused.find("is not complete")) << refused;

  // Finishes the removal and does not bring the backup back: afterwards it is in neither list and
  // the counts are those from before it was made.
  fresh.configure();
  EXPECT_EQ(0, marks()) << markName();
  EXPECT_TRUE(listedBackups(appUID, false).empty());
  EXPECT_EQ(before, backupTraces(database));
  fresh.unprovision();
}

// A restore killed at its own script, its data already in place: the backup of the state it
// replaced is complete, and the next operation (from another process) keeps it listed, tagged
// with the backup the restore was of; restored, it brings that state back.
TEST_F(LifeCycleKillsTest, ARestoreKilledAtItsScriptKeepsTheStateBeforeItListed) {
  // Makes two different states, restores the first, and dies when the data is already replaced.
  // From then on the second state exists only in the backup the restore made, which is why that
  // one must be kept and not cleaned away.
  Application application = provisionedHello();
  const std::string id = application.id();
  const std::string appUID = application.application().getUID();
  ASSERT_EQ(1u, databases->records().size());
  const std::string database = databases->records().front().name;
  const Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  const std::string atBackup = greetings(database);
  application.setSettings(titled(application, "Changed"), true);
  application.configure();
  // Settings and table contents are both changed, so that bringing the state back can be checked
  // for each. The row is added after the configure, so the text read next includes it.
  addGreeting(database, "after the backup");
  const std::string changed = greetings(database);
  const auto changedProperties = application.properties();

  // A trigger of its own, taken when the script is called for the restore. The earlier triggers
  // would fire in the first script, before any data is replaced.
  const std::string trigger = deployment() + "/kill-caller-at-restore";
  std::ofstream(trigger).close();
  killAtStep({"restore", id, backup.getUID()});
  EXPECT_FALSE(fs::exists(trigger));
  fs::remove(trigger);
  // Proves that the restore had put the old data in place before it died; without this the test
  // could pass on a restore that had not got that far.
  EXPECT_EQ(atBackup, greetings(database));

  Application fresh = Application::getApplication(id, *context);
  // Takes over the dead restore's mark. In contrast to a backup killed half-way, the one found
  // here is complete, so it is kept.
  fresh.configure();
  EXPECT_EQ(0, marks()) << markName();
  EXPECT_TRUE(listedBackups(appUID, false).empty());
  std::vector<std::string> listed = listedBackups(appUID);
  ASSERT_EQ(2u, listed.size());
  // The order of the list is not relied on: of the two UIDs, the one that is not the first
  // backup's must be the kept one.
  const std::string kept = listed[0] == backup.getUID() ? listed[1] : listed[0];
  const Xib::Registry::ApplicationBackup before = facade.getApplicationBackup(kept);
  // The tag links the kept backup to the restore that caused it, so a user can tell it from a
  // backup made on request.
  EXPECT_EQ(backup.getUID(), tagOf(before, "xib.before-restore-of"));
  EXPECT_FALSE(tagOf(before, "xib.before-restore-at").empty());

  // Another configure finds nothing more to do with it.
  fresh.configure();
  EXPECT_EQ(2u, listedBackups(appUID).size());

  Application again = Application::getApplication(id, *context);
  again.restoreApplicationBackup(before);
  EXPECT_EQ(changed, greetings(database));
  // Read through another new handle, so the comparison is with what was stored and not with what
  // the restoring handle remembers.
  EXPECT_EQ(changedProperties, Application::getApplication(id, *context).properties());
  // The temporary pointer lives until the end of the whole expression, so the backup object stays
  // valid during the call.
  again.removeApplicationBackup(
      *std::make_unique<Xib::Registry::ApplicationBackup>(facade.getApplicationBackup(kept)));
  // Only the first backup is left, so the second restore, which succeeded, did not leave a kept
  // backup of its own.
  EXPECT_EQ(std::vector<std::string>{backup.getUID()}, listedBackups(appUID));
  again.unprovision();
}

// A backup's removal and its restore, each started while the other runs in another process,
// are refused with the running one named; the running one completes.
TEST_F(LifeCycleKillsTest, ARemovalAndARestoreOfTheSameBackupRefuseEachOther) {
  // Sets a removal against a restore of the same backup, in both orders. The one started second
  // would otherwise delete data being read, or read data being deleted.
  Application application = provisionedHello();
  const std::string id = application.id();
  const std::string appUID = application.application().getUID();
  ASSERT_EQ(1u, databases->records().size());
  const std::string database = databases->records().front().name;
  // Two baselines are needed: this one for the state after the removal, and the one taken after
  // the backup for the state after the restore.
  const std::vector<std::int64_t> none = backupTraces(database);
  Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  const std::vector<std::int64_t> one = backupTraces(database);

  {
    SCOPED_TRACE("a removal while a restore runs");
    // The restore holds in the backup of the state it replaces.
    application.setSettings(titled(application, "hold"), true);
    std::unique_ptr<korvel::testing::ChildProcess> child;
    const std::string held = startHeld(child, {"restore", id, backup.getUID()});
    Application panel = Application::getApplication(id, *context);
    const std::string refused = messageOf([&] { panel.removeApplicationBackup(backup); });
    // The process named must be the helper. Its UID alone would not do, since the message has to
    // tell the reader which process to wait for.
    EXPECT_NE(std::string::npos, refused.find("restore by process " + std::to_string(child->pid())))
        << refused;
    EXPECT_NE(std::string::npos, refused.find("is in progress")) << refused;
    // The refused call has not disturbed the running restore, which still reports success. The
    // counts then match a single backup, so its own backup of the replaced state is gone too.
    EXPECT_EQ("ok " + id, finishHeld(child, held));
    EXPECT_EQ(std::vector<std::string>{backup.getUID()}, listedBackups(appUID));
    EXPECT_EQ(one, backupTraces(database));
  }
  {
    SCOPED_TRACE("a restore while a removal runs");
    std::unique_ptr<korvel::testing::ChildProcess> child;
    // The restore above brought back the settings saved with the title "Hello", so no script would
    // hold now. The helper is told to stop by name instead, after the copy has been dropped.
    const std::string held =
        startHeld(child, {"hold-after-backup-removal", "remove-backup", id, backup.getUID()});
    Application panel = Application::getApplication(id, *context);
    const std::string refused = messageOf([&] { panel.restoreApplicationBackup(backup); });
    EXPECT_NE(std::string::npos, refused.find("removal of backup " + backup.getUID() +
                                              " by process " + std::to_string(child->pid())))
        << refused;
    EXPECT_NE(std::string::npos, refused.find("is in progress")) << refused;
    // For a removal the helper reports the backup's UID, where a restore reports the
    // application's.
    EXPECT_EQ("ok " + backup.getUID(), finishHeld(child, held));
    EXPECT_TRUE(listedBackups(appUID).empty());
    EXPECT_TRUE(listedBackups(appUID, false).empty());
    EXPECT_EQ(none, backupTraces(database));
  }
  EXPECT_EQ(0, marks()) << markName();
  Application::getApplication(id, *context).unprovision();
}

// The panel's form stores settings, then configures. Beside another process's backup or
// restore both are refused, naming it: nothing is stored, no script sees the value, and the
// restore leaves exactly the backup's settings.
TEST_F(LifeCycleKillsTest, SettingsChangedBesideAnotherProcesssBackupOrRestoreAreRefused) {
  // Compares the stored settings at three moments: when the backup was made, while the operation
  // holds, and after it ends. The form's title "Form" must not appear at any of them.
  Application application = provisionedHello();
  const std::string id = application.id();
  const Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  const auto atBackup = application.properties();
  for (const char* operation : {"backup", "restore"}) {
    SCOPED_TRACE(operation);
    Application holding = Application::getApplication(id, *context);
    holding.setSettings(titled(holding, "hold"), true);
    // Read after the title became "hold", so this is what a backup must leave in place, while a
    // restore must replace it with the earlier settings.
    const auto held = holding.properties();
    std::vector<std::string> arguments = {operation, id};
    // Only the restore takes the UID of a backup; a backup needs the application alone.
    if (std::string(operation) == "restore") arguments.push_back(backup.getUID());
    std::unique_ptr<korvel::testing::ChildProcess> child;
    const std::string hold = startHeld(child, arguments);

    Application panel = Application::getApplication(id, *context);
    const std::string running =
        std::string(operation) + " by process " + std::to_string(child->pid()) + " on host ";
    const std::string stored = messageOf([&] { panel.setSettings(titled(panel, "Form"), true); });
    EXPECT_NE(std::string::npos, stored.find(running)) << stored;
    EXPECT_NE(std::string::npos, stored.find("is in progress")) << stored;
    // The form's second step is tried although the first was refused, because a caller may go on
    // after an error and each step has to guard itself.
    const std::string configured = messageOf([&] { panel.configure(); });
    EXPECT_NE(std::string::npos, configured.find(running)) << configured;
    EXPECT_EQ(held, Application::getApplication(id, *context).properties());

    // rfind with position 0 matches at the very start only. It gives 0 for a line beginning with
    // "ok " and npos for any other.
    EXPECT_EQ(0u, finishHeld(child, hold).rfind("ok ", 0));
    const auto after = Application::getApplication(id, *context).properties();
    if (std::string(operation) == "restore") {
      EXPECT_EQ(atBackup, after);
    } else {
      EXPECT_EQ(held, after);
    }
    // No configure has succeeded in this test at all, so the logs must hold no such call, not
    // merely no new one.
    EXPECT_EQ(0, scriptCalls("configure"));
    EXPECT_EQ(0, marks()) << markName();
  }
  std::ifstream log(deployment() + "/calls.log");
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of reading the file.
  const std::string calls((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // Looks at the whole log, so a value passed to any script, not just to the configure one, would
  // be found.
  EXPECT_EQ(std::string::npos, calls.find("SETTINGS_title=Form")) << calls;
  Application::getApplication(id, *context).unprovision();
}

// Every public call that changes an application's registry rows or its hosting's objects,
// played while another process runs an operation on the application (a configure holding in
// its script): each is refused naming that operation, and nothing changes.
TEST_F(LifeCycleKillsTest, EveryChangingCallIsRefusedBesideAnotherProcesssOperation) {
  // Holds one configure and tries every changing call against it. The snapshots are taken once the
  // script stands still, so a later difference can only come from a call made here.
  const Xib::Registry::Package hello11 = facade.importPackage(XIB_HELLO_PACKAGE_1_1);
  Application application = provisionedHello();
  const std::string id = application.id();
  const auto childTypes = application.possibleChildResourceTypes(false);
  ASSERT_FALSE(childTypes.empty());
  Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  ASSERT_EQ(1u, databases->records().size());
  const std::string database = databases->records().front().name;
  application.setSettings(titled(application, "hold"), true);

  std::unique_ptr<korvel::testing::ChildProcess> child;
  const std::string held = startHeld(child, {"configure", id});
  const std::string running = "configure by process " + std::to_string(child->pid());
  // The snapshot includes the running operation's own mark and the title "hold". A call that
  // overwrote the mark before refusing would therefore show up as a change.
  const auto rows = xibtest::registryRows(registry);
  const std::vector<std::int64_t> traces = backupTraces(database);
  // Adds up the calls of both scripts, as some of the cases below would run the one and some the
  // other.
  const int scripts = loggedLines("CALL ") + loggedLines("BACKUP ");

  Application fresh = Application::getApplication(id, *context);
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // A new public call that changes an application belongs in this list. The lambdas refer to the
  // locals above and all use the one handle, so a refused call must not leave that handle unable
  // to refuse the next.
  const Case cases[] = {
      {"configure", [&] { fresh.configure(); }},
      {"enable", [&] { fresh.enable(); }},
      {"disable", [&] { fresh.disable(); }},
      {"unprovision", [&] { fresh.unprovision(); }},
      {"unprovision forcibly", [&] { fresh.unprovisionForcibly(); }},
      {"setSettings", [&] { fresh.setSettings(titled(fresh, "Other"), true); }},
      {"applyProvisionScenario", [&] { fresh.applyProvisionScenario(); }},
      {"add a child resource", [&] { fresh.newChildResource(*childTypes.begin()).provision(); }},
      {"createBackup", [&] { fresh.createBackup(); }},
      {"restoreBackup", [&] { fresh.restoreBackup(backup.getUID()); }},
      {"removeBackup", [&] { fresh.removeBackup(backup.getUID()); }},
      {"createApplicationBackup", [&] { fresh.createApplicationBackup(); }},
      {"restoreApplicationBackup", [&] { fresh.restoreApplicationBackup(backup); }},
      {"removeApplicationBackup", [&] { fresh.removeApplicationBackup(backup); }},
      {"update", [&] { fresh.update(hello11); }},
      {"rollbackUpdate", [&] { fresh.rollbackUpdate(); }},
      {"applyPackageConfiguration", [&] { fresh.applyPackageConfiguration(true); }},
      {"changeContext", [&] { fresh.changeContext(*context); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal has to come from the running operation. Any other error, such as there being no
    // update to roll back, would lack its name and fail the case.
    const std::string message = messageOf(c.call);
    EXPECT_NE(std::string::npos, message.find(running)) << message;
    EXPECT_NE(std::string::npos, message.find("is in progress")) << message;
    EXPECT_TRUE(rows == xibtest::registryRows(registry));
    EXPECT_EQ(traces, backupTraces(database));
    EXPECT_EQ(scripts, loggedLines("CALL ") + loggedLines("BACKUP "));
    EXPECT_EQ(1u, databases->records().size());
  }
  // The held configure still succeeds after all the refused calls.
  EXPECT_EQ("ok " + id, finishHeld(child, held));
  Application after = Application::getApplication(id, *context);
  // The same call that was refused in the loop goes through now, so it was the running operation
  // and nothing about the backup that stood in its way.
  after.removeApplicationBackup(backup);
  after.unprovision();
  EXPECT_EQ(0, registryObjects());
}

TEST_F(LifeCycleKillsTest, AMarkOfAnotherHostIsClearedByTheMarksCommand) {
  Application application = provisionedHello();
  const std::string appUID = application.application().getUID();
  // A mark consists of the operation's name, host, process and start time. The update has no WHERE
  // and so touches every application, of which this test has one.
  registry.execute(
      "UPDATE xib_application SET op_name = 'configure', op_host = 'elsewhere.invalid', "
      "op_pid = 1, op_start = '1'");
  // Even forcible unprovisioning must refuse: whether a process on another host still runs cannot
  // be checked from here, and it might be at work on the same objects.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { application.configure(); }, [&] { application.unprovisionForcibly(); }}) {
    const std::string message = messageOf(call);
    EXPECT_NE(std::string::npos, message.find("configure by process 1 on host elsewhere.invalid"))
        << message;
    EXPECT_NE(std::string::npos, message.find("xib-registry-marks clears its mark")) << message;
  }
  const std::string file = configurationFile(registry);
  {
    korvel::testing::ChildProcess list(XIB_REGISTRY_MARKS, {file});
    // Compared as a whole line, so the command's wording is fixed by this test and has to change
    // together with it.
    EXPECT_EQ(appUID +
                  ": configure by process 1 on host elsewhere.invalid (of another host: cannot "
                  "be checked)",
              list.readLine());
    EXPECT_EQ(0, list.finish());
  }
  {
    // The command takes the application's own UID, the one it prints in its list, not the resource
    // UID that getApplication() expects.
    korvel::testing::ChildProcess clear(XIB_REGISTRY_MARKS, {file, "--clear", appUID});
    const std::string said = clear.readLine();
    EXPECT_NE(std::string::npos,
              said.find("cleared the mark of configure by process 1 on host elsewhere.invalid"))
        << said;
    EXPECT_NE(std::string::npos, said.find("run the operation again")) << said;
    EXPECT_EQ(0, clear.finish());
  }
  // The file holds the registry's login name and password, so it is removed as soon as the command
  // is no longer needed.
  std::remove(file.c_str());
  EXPECT_EQ(0, marks());
  // Goes through with the same handle that was refused before, so the refusal was not remembered
  // in it.
  application.configure();
  application.unprovision();
}

TEST_F(LifeCycleKillsTest, TheMarkOfAKilledProvisioningIsNeverClearedIntoAProvisionedApplication) {
  // Kills a provisioning in its script, with "hold" as the title of the new application. The
  // helper could not report a UID, so both UIDs needed below are looked up in the registry.
  killHeld({"titled", "hold"});
  const std::string uid = onlyResourceUID();
  ASSERT_FALSE(uid.empty());
  // The application's UID and its resource's UID are different: this one goes to the marks
  // command, the other to getApplication().
  const std::string appUID = registry.queryText(
      "SELECT o.uid FROM xib_application a JOIN xib_registry_object o ON o.id "
      "= a.registry_object_id");
  const std::string file = configurationFile(registry);

  const MarksRun listed = runMarks({file});
  EXPECT_EQ(0, listed.status);
  EXPECT_NE(std::string::npos, listed.said.find(appUID + ": provision by process ")) << listed.said;
  EXPECT_NE(std::string::npos, listed.said.find("(left by a dead process)")) << listed.said;

  const MarksRun cleared = runMarks({file, "--clear", appUID});
  // Clearing is refused even though the process is known to be dead. The mark is the only sign
  // that the provisioning did not finish, so without it the half-made application would pass for a
  // complete one.
  EXPECT_EQ(1, cleared.status) << cleared.said;
  EXPECT_NE(std::string::npos, cleared.said.find("is not cleared")) << cleared.said;
  EXPECT_NE(std::string::npos, cleared.said.find("would read as provisioned")) << cleared.said;
  EXPECT_NE(std::string::npos, cleared.said.find("unprovision the application")) << cleared.said;
  EXPECT_EQ(1, marks());
  // Nothing reads as provisioned: configure and backup are refused, unprovision goes on.
  Application stranded = Application::getApplication(uid, *context);
  EXPECT_FALSE(stranded.isProvisioned());
  EXPECT_NE(std::string::npos,
            messageOf([&] { stranded.configure(); }).find("its provisioning did not finish"));
  EXPECT_NE(std::string::npos, messageOf([&] {
                                 stranded.createApplicationBackup();
                               }).find("its provisioning did not finish"));

  // The same mark of another host: given to this host as left by a dead process, never cleared.
  registry.execute("UPDATE xib_application SET op_host = 'elsewhere.invalid', op_pid = 1");
  const MarksRun given = runMarks({file, "--clear", appUID});
  // Status 0 this time, since the command did something: the mark now counts as this host's. It is
  // still there, as the next checks show, so the application does not read as provisioned.
  EXPECT_EQ(0, given.status) << given.said;
  EXPECT_NE(std::string::npos, given.said.find("is not cleared")) << given.said;
  EXPECT_NE(std::string::npos, given.said.find("unprovision the application")) << given.said;
  EXPECT_EQ("provision", markName());
  Application again = Application::getApplication(uid, *context);
  EXPECT_FALSE(again.isProvisioned());
  // The refusal now speaks of the unfinished provisioning and no longer of another host, so
  // unprovisioning is open again from here.
  EXPECT_NE(std::string::npos,
            messageOf([&] { again.configure(); }).find("its provisioning did not finish"));
  again.unprovision();
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_application"));
  EXPECT_EQ(0u, databases->records().size());
  std::remove(file.c_str());
}

TEST_F(LifeCycleKillsTest, AFailedUpdateWhoseProcessStillRunsIsNeitherRunningNorInProgress) {
  const Xib::Registry::Package hello11 = facade.importPackage(XIB_HELLO_PACKAGE_1_1);
  const Xib::Registry::Package hello20 = importHello20();
  // The upgrade script fails the first upgrade of a deployment so titled.
  Application application = applicationTitled(hello11, packageConfiguration, "fail-upgrade-once");
  application.provision();
  const std::string id = application.id();
  const std::string appUID = application.application().getUID();
  const std::string file = configurationFile(registry);

  // With "stay" the helper does not exit after its operation but waits for another line. That
  // gives a mark whose process is alive although its operation is over.
  auto child = helper({"stay", "update", id, hello20.getUID()});
  child->writeLine("go");
  const std::string result = child->readLine(180000);
  // The upgrade must have failed before anything is checked; a success would leave no mark to look
  // at.
  EXPECT_EQ(0u, result.rfind("error ", 0)) << result;
  const std::string pid = std::to_string(child->pid());

  // The update failed; its process still runs, and nothing runs on the application.
  const MarksRun listed = runMarks({file});
  EXPECT_EQ(0, listed.status);
  EXPECT_NE(std::string::npos, listed.said.find("unfinished update from")) << listed.said;
  EXPECT_NE(std::string::npos, listed.said.find("by process " + pid)) << listed.said;
  EXPECT_NE(std::string::npos, listed.said.find("(left unfinished by a failed operation"))
      << listed.said;
  // A living process is not enough to call the operation running. A reader told so would wait for
  // something that has already ended.
  EXPECT_EQ(std::string::npos, listed.said.find("running")) << listed.said;
  const MarksRun cleared = runMarks({file, "--clear", appUID});
  // Refused for what the mark says about the data, not because anything is in progress: a
  // half-done update needs the same update again, and clearing its mark would hide that.
  EXPECT_EQ(1, cleared.status);
  EXPECT_EQ(std::string::npos, cleared.said.find("in progress")) << cleared.said;
  EXPECT_NE(std::string::npos, cleared.said.find("run the same update again")) << cleared.said;

  // Whether or not its mark says it failed (a failed update whose last write did not reach the
  // registry leaves "update from"): only the same update goes on, taken over from the live
  // process.
  for (const bool said : {true, false}) {
    SCOPED_TRACE(said ? "unfinished update" : "update");
    if (!said) {
      // Turns the name "unfinished update from ..." into "update from ...", the form a mark has
      // while the update really runs. The order of the loop matters, as this change is not undone.
      registry.execute(
          "UPDATE xib_application SET op_name = REPLACE(op_name, 'unfinished update', 'update')");
      const MarksRun again = runMarks({file});
      EXPECT_NE(std::string::npos, again.said.find("(left unfinished by a failed operation"))
          << again.said;
    }
    Application fresh = Application::getApplication(id, *context);
    const std::string refused = messageOf([&] { fresh.configure(); });
    EXPECT_NE(std::string::npos, refused.find("run the same update again")) << refused;
    EXPECT_EQ(std::string::npos, refused.find("in progress")) << refused;
  }
  Application fresh = Application::getApplication(id, *context);
  // Run from this process while the helper still lives, so the mark is taken over from a living
  // process.
  fresh.update(hello20);
  EXPECT_EQ(0, marks()) << markName();
  EXPECT_EQ(hello20.getUID(), fresh.application().getPackageUID());

  // A configure of the live process whose mark was left behind (its clearing failed): taken
  // over, not "in progress".
  registry.execute("UPDATE xib_application SET op_name = 'configure', op_pid = " + pid +
                   ", op_start = '" + std::to_string(korvel::ipc::processStartTime(child->pid())) +
                   "', op_host = '" + thisHostName() + "'");
  const MarksRun listedConfigure = runMarks({file});
  EXPECT_NE(std::string::npos, listedConfigure.said.find("(left unfinished by a failed operation"))
      << listedConfigure.said;
  fresh.configure();
  EXPECT_EQ(0, marks()) << markName();
  // Ends the wait that "stay" began. The helper had to live until here, since the checks above
  // depend on its process being found alive.
  child->writeLine("end");
  EXPECT_EQ(0, child->finish());
  fresh.unprovisionForcibly();
  std::remove(file.c_str());
}

}  // namespace
