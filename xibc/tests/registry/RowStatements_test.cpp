// The statements the database objects of package configurations, resource links and resource
// requirements send per operation, counted by the server on the registry's kept connection
// (Questions: queries and executions, a lent session's closing ROLLBACK after a read included):
// none may send more than the bound of its case. Settings go several rows per statement, a save
// writes only the settings changed since the last one, and a query or find reads each object
// whole in its one select.
#include "PackageConfigurationTestUtil.h"
#include "ResourceLinkFixture.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "registry/dba_sqlweave/ResourceLinkDBOImp.h"
#include "registry/dba_sqlweave/ResourceRequirementDBOImp.h"
#include "xib/Registry/PackageConfigurationDBO.h"
#include "xib/Registry/ResourceLinkDBO.h"
#include "xib/Registry/ResourceRequirementDBO.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Xib::Registry::PackageConfigurationDBO;
using Xib::Registry::PackageConfigurationDBOFilter;
using Xib::Registry::ResourceLinkDBO;
using Xib::Registry::ResourceLinkDBOFilter;
using Xib::Registry::ResourceRequirementDBOFilter;
using Xib::Registry::Setting;
using Xib::Registry::DBAccess::ResourceLinkDBOImp;
using Xib::Registry::DBAccess::ResourceRequirementDBOImp;

// Measures by difference: the session's statement counter is read before and after an operation,
// and the cost of the reading itself, calibrated in SetUp, is subtracted. The cases of the test
// then compare the remainder with a fixed upper bound.
class RowStatementsTest : public xibtest::ResourceLinkFixture {
 protected:
  // The statements `operation` sends on the registry's kept connection, less those of the
  // reads around it (a lent session's status query and its closing ROLLBACK).
  long long statementsOf(const std::function<void()>& operation) {
    // The session lives only for the duration of this lambda, so it is given back before the
    // operation runs and the operation can use the same connection. Its closing ROLLBACK comes
    // after the value was read, so the one from the first reading falls into the measured
    // difference.
    const auto questions = [this] {
      Xib::Controller::RdbmsSession session = Xib::Controller::getRdbmsSession(descriptor);
      return xibtest::sessionStatus(session.asSession(), "Questions");
    };
    const long long before = questions();
    operation();
    const long long after = questions();
    // For example, if an empty operation raises the counter by 2 and this one raises it by 5, the
    // result is 3.
    return after - before - idle_;
  }

  void SetUp() override {
    // The calibration goes through statementsOf itself, which subtracts idle_. It has to be zero
    // here, so that the empty operation yields the raw cost of the two readings.
    idle_ = 0;
    idle_ = statementsOf([] {});
  }

  // Builds three settings with two values each. With suffix "g", title holds "titleg" and
  // "titleg-2", so a set with another suffix has the same names but differs in all six values.
  static PackageConfigurationDBO::SettingSet settings(const std::string& suffix) {
    PackageConfigurationDBO::SettingSet set;
    for (const char* name : {"title", "locale", "admin"}) {
      Setting setting(name);
      setting.appendValue(std::string(name) + suffix);
      setting.appendValue(std::string(name) + suffix + "-2");
      set.insert(setting);
    }
    return set;
  }

  // Statements counted for an empty operation; subtracted from every later measurement.
  long long idle_ = 0;
};

