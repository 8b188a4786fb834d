// Unprovisioning an application of the sample package one of whose links leads nowhere any more:
// the linked database or environment gone from the hosting, the panel failing to look it up, an
// application the context lists as a broker gone, the database's registry rows gone under its
// link, a child's rows gone. A plain unprovision
// refuses, names the missing resource and changes nothing; a forcible one unprovisions what still
// exists, drops the dangling links and leaves no row of the application behind.
#include "korvel/hosting/TestHosting.h"
#include "provision/ProvisionFixture.h"
#include "xib/Hosting/Exception.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/Utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Xib::Provision::Application;
using Xib::Provision::ApplicationResource;
using xibtest::messageOf;
namespace fs = std::filesystem;

using RowCounts = std::map<std::string, std::int64_t>;

const char* const kGoneApplication = "5d1b2c3e-0000-4000-8000-000000000000";

// What one provisioning made: the application, its database, its environment's directory and,
// when asked for, a child resource.
struct Provisioned {
  std::string uid;
  korvel::hosting::MariaDbDatabase::Record database;
  std::string environment;
  std::string child;
};

// The test hosting's databases, whose look-ups the panel can be made to fail.
class FailingLookups : public korvel::hosting::DatabaseBroker {
 public:
  using DatabaseBroker::DatabaseBroker;
  bool resourceExists(const std::string& resourceId) override {
    if (failing) throw Xib::Hosting::Exception(7, "the database service does not answer");
    return DatabaseBroker::resourceExists(resourceId);
  }
  bool failing = false;
};

// The message of what `call` raises, a hosting failure included.
std::string raisedBy(const std::function<void()>& call) {
  try {
    return messageOf(call);
  } catch (const Xib::Hosting::Exception& e) {
    return "hosting: " + e.getErrorMessage();
  }
}

class ForcibleUnprovisionTest : public xibtest::ProvisionFixture {
 protected:
  void SetUp() override {
    ProvisionFixture::SetUp();
    lookups = boost::make_shared<FailingLookups>(databases->server());
    databases = lookups;
    context.reset(new korvel::hosting::TestContext(facade));
    context->factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, environments);
    context->factory().add(Xib::Hosting::DATABASE_RESOURCE_TYPE, databases);
  }

  Provisioned provision(const std::string& title, bool withChild) {
    Application application = applicationTitled(package, packageConfiguration, title);
    application.provision();
    Provisioned made;
    made.uid = application.id();
    made.environment = environments->last()->directory();
    const auto records = databases->records();
    EXPECT_EQ(1u, records.size());
    if (!records.empty()) made.database = records.front();
    if (withChild) {
      ApplicationResource note =
          application.newChildResource(Xib::Provision::findServiceResourceType(
              Xib::Registry::getPackageMetaInfo(package.getMetafileURI()), "note"));
      note.provision();
      made.child = note.id();
    }
    return made;
  }

  bool schemaExists(const std::string& name) {
    return databases
               ->query("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = '" +
                           name + "'",
                       true)
               .at(0)
               .at(0) != "0";
  }

  // Rows of a registry object and of what hangs on it, deleted the way a hand at the database
  // would: without the foreign keys' checks, so links to it are left as they are.
  void deleteObjectRows(const std::string& uid) {
    const std::string object = "(SELECT id FROM xib_registry_object WHERE uid = '" + uid + "')";
    registry.execute("SET FOREIGN_KEY_CHECKS = 0");
    registry.execute("DELETE FROM xib_registry_object_setting WHERE registry_object_id = " +
                     object);
    registry.execute("DELETE FROM xib_registry_object_tag WHERE registry_object_id = " + object);
    registry.execute("DELETE FROM xib_resource WHERE registry_object_id = " + object);
    registry.execute("DELETE FROM xib_registry_object WHERE uid = '" + uid + "'");
    registry.execute("SET FOREIGN_KEY_CHECKS = 1");
  }

  boost::shared_ptr<FailingLookups> lookups;
};

