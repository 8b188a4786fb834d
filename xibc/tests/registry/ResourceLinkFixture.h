// Resources for the link and requirement tests, written with plain SQL on the scratch
// registry: a registry object of type "xib.resource" and its resource row.
#pragma once

#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "registry/dba_sqlweave/ResourceReferenceLinks.h"
#include "xib/Controller/GUID.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xibtest {

using Rows = std::vector<std::vector<std::string>>;

class ResourceLinkFixture : public ::testing::Test {
 protected:
  void TearDown() override { Xib::Controller::resetTransactionContext(); }

  static std::map<std::string, std::string> parametersOf(const ScratchRegistry& registry) {
    auto parameters = registry.parameters();
    parameters["DriverLibrary"] = XIB_MYSQLBRIDGE_DRIVER;
    return parameters;
  }

  struct Resource {
    std::int32_t id = 0;
    std::string uid;
    std::string type;
    Xib::Registry::DBAccess::ResourceInfo info() const { return {id, uid, type}; }
  };

  // A stored resource of `type`, a child of `parentId` when that is not 0 (the parent link
  // is not written here).
  Resource addResource(const std::string& type, std::int32_t parentId = 0) {
    Resource resource;
    resource.uid = createGUID();
    resource.type = type;
    registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + resource.uid +
                     "', 'xib.resource')");
    registry.execute(
        "INSERT INTO xib_resource (registry_object_id, parent_resource_id, resource_type) "
        "SELECT id, " +
        (parentId ? std::to_string(parentId) : std::string("NULL")) + ", '" + type +
        "' FROM xib_registry_object WHERE uid = '" + resource.uid + "'");
    resource.id = static_cast<std::int32_t>(
        registry.queryInt("SELECT r.id FROM xib_resource r JOIN xib_registry_object o ON o.id = "
                          "r.registry_object_id WHERE o.uid = '" +
                          resource.uid + "'"));
    return resource;
  }

  // A link row written with plain SQL; its id.
  std::int32_t addLink(const Resource& base, const Resource& dependent, const std::string& relation,
                       const std::string& requirement, const std::string& branchSql = "NULL",
                       const std::string& scopeSql = "NULL") {
    registry.execute(
        "INSERT INTO xib_resource_adjacency_list (base_resource_id, dependent_resource_id, "
        "relation, uniqueness_scope, branch, requirement_id) VALUES (" +
        std::to_string(base.id) + ", " + std::to_string(dependent.id) + ", '" + relation + "', " +
        scopeSql + ", " + branchSql + ", '" + requirement + "')");
    return static_cast<std::int32_t>(
        registry.queryInt("SELECT MAX(id) FROM xib_resource_adjacency_list"));
  }

  // The links held by `dependent`: base uid, relation, requirement id, branch, scope; by id.
  Rows linksOf(const Resource& dependent) {
    return registry.queryRows(
        "SELECT o.uid, l.relation, l.requirement_id, l.branch, l.uniqueness_scope "
        "FROM xib_resource_adjacency_list l JOIN xib_resource b ON b.id = l.base_resource_id "
        "JOIN xib_registry_object o ON o.id = b.registry_object_id WHERE "
        "l.dependent_resource_id = " +
        std::to_string(dependent.id) + " ORDER BY l.id");
  }
  std::vector<std::string> linkIdsOf(const Resource& dependent) {
    std::vector<std::string> ids;
    for (const auto& row : registry.queryRows(
             "SELECT id FROM xib_resource_adjacency_list WHERE dependent_resource_id = " +
             std::to_string(dependent.id) + " ORDER BY id")) {
      ids.push_back(row.at(0));
    }
    return ids;
  }

  ScratchRegistry registry;
  Xib::Registry::DBAccess::RdbmsDBOFactory factory{parametersOf(registry)};
  Xib::Registry::DBAccess::RdbmsContext context = factory.getContext();
  const Xib::Controller::Registry::StorageDescriptor& descriptor = context.getStorageDescriptor();
};

}  // namespace xibtest
