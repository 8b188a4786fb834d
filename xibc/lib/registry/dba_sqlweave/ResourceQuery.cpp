#include "registry/dba_sqlweave/ResourceQuery.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBStr.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Join.h"
#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/ResourceDBOImp.h"
#include "utils/ObjectArena.h"

#include <cstring>
#include <deque>
#include <iterator>
#include <memory>

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

using Int = rdbms::Buffer_t<int, int>;

const char kResource[] = "xib_resource";
const char kObject[] = "xib_registry_object";
const char kApplication[] = "xib_application";
const char kPackage[] = "xib_package";
const char kTag[] = "xib_registry_object_tag";
const char kSetting[] = "xib_registry_object_setting";
const char kLink[] = "xib_resource_adjacency_list";
// The relation of a parent link.
const char kParentRelation[] = "p";

// column <> text, the text bound as a wide string.
rdbms::ASExpression attributeNotEquals(const rdbms::ASAttribute& column, const char* text) {
  return !attributeEquals(column, text);
}

// The SELECT under construction: the join built so far and the AND of its conditions.
class Query {
 public:
  explicit Query(Controller::RdbmsSession& session)
      : session_(session),
        resource_(session.domain(kResource)),
        object_(session.domain(kObject)),
        join_(resource_.innerJoin(object_).on(object_["id"] == resource_["registry_object_id"])) {}

  Controller::RdbmsSession& session() { return session_; }
  const rdbms::ASDomain& resource() const { return resource_; }
  const rdbms::ASDomain& object() const { return object_; }
  rdbms::Join& join() { return join_; }
  // Whether a join may meet one resource on several rows.
  bool multiplies() const { return multiplies_; }
  void markMultiplying() { multiplies_ = true; }
  const rdbms::ASExpression& condition() const { return condition_; }

  rdbms::ASDomain table(const char* name) { return session_.domain(name); }
  void innerJoin(const rdbms::ASDomain& table, const rdbms::ASExpression& on) {
    join_ = join_.innerJoin(table).on(on);
  }
  void leftJoin(const rdbms::ASDomain& table, const rdbms::ASExpression& on) {
    join_ = join_.leftJoin(table).on(on);
  }
  void require(const rdbms::ASExpression& condition) {
    condition_ = andAlso(condition_, condition);
  }

  // A resource row with its registry-object row, joined by `link` to the query (the resource
  // column to compare is given by the caller); returns the registry-object instance.
  rdbms::ASDomain joinResourceObject(const rdbms::ASDomain& resource) {
    rdbms::ASDomain object = table(kObject);
    innerJoin(object, object["id"] == resource["registry_object_id"]);
    return object;
  }

 private:
  Controller::RdbmsSession& session_;
  rdbms::ASDomain resource_;
  rdbms::ASDomain object_;
  rdbms::Join join_;
  rdbms::ASExpression condition_;
  bool multiplies_ = false;
};

// Links of `link` that are not parent links, whose `near` column is the resource's id and
// whose `far` column's resource has the UID `uid`.
void requireLink(Query& query, const char* nearColumn, const char* farColumn,
                 const std::string& uid) {
  query.markMultiplying();
  rdbms::ASDomain link = query.table(kLink);
  query.innerJoin(link, link[nearColumn] == query.resource()["id"]);
  rdbms::ASDomain other = query.table(kResource);
  query.innerJoin(other, other["id"] == link[farColumn]);
  rdbms::ASDomain otherObject = query.joinResourceObject(other);
  query.require(attributeNotEquals(link["relation"], kParentRelation));
  query.require(attributeEquals(otherObject["uid"], uid));
}

// One joined row of `table` per (name, value) entry, owned by the resource's registry object.
void requireValues(Query& query, const char* table, const ResourceDBOFilter::Values& values) {
  for (const auto& entry : values) {
    query.markMultiplying();
    rdbms::ASDomain rows = query.table(table);
    query.innerJoin(rows, rows["registry_object_id"] == query.object()["id"]);
    query.require(attributeEquals(rows["name"], entry.first));
    query.require(attributeEquals(rows["value"], entry.second));
  }
}

}  // namespace

std::vector<ResourceRow> selectResources(Controller::RdbmsSession& session,
                                         const ResourceDBOFilter& filter) {
  std::vector<ResourceRow> rows;
  selectResources(session, filter, [&rows](const ResourceRow& row) { rows.push_back(row); });
  return rows;
}

