// The resource query: one SELECT that finds the resources matching a ResourceDBOFilter and
// reads, in the same statement, everything that loading a resource by its UID reads of its rows
// (its registry-object row, its resource row, its application's UID and package metafile, its
// parent's UID). Each matching resource is one row, in the order the database returns them.
#pragma once

#include "xib/Controller/Transaction.h"
#include "xib/Registry/ResourceDBOFilter.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

// One resource as its rows hold it; NULL columns read as 0 or the empty text.
struct ResourceRow {
  // "xib_registry_object"
  std::int32_t registryObjectId = 0;
  std::string uid;
  std::string type;
  bool enabled = false;  // only for exactly "y"
  // "xib_resource"
  std::int32_t id = 0;
  std::string resourceType;
  std::string serviceId;
  std::int32_t parentId = 0;
  // of the related rows
  std::string parentUID;
  std::string applicationUID;
  std::string packageMetafileURI;
};

// Every resource that matches `filter`, read on `session`:
//   - text criteria compare for byte equality; every set criterion must hold;
//   - without an application UID criterion only resources of an application are found;
//   - a parent UID criterion of the empty text finds the resources without a parent;
//   - a tag (setting) entry needs a tag (a value of the property) of that name with that value;
//   - enabled compares the flag with "y" or "n";
//   - the requirement UID finds the resources that reference the resource of that UID, the
//     dependent resource UID the resources referenced by it; parent links ("p") never count.
// Database errors propagate unchanged.
std::vector<ResourceRow> selectResources(Controller::RdbmsSession& session,
                                         const ResourceDBOFilter& filter);
// The same, handing each row to `take` as it is read (the row is reused for the next one);
// nothing else is stored. `take` runs while the SELECT's result is open: it runs nothing on
// `session`.
void selectResources(Controller::RdbmsSession& session, const ResourceDBOFilter& filter,
                     const std::function<void(const ResourceRow&)>& take);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
