// One paged query over the registry's resources with their UIDs: the resource rows inner-joined
// with their registry objects, optionally of one resource type, with a count of the same rows.
// It runs nothing itself: the caller runs the count cursor, or builds its own statement over
// the page projection (whose columns the five column expressions name, each bound to its
// buffer). A value made on the stack on the caller's session; it catches and logs nothing.
#pragma once

#include "rdbms/ASCursor.h"
#include "rdbms/ASExpression.h"
#include "rdbms/ASProject.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/Transaction.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

class ResourceObjectQuery {
 public:
  struct Parameters {
    Controller::RdbmsSession session;
    // The first row of the page (0 when null).
    const std::uint32_t* offset = nullptr;
    // The greatest number of rows of the page (no bound when null).
    const std::uint32_t* limit = nullptr;
    // Not read by the query; its caller passes an empty list.
    const std::vector<std::string>* propertyNames = nullptr;
    // Only resources of this type, when not null.
    const std::string* resourceType = nullptr;
    // Not read by the query.
    const void* reserved = nullptr;
  };

  // Builds the projections; failures of the database library (a table or column the session
  // does not know) pass through.
  explicit ResourceObjectQuery(Parameters parameters);
  ResourceObjectQuery(const ResourceObjectQuery&) = delete;
  ResourceObjectQuery& operator=(const ResourceObjectQuery&) = delete;
  ~ResourceObjectQuery();

  // The page: the registry object's "id" and "uid", the resource's "app_id", "service_id" and
  // "resource_type", limited when an offset or a row limit was given.
  rdbms::ASProject& project() { return page; }

  ResourceTable resource;
  RegistryObjectTable registryObject;
  rdbms::ASProject page;
  // COUNT of the matching rows, never limited, into `count`.
  rdbms::ASCursor countCursor;
  rdbms::Buffer_t<long long, long long> count;
  // The page's columns seen from outside it, each bound to the buffer below.
  rdbms::ASExpression id;
  rdbms::ASExpression uid;
  rdbms::ASExpression appId;
  rdbms::ASExpression serviceId;
  rdbms::ASExpression resourceType;
  rdbms::Buffer_t<int, int> idValue;
  rdbms::DBVStr uidValue;
  rdbms::Buffer_t<int, int> appIdValue;
  rdbms::DBVStr serviceIdValue;
  rdbms::DBVStr resourceTypeValue;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
