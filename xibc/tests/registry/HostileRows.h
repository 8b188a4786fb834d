// The small world of the hostile-input tests: a scratch registry with one package (its
// descriptor in a file of the test's own), applications of it written with plain SQL, resources
// saved through the public handle, and a byte-exact snapshot of every row the registry objects
// keep, to show that a refused change left everything as it was.
#pragma once

#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/testing/Descriptors.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/Resource.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace xibtest {

// Writes an application of a package whose descriptor is at `metafile`; returns its UID.
inline std::string insertApplication(ScratchRegistry& registry, const std::string& metafile) {
  // Rows go in parents first, since later ones need the ids of earlier ones: series, package
  // object, package, its service and configuration, application object, application. The metafile
  // path becomes part of the SQL text as it stands, so it must not contain a quote.
  const std::string packageUID = createGUID();
  const std::string applicationUID = createGUID();
  registry.execute("INSERT INTO xib_package_series (xib_package_id) VALUES ('" + packageUID + "')");
  // The highest id is the row just inserted only while nobody else adds a series, so call this
  // before other processes work on the registry.
  const std::string series =
      std::to_string(registry.queryInt("SELECT MAX(id) FROM xib_package_series"));
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + packageUID +
                   "', 'xib.package')");
  // INSERT ... SELECT fetches the object's id by its UID. If no object had that UID, the statement
  // would insert nothing and report no error. RELEASE is a reserved word in MySQL, hence the
  // backticks.
  registry.execute(
      "INSERT INTO xib_package (registry_object_id, series_id, name, version, `release`, "
      "metafile_uri) SELECT id, " +
      series + ", 'Board', '1.0', '1', '" + metafile + "' FROM xib_registry_object WHERE uid = '" +
      packageUID + "'");
  // A package row has an id of its own besides that of its registry object; the service and
  // application rows below refer to this one.
  const std::string package = std::to_string(registry.queryInt(
      "SELECT p.id FROM xib_package p JOIN xib_registry_object o ON o.id = p.registry_object_id "
      "WHERE o.uid = '" +
      packageUID + "'"));
  // The service 'web' is the one saveResource() puts its resources on.
  registry.execute(
      "INSERT INTO xib_package_service (package_id, service_id, resource_type) "
      "VALUES (" +
      package + ", 'web', 'environment')");
  registry.execute("INSERT INTO xib_package_configuration (uid, series_id, is_primary) VALUES ('" +
                   createGUID() + "', " + series + ", 'y')");
  const std::string configurationId =
      std::to_string(registry.queryInt("SELECT MAX(id) FROM xib_package_configuration"));
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + applicationUID +
                   "', 'xib.application')");
  registry.execute(
      "INSERT INTO xib_application (registry_object_id, package_id, package_config_id, name) "
      "SELECT id, " +
      package + ", " + configurationId + ", 'board' FROM xib_registry_object WHERE uid = '" +
      applicationUID + "'");
  return applicationUID;
}

// Every row of the tables a registry object writes, each column in hex, in a fixed order.
inline std::vector<std::vector<std::string>> registrySnapshot(ScratchRegistry& registry) {
  std::vector<std::vector<std::string>> rows;
  // The literal in the first column names the table, so rows of different tables cannot be
  // mistaken for each other in the one list. HEX shows bytes that a collation would treat as
  // equal, such as upper and lower case, and sorting by it keeps the order independent of the
  // collation.
  const char* const queries[] = {
      "SELECT 'object', id, HEX(uid), HEX(type), enabled FROM xib_registry_object ORDER BY id",
      "SELECT 'tag', registry_object_id, HEX(name), HEX(value) FROM xib_registry_object_tag "
      "ORDER BY registry_object_id, HEX(name), HEX(value)",
      "SELECT 'setting', registry_object_id, HEX(name), HEX(value), order_num, HEX(uuid) FROM "
      "xib_registry_object_setting ORDER BY registry_object_id, HEX(name), order_num",
      "SELECT 'resource', id, registry_object_id, parent_resource_id, app_id, HEX(service_id), "
      "HEX(resource_type) FROM xib_resource ORDER BY id",
      "SELECT 'link', id, base_resource_id, dependent_resource_id, relation FROM "
      "xib_resource_adjacency_list ORDER BY id",
      "SELECT 'application', id, registry_object_id, package_id, package_config_id FROM "
      "xib_application ORDER BY id",
  };
  for (const char* query : queries) {
    for (auto& row : registry.queryRows(query)) rows.push_back(std::move(row));
  }
  return rows;
}

class HostileRegistryFixture : public ::testing::Test {
 protected:
  HostileRegistryFixture() {
    configuration = configurationFor(registry);
    // The process id and the registry's name keep test programs that run at the same time from
    // sharing a descriptor file.
    metafile = ::testing::TempDir() + "xib_hostile_" + std::to_string(getpid()) + "_" +
               registry.name() + ".xml";
    // The temporary stream is closed at the end of this statement, so the descriptor is complete
    // on disk before a test uses it.
    std::ofstream(metafile, std::ios::binary) << korvel::testing::descriptors::board();
  }
  ~HostileRegistryFixture() override { std::remove(metafile.c_str()); }
  // The transaction context and the current key live outside the fixture and would otherwise carry
  // over into the next test of this process. TearDown runs before the members are destroyed, so
  // the scratch registry still exists here.
  void TearDown() override {
    Xib::Controller::resetTransactionContext();
    Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
  }

  // Each call writes a new series and package too; the applications of one test share only the
  // descriptor file.
  std::string makeApplication() { return insertApplication(registry, metafile); }

  std::string saveResource(const std::string& application,
                           const Xib::Registry::Resource::Tags& tags,
                           const std::vector<Xib::Registry::Property>& properties = {}) {
    // A new handle for each call, so no tags or properties carry over from a resource saved
    // earlier.
    Xib::Registry::Resource resource(configuration);
    resource.setApplicationUID(application);
    resource.setServiceID("web");
    resource.setTags(tags);
    Xib::Registry::PropertySet set;
    for (const auto& p : properties) set.insert(p);
    resource.setProperties(set);
    return resource.save();
  }

  long long objectId(const std::string& uid) {
    return registry.queryInt("SELECT id FROM xib_registry_object WHERE uid = '" + uid + "'");
  }

  std::vector<std::vector<std::string>> snapshot() { return registrySnapshot(registry); }

  // Declared first, so it is destroyed last, after the configuration that was made from it.
  ScratchRegistry registry;
  Xib::Controller::RegistryConfiguration configuration;
  std::string metafile;
};

}  // namespace xibtest
