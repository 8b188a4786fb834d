// A running operation never loses its application's mark without knowing: its witness's
// connection ended by the server's administrator is taken again at once, so that nothing takes
// the mark over, lists it as left or clears it meanwhile; an operation whose mark another
// process took over after all (its process stood still past the grace period) stores nothing
// more and says why.
#include "korvel/testing/ChildProcess.h"
#include "provision/LifeCycleFixture.h"
#include "xib/Provision/Application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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
  // Nothing of the refused calls was stored (the script answers a title of its own).
  const std::string title =
      Application::getApplication(application.id(), *context).settings()["title"][0];
  EXPECT_EQ(0u, title.rfind("hold", 0)) << title;
  std::remove(file.c_str());
  application.unprovision();
}

TEST_F(LifeCycleMarksTest, AnOperationTakenOverMeanwhileStoresNothingMoreAndSaysWhy) {
  Application application = heldApplication();
  const std::string appUID = application.application().getUID();
  auto child = helper({"backup", application.id()});
  child->writeLine("go");
  const std::string directory = waitForHeldScript();
  // The backup's process stands still with its witness's connection gone: it cannot take the
  // witness again, and after the grace period another operation takes the mark over (and
  // removes the backup it left unfinished).
  ASSERT_EQ(0, ::kill(child->pid(), SIGSTOP));
  ASSERT_TRUE(endWitnessConnection(appUID));
  Application other = Application::getApplication(application.id(), *context);
  other.setSettings(titled(other, "taken over"), true);
  EXPECT_EQ(0, marks());
  ASSERT_EQ(0, ::kill(child->pid(), SIGCONT));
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

}  // namespace
