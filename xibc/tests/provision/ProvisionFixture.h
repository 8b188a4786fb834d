// A provisioning run on real things: a scratch registry on the harness's server with the sample
// package "hello" imported, and the test hosting (shell environments in a temporary directory,
// databases with accounts of their own on the same server). Clean-up drops only the databases
// and accounts the hosting made for this test.
#pragma once

#include "ProvisionKey.h"
#include "ScratchRegistry.h"
#include "korvel/hosting/TestHosting.h"
#include "korvel/testing/TestDb.h"
#include "registry/RegistryTestUtil.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Provision/Application.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace xibtest {

inline std::string messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Xib::Util::Exception& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "no exception";
}

// Rows of every registry table of `registry` but the named counters, which only ever grow.
inline std::map<std::string, std::int64_t> registryRowCounts(ScratchRegistry& registry) {
  std::map<std::string, std::int64_t> counts;
  for (const auto& row : registry.queryRows(
           "SELECT table_name FROM information_schema.tables WHERE table_schema = '" +
           registry.name() + "' AND table_type = 'BASE TABLE' AND table_name LIKE 'xib\\_%'")) {
    if (row[0] == "xib_settings_sequenses") continue;
    counts[row[0]] = registry.queryInt("SELECT COUNT(*) FROM `" + row[0] + "`");
  }
  return counts;
}

// Every row of every registry table of `registry` but the named counters, as text: what a call
// that changes nothing leaves as it was.
inline std::map<std::string, std::multiset<std::string>> registryRows(ScratchRegistry& registry) {
  std::map<std::string, std::multiset<std::string>> rows;
  for (const auto& table : registryRowCounts(registry)) {
    std::multiset<std::string>& texts = rows[table.first];
    for (const auto& row : registry.queryRows("SELECT * FROM `" + table.first + "`")) {
      std::string text;
      for (const std::string& value : row) text += value + "|";
      texts.insert(text);
    }
  }
  return rows;
}

class ProvisionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    installProvisionTestKey();
    char pattern[] = "/tmp/xib-provision-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    work = pattern;
    std::filesystem::create_directories(work + "/repository");
    configuration.setPackageRepositoryPath(work + "/repository");
    facade = Xib::Controller::Registry(configuration);
    context.reset(new korvel::hosting::TestContext(facade));
    environments = makeEnvironmentBroker(work + "/hosting");
    const korvel::testing::TestDb& db = korvel::testing::TestDb::get();
    korvel::hosting::DatabaseServer server;
    server.host = db.host();
    server.port = std::to_string(db.port());
    server.adminConnection = db.connectionString("");
    server.stateConnection = registry.connectionString();
    server.stateDatabase = registry.name();
    databases = boost::make_shared<korvel::hosting::DatabaseBroker>(server);
    context->factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, environments);
    context->factory().add(Xib::Hosting::DATABASE_RESOURCE_TYPE, databases);
    package = facade.importPackage(XIB_HELLO_PACKAGE_1_0);
    packageConfiguration = facade.newPackageConfiguration(package);
    packageConfiguration.save();
  }

  void TearDown() override {
    Xib::Controller::resetTransactionContext();
    Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
    if (databases) databases->dropAll();
    std::filesystem::remove_all(work);
  }

  // A package of this descriptor alone, packed under the test's directory and imported.
  Xib::Registry::Package importDescriptor(const std::string& name, const std::string& descriptor) {
    const std::string dir = work + "/" + name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/APP-META.xml") << descriptor;
    const std::string zip = dir + ".zip";
    const std::string pack =
        "cd '" + dir + "' && '" + XIB_CMAKE + "' -E tar cf '" + zip + "' --format=zip APP-META.xml";
    EXPECT_EQ(0, std::system(pack.c_str()));
    return facade.importPackage(zip);
  }

  static constexpr const char* kAdminPassword = "adm1n-Secret-42";

  // A new application of `from` with the sample's two settings given: the administrator's
  // password and the title.
  Xib::Provision::Application applicationTitled(const Xib::Registry::Package& from,
                                                const Xib::Registry::PackageConfiguration& with,
                                                const std::string& title) {
    Xib::Provision::Application application(from, with, *context);
    const auto initial = application.settings();
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> given;
    Xib::Controller::Setting password = initial["admin_password"].clone();
    password.setValue(kAdminPassword);
    given.insert("admin_password", password);
    Xib::Controller::Setting name = initial["title"].clone();
    name.setValue(title);
    given.insert("title", name);
    application.setSettings(given, true);
    return application;
  }

  virtual korvel::hosting::ShellLimits limits() const { return korvel::hosting::ShellLimits(); }
  virtual boost::shared_ptr<korvel::hosting::EnvironmentBroker> makeEnvironmentBroker(
      const std::string& root) {
    return boost::make_shared<korvel::hosting::EnvironmentBroker>(root, limits());
  }

  ScratchRegistry registry{"xibprov"};
  Xib::Controller::RegistryConfiguration configuration = configurationFor(registry);
  std::string work;
  Xib::Controller::Registry facade;
  std::unique_ptr<korvel::hosting::TestContext> context;
  boost::shared_ptr<korvel::hosting::EnvironmentBroker> environments;
  boost::shared_ptr<korvel::hosting::DatabaseBroker> databases;
  Xib::Registry::Package package{configuration};
  Xib::Registry::PackageConfiguration packageConfiguration{configuration};
};

}  // namespace xibtest