TEST_F(RowStatementsTest, EachOperationSendsNoMoreThanItsBound) {
  const std::int32_t series = xibtest::insertSeries(registry, "pkg-id", "Pkg");
  const xibtest::TestPackage package =
      xibtest::insertPackage(registry, "0f6f2d1e-0000-4000-8000-000000000002", series, "1.0", "1",
                             "/nowhere/APP-META.xml", {{"web", "web.type"}, {"db", "db.type"}});
  const Resource parent = addResource("env");
  const Resource self = addResource("site", parent.id);
  const Resource x = addResource("db");
  addLink(parent, self, "p", "");
  addLink(x, self, "o", "database", "'b'");

  // This second configuration of the same package is saved outside the measured cases. Together
  // with the one saved by the first case it makes up the two that the series query expects.
  std::shared_ptr<PackageConfigurationDBO> other = factory.newPackageConfigurationDBO();
  other->setPackageUID(package.uid);
  other->setResourceSettings("db", settings("o"));
  other->save();
  std::shared_ptr<PackageConfigurationDBO> configuration = factory.newPackageConfigurationDBO();
  std::string configurationUID;
  ResourceLinkDBOImp link(context, x.info(), self.info());
  int linkId = 0;
  // The cases run in this order and build on each other: the first saves set configurationUID and
  // linkId, which later loads use, and the removals come last. The lambdas capture by reference,
  // so they see those values when they run, not when the table is built.
  const struct {
    const char* what;
    std::function<void()> operation;
    long long most;
  } cases[] = {
      {"configuration: first save with global and resource settings",
       [&] {
         configuration->setPackageUID(package.uid);
         configuration->setGlobalSettings(settings("g"));
         configuration->setResourceSettings("web", settings("w"));
         configuration->setResourceSettings("db", settings("d"));
         configuration->save();
         configurationUID = configuration->getUID();
       },
       13},
      {"configuration: save of changed global settings",
       [&] {
         // Suffix "h" instead of "g" changes all the global values, while the resource settings
         // stay as saved.
         configuration->setGlobalSettings(settings("h"));
         configuration->save();
       },
       3},
      {"configuration: save of changed resource settings",
       [&] {
         configuration->setResourceSettings("web", settings("v"));
         configuration->save();
       },
       3},
      {"configuration: load with its settings",
       [&] {
         // A fresh object holds none of the settings already set on configuration, so they have to
         // come from the database.
         auto loaded = factory.newPackageConfigurationDBO();
         loaded->load(configurationUID);
         loaded->preloadAllSettings();
       },
       5},
      {"configuration: query of the series' two configurations",
       [&] {
         std::vector<std::shared_ptr<PackageConfigurationDBO>> found;
         configuration->query(found, PackageConfigurationDBOFilter().series(series));
         EXPECT_EQ(2u, found.size());
       },
       2},
      {"link: first save",
       [&] {
         link.setRelation(ResourceLinkDBO::REFERENCE);
         link.setRequirementID("replica");
         linkId = link.save();
       },
       2},
      {"link: save of a changed branch",
       [&] {
         link.setBranch("b2");
         link.save();
       },
       2},
      {"link: load", [&] { ResourceLinkDBOImp(context).load(linkId); }, 2},
      {"link: find the three links of a resource",
       [&] {
         ResourceLinkDBO::List links;
         link.find(links, ResourceLinkDBOFilter().dependentResourceUID(self.uid));
         // Two links come from the addLink calls above, the third from the first save of link.
         // Changing its branch updated that link and added none.
         EXPECT_EQ(3u, links.size());
       },
       2},
      {"requirement: load by id", [&] { ResourceRequirementDBOImp(context).load(linkId); }, 2},
      {"requirement: load by UID", [&] { ResourceRequirementDBOImp(context).load(x.uid); }, 2},
      {"requirement: find the requirements of a resource",
       [&] {
         ResourceRequirementDBOImp::List found;
         ResourceRequirementDBOImp(context).find(
             found, ResourceRequirementDBOFilter().resourceUID(self.uid));
         EXPECT_EQ(3u, found.size());
       },
       2},
      {"link: remove", [&] { link.remove(); }, 2},
      {"configuration: remove", [&] { configuration->remove(); }, 2},
  };
  // EXPECT_LE lets the remaining cases run after one exceeds its bound, and the trace names the
  // case in a failure, including one from an expectation inside its operation. Sending fewer
  // statements than the bound passes, and the printed count shows how much room is left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const long long sent = statementsOf(c.operation);
    std::printf("%-62s %lld statements (bound %lld)\n", c.what, sent, c.most);
    EXPECT_LE(sent, c.most);
  }
}

}  // namespace
