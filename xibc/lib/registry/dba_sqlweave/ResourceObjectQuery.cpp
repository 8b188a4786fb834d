/*
 * Builds two statements over one join of resources and registry objects: a row count and a page of
 * columns. Both get the same join and type filter, but only the page is limited, so the count
 * gives the total behind any page. The constructor finishes the projection before it looks up its
 * columns and binds them to the member buffers.
 */
#include "registry/dba_sqlweave/ResourceObjectQuery.h"

#include "rdbms/Join.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

// As wide as the row classes' buffers of the same columns.
constexpr unsigned kUidWidth = 36;
constexpr unsigned kServiceIdWidth = 64;
constexpr unsigned kResourceTypeWidth = 256;
// No bound on the rows of a page.
constexpr std::uint32_t kAllRows = 4294967295u;

}  // namespace

ResourceObjectQuery::ResourceObjectQuery(Parameters parameters)
    : resource(parameters.session),
      registryObject(parameters.session),
      countCursor(parameters.session.cursor()),
      uidValue(kUidWidth),
      serviceIdValue(kServiceIdWidth),
      resourceTypeValue(kResourceTypeWidth) {
  countCursor.Project() << registryObject.columns.id.Count().bind(count);
  page << registryObject.columns.id << registryObject.columns.uid << resource.columns.app_id
       << resource.columns.service_id << resource.columns.resource_type;

  const rdbms::Join join =
      resource.table.innerJoin(registryObject.table)
          .on(resource.columns.registry_object_id == registryObject.columns.id);
  countCursor.Project().from(join);
  page.from(join);
  // The condition goes to both statements; set on one alone, the count would stop describing the
  // rows being paged.
  if (parameters.resourceType != nullptr) {
    const rdbms::ASExpression condition =
        resource.columns.resource_type ==
        rdbms::ASExpression(rdbms::DBVStr(*parameters.resourceType));
    countCursor.Project().where(condition);
    page.where(condition);
  }
  if (parameters.offset != nullptr || parameters.limit != nullptr) {
    page.limit(parameters.offset != nullptr ? *parameters.offset : 0,
               parameters.limit != nullptr ? *parameters.limit : kAllRows);
  }

  id = page["id"];
  id.bind(idValue);
  uid = page["uid"];
  uid.bind(uidValue);
  appId = page["app_id"];
  appId.bind(appIdValue);
  serviceId = page["service_id"];
  serviceId.bind(serviceIdValue);
  resourceType = page["resource_type"];
  resourceType.bind(resourceTypeValue);
}

ResourceObjectQuery::~ResourceObjectQuery() = default;

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
