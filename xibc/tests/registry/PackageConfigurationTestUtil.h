// Packages for the package configuration tests, written with plain SQL: a series, the
// package's registry object and row, and its services.
#pragma once

#include "ScratchRegistry.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xibtest {

// Writes the rows a package configuration test starts from straight into the scratch database and
// reads the generated ids back. A series has to exist before its packages, since insertPackage
// stores the id that insertSeries returns. insertPackage then goes from registry object to package
// to services, using the ids made on the way, and returns the result in a TestPackage. Arguments
// go into the SQL text as they are, so they must contain no quotes.
struct TestPackage {
  std::string uid;
  std::int32_t series = 0;
  std::int32_t id = 0;
};

inline std::int32_t insertSeries(ScratchRegistry& registry, const std::string& packageID,
                                 const std::string& name) {
  registry.execute(
      "INSERT INTO xib_package_series (xib_package_id, xib10_name, commercial_name) "
      "VALUES ('" +
      packageID + "', '" + name + "', '" + name + "')");
  // The row is found again by its package id, so a test should use a package id for one series
  // only.
  return static_cast<std::int32_t>(registry.queryInt(
      "SELECT id FROM xib_package_series WHERE xib_package_id = '" + packageID + "'"));
}

// A package of `series` with the given version, release, descriptor path and services
// (service id, resource type).
inline TestPackage insertPackage(
    ScratchRegistry& registry, const std::string& uid, std::int32_t series,
    const std::string& version, const std::string& release, const std::string& metafile,
    const std::vector<std::pair<std::string, std::string>>& services = {}) {
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + uid +
                   "', 'xib.package')");
  const std::string object = std::to_string(
      registry.queryInt("SELECT id FROM xib_registry_object WHERE uid = '" + uid + "'"));
  registry.execute(
      "INSERT INTO xib_package (registry_object_id, series_id, name, version, `release`, "
      "metafile_uri, is_addon) VALUES (" +
      object + ", " + std::to_string(series) + ", 'pkg', '" + version + "', '" + release + "', '" +
      metafile + "', 'n')");
  TestPackage package;
  package.uid = uid;
  package.series = series;
  package.id = static_cast<std::int32_t>(
      registry.queryInt("SELECT id FROM xib_package WHERE registry_object_id = " + object));
  // The service rows refer to package.id, so they come last; an empty list writes none.
  for (const auto& service : services) {
    registry.execute(
        "INSERT INTO xib_package_service (package_id, service_id, resource_type) "
        "VALUES (" +
        std::to_string(package.id) + ", '" + service.first + "', '" + service.second + "')");
  }
  return package;
}

}  // namespace xibtest
