/*
 * Reads services from "xib_package_service" and joins each to its package and, through the
 * package, to the registry object that holds the package's UID. A single load by id fills one
 * object, while a query first collects the ids that match a filter and then has objects of the
 * same class loaded from those ids. Both get their session from the stored context and write
 * nothing to the database.
 */
#include "registry/dba_sqlweave/PackageServiceDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/Join.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"

#include <vector>

namespace Xib {
namespace Registry {

PackageServiceDBO::~PackageServiceDBO() = default;

namespace DBAccess {

namespace {

const char kServiceTable[] = "xib_package_service";

// Wraps an integer in a typed buffer, so that it enters a condition as a value and not as SQL
// text.
rdbms::ASExpression intValue(std::int32_t value) {
  return rdbms::ASExpression(rdbms::Buffer_t<int, int>(value));
}

}  // namespace

std::shared_ptr<PackageServiceDBO> makePackageServiceDBO(const RdbmsContext& context) {
  return std::make_shared<PackageServiceDBOImp>(context);
}

PackageServiceDBOImp::PackageServiceDBOImp(const RdbmsContext& context) : context_(context) {}

PackageServiceDBOImp::~PackageServiceDBOImp() = default;

// Both joins are inner joins: a service whose package or registry object row is missing counts as
// not found.
bool PackageServiceDBOImp::load(std::int32_t id) {
  checkNotRemoved();
  Controller::RdbmsSession session = context_.getSession();
  rdbms::ASDomain service = session.domain(kServiceTable);
  PackageTable package(session);
  RegistryObjectTable object(session);
  rdbms::Buffer_t<int, int> rowId;
  rdbms::DBVStr serviceID(64u), resourceType(256u), serviceClass(64u);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(service["id"]).bind(rowId)
                   << rdbms::ASExpression(service["service_id"]).bind(serviceID)
                   << rdbms::ASExpression(service["resource_type"]).bind(resourceType)
                   << rdbms::ASExpression(service["service_class"]).bind(serviceClass)
                   << object.columns.uid;
  cursor.Project().from(service.innerJoin(package.table)
                            .on(package.columns.id == service["package_id"])
                            .innerJoin(object.table)
                            .on(object.columns.id == package.columns.registry_object_id));
  // The members are assigned only after this check, so an id without a row returns false and
  // leaves the earlier values in place.
  if (!fetchFirst(cursor, service["id"] == intValue(id))) return false;
  id_ = rowId.value();
  serviceID_ = textOf(serviceID);
  resourceType_ = textOf(resourceType);
  serviceClass_ = textOf(serviceClass);
  packageUID_ = textOf(object.values.uid);
  persistent = true;
  return true;
}

void PackageServiceDBOImp::query(List& result, const PackageServiceDBOFilter& filter) {
  Controller::RdbmsSession session = context_.getSession();
  rdbms::ASDomain service = session.domain(kServiceTable);
  PackageTable package(session);
  rdbms::Join join =
      service.innerJoin(package.table).on(service["package_id"] == package.columns.id);
  // Starts empty and grows by one AND term for each filter field that is set. With series 7 and a
  // service ID set, both must match; with no field set it stays empty, no WHERE is added, and the
  // ids of all services joined to a package are selected.
  rdbms::ASExpression condition;
  const auto add = [&condition](const rdbms::ASExpression& more) {
    condition = andAlso(condition, more);
  };
  if (filter.hasSeries()) add(package.columns.series_id == intValue(filter.getSeries()));
  if (filter.hasServiceID()) {
    add(attributeEquals(service["service_id"], filter.getServiceID()));
  }
  // The registry object table is needed only for the UID, so it is joined only when the filter
  // asks for one.
  if (filter.hasPackageUID()) {
    RegistryObjectTable object(session);
    join = join.innerJoin(object.table).on(object.columns.id == package.columns.registry_object_id);
    add(attributeEquals(object.columns.uid, filter.getPackageUID()));
  }
  rdbms::Buffer_t<int, int> rowId;
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(service["id"]).bind(rowId);
  cursor.Project().from(join);
  if (!condition.isEmpty()) cursor.Project().where(condition);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  // Every id is fetched before the rows are loaded on the same session.
  const std::vector<std::int32_t> ids =
      DBOPattern::fetchKeys(cursor, [&rowId]() -> std::int32_t { return rowId.value(); });
  DBOPattern::loadEach<PackageServiceDBOImp>(context_, ids, result);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