TEST_F(ForcibleUnprovisionTest, DanglingLinksAreDroppedForciblyAndRefusedPlainly) {
  struct Case {
    std::string name;
    bool withChild;
    std::function<void(const Provisioned&)> vanish;
    // The start of the plain unprovision's refusal; empty when it goes through.
    std::function<std::string(const Provisioned&)> refused;
    bool databaseReachable;  // whether the database can still be found to be dropped
  };
  const auto dropDatabase = [&](const Provisioned& made) {
    korvel::hosting::MariaDbDatabase(*databases, made.database).unprovision(boost::none);
  };
  const auto removeEnvironment = [](const Provisioned& made) { fs::remove_all(made.environment); };
  const auto notFound = [](const std::string& type, const std::string& id) {
    return "resource of type " + type + " with id " + id + " not found by brokers";
  };
  const auto databaseNotFound = [&](const Provisioned& made) {
    return notFound(Xib::Hosting::DATABASE_RESOURCE_TYPE, made.database.id);
  };
  const auto environmentNotFound = [&](const Provisioned& made) {
    return notFound(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, fs::path(made.environment).filename());
  };
  const auto none = [](const Provisioned&) { return std::string(); };
  const std::vector<Case> cases = {
      {"the database dropped in the hosting", false, dropDatabase, databaseNotFound, true},
      {"the environment removed from the hosting", false, removeEnvironment, environmentNotFound,
       true},
      {"the database dropped, with a child", true, dropDatabase, databaseNotFound, true},
      {"the environment and the database gone, with a child", true,
       [&](const Provisioned& made) {
         removeEnvironment(made);
         dropDatabase(made);
       },
       environmentNotFound, true},
      // The registry shows no link whose resource has no row: the script misses its database.
      {"the database's registry rows gone under its link", false,
       [&](const Provisioned& made) { deleteObjectRows(made.database.id); },
       [](const Provisioned&) { return std::string("Non-zero exit status returned by script."); },
       false},
      {"the panel failing to look the database up", false,
       [&](const Provisioned&) { lookups->failing = true; },
       [](const Provisioned&) {
         return std::string("hosting: the database service does not answer");
       },
       false},
      {"an application the context lists as a broker gone", false,
       [&](const Provisioned&) { context->brokerApplications() = {kGoneApplication}; },
       [](const Provisioned&) {
         return "Resource with UID '" + std::string(kGoneApplication) + "' not found.";
       },
       true},
      // Deleted with its links, or without them (its link to the parent stays behind).
      {"the child's registry rows gone", true,
       [&](const Provisioned& made) {
         registry.execute("DELETE FROM xib_registry_object WHERE uid = '" + made.child + "'");
       },
       none, true},
      {"the child's registry rows gone under its parent link", true,
       [&](const Provisioned& made) { deleteObjectRows(made.child); }, none, true},
  };

  const RowCounts before = xibtest::registryRowCounts(registry);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lookups->failing = false;
    context->brokerApplications().clear();
    Provisioned made = provision("Hello " + std::to_string(++n), c.withChild);
    c.vanish(made);

    const std::string refusal = c.refused(made);
    if (!refusal.empty()) {
      // Refused before anything changed: the rows, the files, the database and no mark left.
      const RowCounts vanished = xibtest::registryRowCounts(registry);
      const bool environment = fs::exists(made.environment);
      const bool database = schemaExists(made.database.name);
      const std::size_t runs = environments->executed().size();
      ApplicationResource plain = Application::getApplication(made.uid, *context);
      const std::string message = raisedBy([&] { plain.unprovision(); });
      EXPECT_EQ(0u, message.find(refusal)) << message;
      EXPECT_EQ(vanished, xibtest::registryRowCounts(registry));
      // Only a refusal of the package's own script ran a script.
      const bool byScript = refusal.rfind("Non-zero exit status", 0) == 0;
      EXPECT_EQ(runs + (byScript ? 1 : 0), environments->executed().size());
      EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_application WHERE op_name IS NOT "
                                     "NULL"));
      EXPECT_TRUE(Application::getApplication(made.uid, *context).isProvisioned());
      EXPECT_EQ(environment, fs::exists(made.environment));
      EXPECT_EQ(database, schemaExists(made.database.name));
    } else {
      ApplicationResource plain = Application::getApplication(made.uid, *context);
      EXPECT_EQ("no exception", messageOf([&] { plain.unprovision(); }));
      EXPECT_EQ(before, xibtest::registryRowCounts(registry));
      if (!c.databaseReachable) dropDatabase(made);
      made = provision("Hello " + std::to_string(++n), c.withChild);
      c.vanish(made);
    }

    // Through the slot the binding calls: a present text makes it forcible.
    Application forcible = Application::getApplication(made.uid, *context);
    EXPECT_EQ("no exception",
              raisedBy([&] { forcible.unprovision(boost::optional<std::string>("")); }));
    EXPECT_EQ(before, xibtest::registryRowCounts(registry));
    EXPECT_FALSE(fs::exists(made.environment));
    EXPECT_EQ(c.databaseReachable, !schemaExists(made.database.name));
    const auto& told = context->unprovisioned();
    EXPECT_NE(told.end(), std::find(told.begin(), told.end(), made.uid));
    if (!c.databaseReachable) dropDatabase(made);
    EXPECT_TRUE(databases->records().empty());
    lookups->failing = false;
  }
}

TEST_F(ForcibleUnprovisionTest, AChildAloneLeavesItsRootsDanglingLinkToTheRoot) {
  const RowCounts before = xibtest::registryRowCounts(registry);
  const Provisioned made = provision("Hello", true);
  fs::remove_all(made.environment);
  const auto childRows = [&] {
    return registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" + made.child +
                             "'");
  };

  // The child's environment is its root's: a plain unprovision cannot find it.
  const RowCounts vanished = xibtest::registryRowCounts(registry);
  ApplicationResource plain = ApplicationResource::getApplicationResource(made.child, *context);
  EXPECT_EQ(0u,
            raisedBy([&] { plain.unprovision(); })
                .find("resource of type xib.environment with id " +
                      fs::path(made.environment).filename().string() + " not found by brokers"));
  EXPECT_EQ(vanished, xibtest::registryRowCounts(registry));

  // Forcibly the child goes; its root keeps its rows, its database and its link to the
  // environment, which only the root's own unprovision drops.
  ApplicationResource child = ApplicationResource::getApplicationResource(made.child, *context);
  EXPECT_EQ("no exception", raisedBy([&] { child.unprovisionForcibly(); }));
  EXPECT_EQ(0, childRows());
  EXPECT_EQ(2, registry.queryInt("SELECT COUNT(*) FROM xib_resource_adjacency_list"));
  EXPECT_TRUE(schemaExists(made.database.name));
  Application root = Application::getApplication(made.uid, *context);
  EXPECT_TRUE(root.isProvisioned());

  EXPECT_EQ("no exception", raisedBy([&] { root.unprovisionForcibly(); }));
  EXPECT_EQ(before, xibtest::registryRowCounts(registry));
  EXPECT_FALSE(schemaExists(made.database.name));
}

}  // namespace