namespace {

// What a load reads besides the resource's two rows: the application's UID and package
// metafile, the parent's UID.
struct LoadJoins {
  rdbms::ASDomain applicationObject;
  rdbms::ASDomain package;
  rdbms::ASDomain parentObject;
};

// Left joins of what a load reads, so resources without them stay.
LoadJoins joinWhatALoadReads(Query& query) {
  const rdbms::ASDomain& resource = query.resource();
  rdbms::ASDomain application = query.table(kApplication);
  query.leftJoin(application, application["id"] == resource["app_id"]);
  rdbms::ASDomain applicationObject = query.table(kObject);
  query.leftJoin(applicationObject, applicationObject["id"] == application["registry_object_id"]);
  rdbms::ASDomain package = query.table(kPackage);
  query.leftJoin(package, package["id"] == application["package_id"]);
  rdbms::ASDomain parent = query.table(kResource);
  query.leftJoin(parent, parent["id"] == resource["parent_resource_id"]);
  rdbms::ASDomain parentObject = query.table(kObject);
  query.leftJoin(parentObject, parentObject["id"] == parent["registry_object_id"]);
  return LoadJoins{applicationObject, package, parentObject};
}

// The filter's criteria as the query's conditions and joins.
void requireFilter(Query& query, const ResourceDBOFilter& filter, const LoadJoins& joins) {
  const rdbms::ASDomain& resource = query.resource();
  const rdbms::ASDomain& object = query.object();
  if (filter.hasServiceId()) {
    query.require(attributeEquals(resource["service_id"], filter.getServiceId()));
  }
  if (filter.hasResourceType()) {
    query.require(attributeEquals(resource["resource_type"], filter.getResourceType()));
  }
  if (filter.hasUID()) {
    query.require(attributeEquals(object["uid"], filter.getUID()));
  }
  if (filter.hasAppUID()) {
    query.require(attributeEquals(joins.applicationObject["uid"], filter.getAppUID()));
  } else {
    query.require(resource["app_id"].IsNotNull());
  }
  if (filter.hasParentUID()) {
    const std::string parentUID = filter.getParentUID();
    if (parentUID.empty()) {
      query.require(resource["parent_resource_id"].IsNull());
    } else {
      query.require(attributeEquals(joins.parentObject["uid"], parentUID));
    }
  }
  if (filter.hasTagValues()) requireValues(query, kTag, filter.getTagValues());
  if (filter.hasSettingValues()) requireValues(query, kSetting, filter.getSettingValues());
  if (filter.hasEnabled()) {
    query.require(attributeEquals(object["enabled"], filter.getEnabled() ? "y" : "n"));
  }
  if (filter.hasRequirementUID()) {
    requireLink(query, "dependent_resource_id", "base_resource_id", filter.getRequirementUID());
  }
  if (filter.hasDependentResourceUID()) {
    requireLink(query, "base_resource_id", "dependent_resource_id",
                filter.getDependentResourceUID());
  }
}

// The buffers the selected columns are bound to.
struct ResourceColumns {
  Int objectId, id, parentId;
  rdbms::DBVStr uid{36u}, type{256u}, resourceType{256u}, serviceId{64u}, applicationUID{36u},
      metafileURI{256u}, parentUID{36u};
  rdbms::DBStr enabled{1u};

  void project(rdbms::ASProject& select, Query& query, const LoadJoins& joins) {
    const rdbms::ASDomain& resource = query.resource();
    const rdbms::ASDomain& object = query.object();
    select << rdbms::ASExpression(object["uid"]).bind(uid)
           << rdbms::ASExpression(object["id"]).bind(objectId)
           << rdbms::ASExpression(object["type"]).bind(type)
           << rdbms::ASExpression(object["enabled"]).bind(enabled)
           << rdbms::ASExpression(resource["id"]).bind(id)
           << rdbms::ASExpression(resource["resource_type"]).bind(resourceType)
           << rdbms::ASExpression(resource["service_id"]).bind(serviceId)
           << rdbms::ASExpression(resource["parent_resource_id"]).bind(parentId)
           << rdbms::ASExpression(joins.parentObject["uid"]).bind(parentUID)
           << rdbms::ASExpression(joins.applicationObject["uid"]).bind(applicationUID)
           << rdbms::ASExpression(joins.package["metafile_uri"]).bind(metafileURI);
  }

  // The fetched row's values into `row`.
  void read(ResourceRow& row) const {
    row.registryObjectId = objectId.IsNull() ? 0 : objectId.value();
    text(row.uid, uid);
    text(row.type, type);
    if (enabled.IsNull()) {
      row.enabled = false;
    } else {
      const std::string& flag = enabled.value();
      row.enabled = flag.size() == 1 && flag[0] == 'y';
    }
    row.id = id.IsNull() ? 0 : id.value();
    text(row.resourceType, resourceType);
    text(row.serviceId, serviceId);
    row.parentId = parentId.IsNull() ? 0 : parentId.value();
    text(row.parentUID, parentUID);
    text(row.applicationUID, applicationUID);
    text(row.packageMetafileURI, metafileURI);
  }

