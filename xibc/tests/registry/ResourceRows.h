// Resource rows written with plain SQL through a scratch registry's own connection: the
// prerequisites of the resource queries and browsers, independent of the code under test.
// Values are the test's own constants (quotes are doubled all the same).
#pragma once

#include "ScratchRegistry.h"

#include <cstdint>
#include <string>

namespace xibtest {

class ResourceRows {
 public:
  explicit ResourceRows(ScratchRegistry& registry) : registry_(registry) {}

  static std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
      quoted += c;
      if (c == '\'' || c == '\\') quoted += c;
    }
    return quoted + "'";
  }

  // A registry object; returns its id.
  std::int64_t object(const std::string& uid, const std::string& type, bool enabled = true) {
    registry_.execute("INSERT INTO xib_registry_object (uid, type, enabled) VALUES (" + quote(uid) +
                      ", " + quote(type) + ", " + (enabled ? "'y'" : "'n'") + ")");
    return lastId();
  }

  // A package with its series and metafile; returns the package id.
  std::int64_t package(const std::string& uid, const std::string& metafile) {
    const std::int64_t objectId = object(uid, "xib.package");
    registry_.execute("INSERT INTO xib_package_series (xib_package_id) VALUES (" + quote(uid) +
                      ")");
    const std::int64_t series = lastId();
    registry_.execute(
        "INSERT INTO xib_package (registry_object_id, series_id, metafile_uri) VALUES (" +
        std::to_string(objectId) + ", " + std::to_string(series) + ", " + quote(metafile) + ")");
    return lastId();
  }

  // An application of `packageId` (0: none); returns the application id.
  std::int64_t application(const std::string& uid, std::int64_t packageId) {
    const std::int64_t objectId = object(uid, "xib.application");
    registry_.execute("INSERT INTO xib_application (registry_object_id, package_id) VALUES (" +
                      std::to_string(objectId) + ", " + idOrNull(packageId) + ")");
    return lastId();
  }

  struct Resource {
    std::int64_t id;
    std::int64_t objectId;
  };
  // A resource of application `appId` under `parentId` (0: none for either); with a parent
  // link to it, as saving a child writes one.
  Resource resource(const std::string& uid, std::int64_t appId, std::int64_t parentId,
                    const std::string& serviceId, const std::string& resourceType,
                    bool enabled = true) {
    const std::int64_t objectId = object(uid, "xib.resource", enabled);
    registry_.execute(
        "INSERT INTO xib_resource (registry_object_id, parent_resource_id, app_id, service_id,"
        " resource_type) VALUES (" +
        std::to_string(objectId) + ", " + idOrNull(parentId) + ", " + idOrNull(appId) + ", " +
        quote(serviceId) + ", " + quote(resourceType) + ")");
    const std::int64_t id = lastId();
    if (parentId != 0) link(id, parentId, "p", "");
    return Resource{id, objectId};
  }

  // A link from the dependent resource to its base resource.
  void link(std::int64_t dependentId, std::int64_t baseId, const std::string& relation,
            const std::string& requirementId, const char* branch = nullptr) {
    registry_.execute(
        "INSERT INTO xib_resource_adjacency_list (base_resource_id, dependent_resource_id,"
        " relation, requirement_id, branch) VALUES (" +
        std::to_string(baseId) + ", " + std::to_string(dependentId) + ", " + quote(relation) +
        ", " + quote(requirementId) + ", " + (branch ? quote(branch) : std::string("NULL")) + ")");
  }

  void tag(std::int64_t objectId, const std::string& name, const std::string& value) {
    registry_.execute(
        "INSERT INTO xib_registry_object_tag (registry_object_id, name, value)"
        " VALUES (" +
        std::to_string(objectId) + ", " + quote(name) + ", " + quote(value) + ")");
  }

  void setting(std::int64_t objectId, const std::string& name, const std::string& value,
               int order = 0) {
    registry_.execute(
        "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, order_num)"
        " VALUES (" +
        std::to_string(objectId) + ", " + quote(name) + ", " + quote(value) + ", " +
        std::to_string(order) + ")");
  }

  // `count` resources of a new application `appUid` (service "web", type "env"), with
  // GUID-formed UIDs ending in their number, written with set-based SQL.
  void manyResources(const std::string& appUid, int count) {
    const std::int64_t app = application(appUid, 0);
    registry_.execute("SET SESSION max_recursive_iterations = " + std::to_string(count + 1));
    registry_.execute(
        "INSERT INTO xib_registry_object (uid, type) WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL"
        " SELECT i + 1 FROM n WHERE i < " +
        std::to_string(count) +
        ") SELECT CONCAT('00000000-0000-4000-8000-', LPAD(i, 12, '0')), 'xib.resource' FROM n");
    registry_.execute(
        "INSERT INTO xib_resource (registry_object_id, app_id, service_id, resource_type)"
        " SELECT o.id, " +
        std::to_string(app) +
        ", 'web', 'env' FROM xib_registry_object o LEFT JOIN xib_resource r"
        " ON r.registry_object_id = o.id WHERE o.type = 'xib.resource' AND r.id IS NULL");
  }

 private:
  static std::string idOrNull(std::int64_t id) { return id == 0 ? "NULL" : std::to_string(id); }
  std::int64_t lastId() { return registry_.queryInt("SELECT LAST_INSERT_ID()"); }

  ScratchRegistry& registry_;
};

}  // namespace xibtest
