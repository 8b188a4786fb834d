// The factory of database objects: the connection parameters its context gets from a
// configuration, the context its objects share and keep, and its fifteen creation operations.
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "TestObjectDBO.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/DBAccess/SequenceGeneratorImp.h"
#include "xib/Registry/SettingsDuplicateFinder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Registry::DBOAbstractFactory;
using Xib::Registry::DBAccess::RdbmsContext;
using Xib::Registry::DBAccess::RdbmsDBOFactory;
using Xib::Registry::DBAccess::SequenceGeneratorImp;
using Parameters = std::map<std::string, std::string>;

const Parameters& contextParameters(const RdbmsDBOFactory& factory) {
  return factory.getContext().getStorageDescriptor().getDatabaseParameters();
}

TEST(DBOFactoryTest, TheContextGetsTheFilteredParameters) {
  struct Case {
    const char* name;
    Parameters configuration;
    Parameters expected;  // the context's parameters
  };
  const Parameters base = {{"AutoCommit", "OFF"}, {"IdentitySequenceNameTemplate", "%t_%c_seq"}};
  auto with = [&base](Parameters extra) {
    Parameters all = base;
    for (const auto& entry : extra) all[entry.first] = entry.second;
    return all;
  };
  const Case cases[] = {
      {"unlisted keys are dropped",
       {{"DSN", "d"}, {"ConnStr", "DATABASE=other;"}, {"Charset", "latin1"}, {"", "x"}},
       with({{"DSN", "d"}})},
      // The storage descriptor puts an empty "Host" back only when there is no "DSN".
      {"an empty Host is dropped", {{"DSN", "d"}, {"Host", ""}}, with({{"DSN", "d"}})},
      {"every empty connection key is dropped",
       {{"DriverLibrary", ""},
        {"Driver", ""},
        {"DSN", ""},
        {"Port", ""},
        {"UserName", ""},
        {"Password", ""},
        {"Database", ""},
        {"LogLevel", ""}},
       with({{"DSN", ""}})},
      {"AutoCommit ON becomes OFF", {{"Host", "h"}, {"AutoCommit", "ON"}}, with({{"Host", "h"}})},
      {"the identity template defaults", {{"Host", "h"}}, with({{"Host", "h"}})},
      {"an empty identity template is kept",
       {{"Host", "h"}, {"IdentitySequenceNameTemplate", ""}},
       with({{"Host", "h"}, {"IdentitySequenceNameTemplate", ""}})},
      {"a given identity template is kept",
       {{"Host", "h"}, {"IdentitySequenceNameTemplate", "seq_%t"}},
       with({{"Host", "h"}, {"IdentitySequenceNameTemplate", "seq_%t"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parameters expected = c.expected;
    // An empty DSN in the expectation stands for "no DSN": the descriptor adds an empty Host.
    if (expected.count("DSN") && expected["DSN"].empty()) {
      expected.erase("DSN");
      expected["Host"] = "";
    }
    EXPECT_EQ(contextParameters(RdbmsDBOFactory(c.configuration)), expected);
  }
}

// The fifteen operations, each a new object: this build has every kind, so an error or a null
// object (a stub brought back for one kind) fails the case.
TEST(DBOFactoryTest, EveryOperationGivesAnObject) {
  const RdbmsDBOFactory factory(Parameters{{"Host", "h"}});
  const DBOAbstractFactory& abstract = factory;
  struct Operation {
    const char* kind;
    std::function<bool()> make;  // true when the object is not null
  };
  const Operation operations[] = {
      {"PackageDBO", [&] { return abstract.newPackageDBO() != nullptr; }},
      {"PackageServiceDBO", [&] { return abstract.newPackageServiceDBO() != nullptr; }},
      {"PackageConfigurationDBO", [&] { return abstract.newPackageConfigurationDBO() != nullptr; }},
      {"ApplicationDBO", [&] { return abstract.newApplicationDBO() != nullptr; }},
      {"ResourceDBO", [&] { return abstract.newResourceDBO() != nullptr; }},
      {"ResourceRequirementDBO", [&] { return abstract.newResourceRequirementDBO() != nullptr; }},
      {"ResourceLinkDBO", [&] { return abstract.newResourceLinkDBO() != nullptr; }},
      {"ApplicationBackupDBO", [&] { return abstract.newApplicationBackupDBO() != nullptr; }},
      {"ResourceBackupDBO", [&] { return abstract.newResourceBackupDBO() != nullptr; }},
      {"ResourceRequirementBackupDBO",
       [&] { return abstract.newResourceRequirementBackupDBO() != nullptr; }},
      {"SequenceGenerator", [&] { return abstract.newSequenceGenerator() != nullptr; }},
      {"SettingsDuplicateFinder", [&] { return abstract.newSettingsDuplicateFinder() != nullptr; }},
      {"ResourceUsageReportDBO", [&] { return abstract.newResourceUsageReportDBO() != nullptr; }},
      {"ResourceUsageCounterDBO", [&] { return abstract.newResourceUsageCounterDBO() != nullptr; }},
      {"ResourceLogDBO", [&] { return abstract.newResourceLogDBO() != nullptr; }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.kind);
    // Nothing connects while an object is made; whatever it throws fails the case.
    bool made = false;
    EXPECT_NO_THROW(made = operation.make());
    EXPECT_TRUE(made);
  }
}

TEST(DBOFactoryTest, ObjectsShareTheFactorysContextAndOutliveTheFactory) {
  xibtest::ScratchRegistry registry("xibfac");
  std::shared_ptr<Xib::Registry::SequenceGenerator> first;
  std::shared_ptr<Xib::Registry::SequenceGenerator> second;
  const Xib::Controller::Registry::StorageDescriptor* shared = nullptr;
  {
    auto factory = std::make_unique<RdbmsDBOFactory>(registry.parameters());
    first = factory->newSequenceGenerator();
    second = factory->newSequenceGenerator();
    shared = &factory->getContext().getStorageDescriptor();
    const auto* a = dynamic_cast<SequenceGeneratorImp*>(first.get());
    const auto* b = dynamic_cast<SequenceGeneratorImp*>(second.get());
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // Copies of one context: one body.
    EXPECT_EQ(&a->getContext().getStorageDescriptor(), shared);
    EXPECT_EQ(&b->getContext().getStorageDescriptor(), shared);
    EXPECT_EQ(1, first->getSequence("n"));
  }
  // The factory is gone; its objects keep the context and still work on the same database.
  EXPECT_EQ(2, second->getSequence("n"));
  EXPECT_EQ(3, first->getSequence("n"));
  EXPECT_EQ(&dynamic_cast<SequenceGeneratorImp&>(*first).getContext().getStorageDescriptor(),
            shared);
  EXPECT_EQ(
      3, registry.queryInt("SELECT counter FROM xib_settings_sequenses WHERE sequence_id = 'n'"));
}

TEST(DBOFactoryTest, ARebuiltFactoryLeavesEarlierObjectsOnTheirDatabase) {
  xibtest::ScratchRegistry a("xibfac");
  xibtest::ScratchRegistry b("xibfac");
  RegistryConfiguration configuration = xibtest::configurationFor(a);
  const auto onA = configuration.getDBOFactory()->newSequenceGenerator();
  const auto pb = b.parameters();
  configuration.setDBConnectionInfo("", pb.at("DriverLibrary"), pb.at("Host"), pb.at("Port"),
                                    pb.at("Database"));
  const auto onB = configuration.getDBOFactory()->newSequenceGenerator();
  EXPECT_EQ(1, onA->getSequence("n"));
  EXPECT_EQ(2, onA->getSequence("n"));
  EXPECT_EQ(1, onB->getSequence("n"));
  EXPECT_EQ(2, a.queryInt("SELECT counter FROM xib_settings_sequenses"));
  EXPECT_EQ(1, b.queryInt("SELECT counter FROM xib_settings_sequenses"));
}

// A configuration file that asks for auto-commit and adds its own connection-string tail: the
// registry's connections still run transactions on the configured database.
TEST(DBOFactoryTest, AutoCommitAndConnStrFromAFileNeverReachTheConnection) {
  xibtest::ScratchRegistry registry("xibfac");
  xibtest::ScratchRegistry other("xibfac");
  const Parameters p = registry.parameters();
  const xibtest::TempFile file(
      "<XibRegistry><Database>"
      "<DriverLibrary>" +
      p.at("DriverLibrary") +
      "</DriverLibrary>"
      "<Host>" +
      p.at("Host") + "</Host><Port>" + p.at("Port") +
      "</Port>"
      "<Name>" +
      p.at("Database") +
      "</Name>"
      "<LoginName>" +
      p.at("UserName") +
      "</LoginName>"
      "<LoginPassword>" +
      p.at("Password") +
      "</LoginPassword>"
      "<AutoCommit>ON</AutoCommit>"
      "<ConnStr>DATABASE=" +
      other.name() +
      ";</ConnStr>"
      "</Database></XibRegistry>");
  const RegistryConfiguration configuration(file.path());
  const RdbmsContext& context =
      dynamic_cast<const RdbmsDBOFactory&>(*configuration.getDBOFactory()).getContext();

  // A failed save outside any transaction: its insert is rolled back, which it would not be
  // under auto-commit.
  xibtest::TestObjectDBO failing(context);
  failing.part.setTags({{"t", "v"}});
  Xib::Controller::RdbmsSession session = context.getSession();
  EXPECT_THROW(Xib::Registry::DBAccess::runGuarded(context, session, "TestObjectDBOImp", "save",
                                                   [&](Xib::Controller::RdbmsSession& s) {
                                                     failing.part.insert(s);
                                                     throw std::runtime_error("late failure");
                                                   }),
               std::runtime_error);
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object"));

  xibtest::TestObjectDBO stored(context);
  stored.save();
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object"));
  EXPECT_EQ(0, other.queryInt("SELECT COUNT(*) FROM xib_registry_object"));
  Xib::Controller::resetTransactionContext();
}

}  // namespace