  static void text(std::string& to, const rdbms::DBVStr& buffer) {
    if (buffer.IsNull()) {
      to.clear();
      return;
    }
    const std::string& value = buffer.value();
    // The rows of a column often hold values of one length (UIDs): copied in place.
    if (to.size() == value.size()) {
      if (!value.empty()) std::memcpy(&to[0], value.data(), value.size());
    } else {
      to = value;
    }
  }
};

}  // namespace

void selectResources(Controller::RdbmsSession& session, const ResourceDBOFilter& filter,
                     const std::function<void(const ResourceRow&)>& take) {
  Query query(session);
  const LoadJoins joins = joinWhatALoadReads(query);
  requireFilter(query, filter, joins);

  ResourceColumns columns;
  rdbms::ASCursor cursor = session.cursor();
  rdbms::ASProject& select = cursor.Project();
  // Tag, setting and link joins may meet one resource several times; every selected column
  // depends on the resource row alone, so DISTINCT leaves one row per resource. The other joins
  // meet at most one row each.
  if (query.multiplies()) select.distinct();
  columns.project(select, query, joins);
  select.from(query.join());
  if (!query.condition().isEmpty()) select.where(query.condition());
  // Each row goes to `take` as it is read: a browse of many resources keeps no second copy.
  cursor.execute(rdbms::ASCursor::FETCH_EACH);
  ResourceRow row;
  while (cursor.Fetch() == 1) {
    columns.read(row);
    take(row);
  }
}

void ResourceDBOImp::loadFromRow(const ResourceRow& row, const ResourceDBOImp* previous) {
  part_.loadFromRow(row.registryObjectId, row.uid, row.type, row.enabled);
  id_ = row.id;
  resourceType_ = row.resourceType;
  parentId_ = row.parentId;
  parentUID_ = row.parentUID;
  serviceID_ = row.serviceId;
  if (previous != nullptr) {
    applicationUID_.assignSharing(row.applicationUID, previous->applicationUID_);
    packageMetafileURI_.assignSharing(row.packageMetafileURI, previous->packageMetafileURI_);
  } else {
    applicationUID_ = row.applicationUID;
    packageMetafileURI_ = row.packageMetafileURI;
  }
  persistent = true;
}

void ResourceDBOImp::query(List& out, const ResourceDBOFilter& filter) {
  const Controller::Registry::StorageDescriptor& descriptor = context_.getStorageDescriptor();
  if (Controller::getTransactionContext(descriptor).transactionInProgress()) {
    queryOnSession(out, filter);
    return;
  }
  // Outside a transaction the SELECT runs in one of its own on the thread's kept connection:
  // connecting anew for each browse cost more than reading its rows. A kept connection that
  // the server closed since its last use fails the SELECT before anything was read, which
  // then runs once more on a new connection.
  for (int attempt = 1;; ++attempt) {
    Controller::Transaction transaction(descriptor);
    try {
      queryOnSession(out, filter);
    } catch (...) {
      const bool again = attempt == 1 && transaction.mayRunAgainAfter(std::current_exception());
      try {
        transaction.rollback();
      } catch (...) {
        // The connection is gone already: the failure below says what happened.
      }
      if (!again) throw;
      continue;
    }
    transaction.commit();
    return;
  }
}

void ResourceDBOImp::queryOnSession(List& out, const ResourceDBOFilter& filter) {
  // One session for the SELECT, and nothing more: each result is filled from its row instead
  // of loading it again by its UID (a new connection per result outside a transaction).
  Controller::RdbmsSession session = context_.getSession();
  // The objects of one query side by side in a few blocks (see ObjectArena.h).
  ObjectArenaUse arena;
  const ArenaAllocator<ResourceDBOImp> allocator(arena.get());
  // Gathered in chunks of the arena while the rows come (a growing vector would copy and
  // fault in its storage again at each doubling), then moved into one list of the right size.
  using Found =
      std::deque<std::shared_ptr<ResourceDBO>, ArenaAllocator<std::shared_ptr<ResourceDBO>>>;
  Found found{ArenaAllocator<std::shared_ptr<ResourceDBO>>(arena.get())};
  const ResourceDBOImp* previous = nullptr;
  selectResources(session, filter, [this, &found, &previous, &allocator](const ResourceRow& row) {
    auto dbo = std::allocate_shared<ResourceDBOImp>(allocator, context_);
    dbo->loadFromRow(row, previous);
    previous = dbo.get();
    found.push_back(std::move(dbo));
  });
  // Nothing is appended when the query fails part way.
  out.reserve(out.size() + found.size());
  out.insert(out.end(), std::make_move_iterator(found.begin()),
             std::make_move_iterator(found.end()));
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
