/*
 * Stores backups of registry resources: a backup row for the resource and for each resource below
 * it, with their settings and requirement links, plus loading, finding and removing such trees. A
 * first save goes through insertTree, which reads the live resource, writes the top backup and
 * then recurses through the children, passing each new backup id down as the parent. Later saves
 * go through update, and loadRow rebuilds the object from the stored rows without needing the live
 * resource. Each backup is a pair of rows, a registry object and a backup row that refers to it,
 * so inserts write the object first and removal deletes it last. Recursive steps share a set of
 * visited ids, which stops them on looping parent links.
 */
#include "registry/dba_sqlweave/ResourceBackupDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Join.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/SettingsEncrypter.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/GUID.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Util/Exception.h"

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {

ResourceBackupDBO::~ResourceBackupDBO() = default;

namespace DBAccess {

namespace {

const char kClassName[] = "ResourceBackupDBOImp";
const char kSource[] = "Registry\\dba_sqlweave\\ResourceBackupDBOImp";

// Wraps the id in a typed buffer, so it enters the condition as a value and not as SQL text.
rdbms::ASExpression idEquals(const rdbms::ASAttribute& column, std::int32_t id) {
  return column == rdbms::ASExpression(rdbms::Buffer_t<int, int>(id));
}

// NULL becomes 0. The callers treat ids below 1 as "no such row", so a NULL link and a missing row
// read the same.
std::int32_t intOf(const rows::Int& buffer) { return buffer.IsNull() ? 0 : buffer.value(); }

// The id of the first row of `table` whose registry object has `uid`; 0 without one.
template <typename Table>
std::int32_t idByObjectUID(Controller::RdbmsSession& session, const std::string& uid) {
  // insertTree depends on this for a backup without a parent or application: the empty UID gives 0
  // without a query, and insertBackupRow turns 0 into NULL.
  if (uid.empty()) return 0;
  Table row(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.id;
  // Callers know objects by UID, but the tables link by numeric id, so the join goes through the
  // registry object that carries the UID.
  cursor.Project().from(
      row.table.innerJoin(object.table).on(row.columns.registry_object_id == object.columns.id));
  cursor.Project().where(attributeEquals(object.columns.uid, uid));
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  return cursor.Fetch() == 1 ? intOf(row.values.id) : 0;
}

// One child resource of a resource being backed up.
struct ChildResource {
  std::int32_t id;
  std::string uid;
  std::string serviceID;
};

// Direct children only; backupChildResources calls this again for each child to reach the deeper
// levels.
std::vector<ChildResource> childrenOf(Controller::RdbmsSession& session, std::int32_t resourceId) {
  ResourceTable resource(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << object.columns.uid << resource.columns.id << resource.columns.service_id;
  cursor.Project().from(resource.table.innerJoin(object.table)
                            .on(resource.columns.registry_object_id == object.columns.id));
  cursor.Project().where(idEquals(resource.columns.parent_resource_id, resourceId));
  // The whole result is gathered and the cursor closed before returning, because the caller runs
  // inserts and further queries on the same session while it walks the list.
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  std::vector<ChildResource> children;
  while (cursor.Fetch() == 1) {
    children.push_back(ChildResource{intOf(resource.values.id), object.values.uid.value(),
                                     textOf(resource.values.service_id)});
  }
  cursor.close();
  return children;
}

// The registry-object row of a child's backup: a new GUID, enabled, no tags.
std::int32_t insertChildObject(Controller::RdbmsSession& session) {
  RegistryObjectTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.uid << row.columns.type << row.columns.enabled;
  // The id goes in as NULL and is read from the same buffer after the execute, which gives the
  // caller the key of the new row.
  row.values.id.SetNull();
  row.values.uid = createGUID();
  row.values.type = ResourceBackupDBOImp::TYPE;
  row.values.enabled = "y";
  session.execute(inserter);
  return row.values.id.value();
}

// The values of one "xib_resource_backup" row.
struct BackupRow {
  // The registry object's row must exist already; its id links this row to its UID, type, settings
  // and tags.
  std::int32_t objectId;
  std::int32_t parentBackupId;       // NULL below 1
  std::int32_t applicationBackupId;  // NULL below 1
  std::string resourceUID;
  std::string parentResourceUID;  // NULL when empty
  std::string serviceID;
  // Not owned: the string must outlive the insertBackupRow call. The top backup points at its own
  // member, while child backups pass nullptr, since the external id belongs to the top one alone.
  const std::string* backupID;  // NULL when absent
};

// The one place where backup rows are written, for the top resource and its children alike. It
// returns the new row's id, which child backups and requirement backups then refer to.
std::int32_t insertBackupRow(Controller::RdbmsSession& session, const BackupRow& values) {
  ResourceBackupTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.registry_object_id
           << row.columns.parent_resource_backup_id << row.columns.app_backup_id
           << row.columns.resource_uid << row.columns.parent_resource_uid
           << row.columns.ext_backup_id << row.columns.service_id;
  row.values.id.SetNull();
  row.values.registry_object_id = values.objectId;
  if (values.parentBackupId > 0) {
    row.values.parent_resource_backup_id = values.parentBackupId;
  } else {
    row.values.parent_resource_backup_id.SetNull();
  }
  if (values.applicationBackupId > 0) {
    row.values.app_backup_id = values.applicationBackupId;
  } else {
    row.values.app_backup_id.SetNull();
  }
  // Stored in the form normalGUID gives. find() passes its resource filter through the same
  // function, so the two must stay in step or lookups by resource would miss.
  row.values.resource_uid = normalGUID(values.resourceUID);
  if (values.parentResourceUID.empty()) {
    row.values.parent_resource_uid.SetNull();
  } else {
    row.values.parent_resource_uid = values.parentResourceUID;
  }
  // The pointer decides, not the text: an empty string that is present is still assigned, and only
  // nullptr gives NULL.
  if (values.backupID == nullptr) {
    row.values.ext_backup_id.SetNull();
  } else {
    row.values.ext_backup_id = *values.backupID;
  }
  row.values.service_id = values.serviceID;
  session.execute(inserter);
  return row.values.id.value();
}

// The resource's settings, copied row for row (values as stored, order and UUID kept), and its
// links to resources of no application, as requirement backups; each one statement.
void copyResourceData(Controller::RdbmsSession& session, std::int32_t objectId,
                      std::int32_t backupId, std::int32_t resourceId) {
  // The parameters fill the question marks in order: the first is the backup's registry object,
  // which receives the rows, the second the resource they are read from. The copying happens
  // inside the database, so protected values are never turned into clear text here.
  runStatement(session,
               "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, "
               "order_num, uuid) SELECT ?, s.name, s.value, s.order_num, s.uuid FROM "
               "xib_registry_object_setting s INNER JOIN xib_resource r ON "
               "r.registry_object_id = s.registry_object_id WHERE r.id = ?",
               {rows::Int(objectId), rows::Int(resourceId)});
  // Requirements are kept by UID and type, not by the base resource's row id, so they don't depend
  // on that row staying. With links 4 and 9, where the base of link 9 belongs to an application,
  // only link 4 is copied. The backup row must have been inserted before, as its id is the first
  // parameter.
  runStatement(session,
               "INSERT INTO xib_resource_requirement_backup (resource_backup_id, uid, type, "
               "requirement_id, branch) SELECT ?, o.uid, b.resource_type, l.requirement_id, "
               "l.branch FROM xib_resource_adjacency_list l INNER JOIN xib_resource b ON b.id = "
               "l.base_resource_id INNER JOIN xib_registry_object o ON o.id = "
               "b.registry_object_id WHERE l.dependent_resource_id = ? AND b.app_id IS NULL "
               "ORDER BY l.id",
               {rows::Int(backupId), rows::Int(resourceId)});
}

// Backs up every resource below `resourceId`, each under the backup of its parent. `visited`
// holds the resources already backed up, so a parent chain that loops is refused instead of
// walked forever.
void backupChildResources(Controller::RdbmsSession& session, std::int32_t resourceId,
                          const std::string& resourceUID, std::int32_t parentBackupId,
                          std::int32_t applicationBackupId, std::set<std::int32_t>& visited) {
  // Goes depth first: a child's own subtree is written before its next sibling is handled.
  for (const ChildResource& child : childrenOf(session, resourceId)) {
    // For example, resource 5 has child 8, and 8 has 5 as its child. The set starts as {5}, 8 is
    // added and backed up, and then adding 5 again fails, so the walk raises instead of returning
    // to the start.
    if (!visited.insert(child.id).second) {
      XIB_THROW("The resources below resource '" + resourceUID + "' form a loop.");
    }
    // The order follows the references: the backup row needs the object's id, the copied settings
    // need the object, and the requirement backups need the backup row's id.
    const std::int32_t objectId = insertChildObject(session);
    const std::int32_t backupId =
        insertBackupRow(session, BackupRow{objectId, parentBackupId, applicationBackupId, child.uid,
                                           resourceUID, child.serviceID, nullptr});
    copyResourceData(session, objectId, backupId, child.id);
    // The child's new backup becomes the parent for the next level, while the application backup
    // stays the same for the whole tree.
    backupChildResources(session, child.id, child.uid, backupId, applicationBackupId, visited);
  }
}

// Adds the registry object ids of the resource backup `objectId` and of every backup below it
// to `tree`, each once (`visited` holds those already taken).
void collectTree(Controller::RdbmsSession& session, std::int32_t objectId,
                 std::set<std::int32_t>& visited, std::vector<std::int32_t>& tree) {
  // An id seen before ends this branch. That stops loops, and it also lets removeAll pass ids that
  // an earlier tree has already covered.
  if (!visited.insert(objectId).second) return;
  // Parents come before their children. If 10 has children 11 and 12, and 13 lies below 12, the
  // list is 10, 11, 12, 13.
  tree.push_back(objectId);
  std::vector<std::int32_t> children;
  {
    ResourceBackupTable child(session);
    // A second instance of the same table, built from the first, so that the self-join can tell
    // the child's columns from the parent's.
    ResourceBackupTable parent(child.table);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << child.columns.registry_object_id;
    cursor.Project().from(child.table.innerJoin(parent.table)
                              .on(child.columns.parent_resource_backup_id == parent.columns.id));
    // A row that names itself as its parent is left out of its own children.
    cursor.Project().where(idEquals(parent.columns.registry_object_id, objectId) &&
                           (child.columns.parent_resource_backup_id != child.columns.id));
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    // The keys are copied out and the cursor's scope ends before the recursion below starts its
    // own queries on the session.
    children =
        DBOPattern::fetchKeys(cursor, [&child] { return intOf(child.values.registry_object_id); });
  }
  for (std::int32_t id : children) collectTree(session, id, visited, tree);
}

// Removes the resource backup `objectId` with every backup below it. Their parent links are
// cut first, so the order of the rows does not matter: links that loop (which older restores
// could write) do not keep any of them.
void removeTree(Controller::RdbmsSession& session, std::int32_t objectId,
                std::set<std::int32_t>& visited) {
  // The complete list is needed before any change: the first loop cuts the links by which
  // collectTree finds the children.
  std::vector<std::int32_t> tree;
  collectTree(session, objectId, visited, tree);
  // This loop must finish for the whole tree before the next one deletes anything. Otherwise a row
  // could still be named as parent by one that is deleted later.
  for (std::int32_t id : tree) {
    runStatement(session,
                 "UPDATE xib_resource_backup SET parent_resource_backup_id = NULL WHERE "
                 "registry_object_id = ? AND parent_resource_backup_id IS NOT NULL",
                 {rows::Int(id)});
  }
  for (std::int32_t id : tree) {
    // The requirement backups go with their backup (the schema would cascade them too).
    runStatement(session,
                 "DELETE rb FROM xib_resource_requirement_backup rb INNER JOIN "
                 "xib_resource_backup b ON b.id = rb.resource_backup_id WHERE "
                 "b.registry_object_id = ?",
                 {rows::Int(id)});
    ResourceBackupTable row(session);
    rdbms::ASDeleter backups = row.table.deleter();
    backups.where(idEquals(row.columns.registry_object_id, id));
    // With no backup row deleted for this id, the registry object is left alone too, so an id that
    // belongs to something else does not lose its object.
    if (session.execute(backups) == 0) continue;
    // The object's settings and tags go with it.
    RegistryObjectTable object(session);
    rdbms::ASDeleter objects = object.table.deleter();
    // The type condition is a second guard: only a registry object marked as a resource backup is
    // deleted, even if the id matches.
    objects.where(idEquals(object.columns.id, id) &&
                  attributeEquals(object.columns.type, ResourceBackupDBOImp::TYPE));
    session.execute(objects);
  }
}

}  // namespace

// Runs one SQL statement whose result is not needed, on the session given, and does not commit.
// The parameters must be in the order of the question marks in the text. The cursor is closed
// here, so the next statement can start on the same session.
void runStatement(Controller::RdbmsSession& session, const std::string& sql,
                  const std::list<rdbms::base_buffer>& parameters) {
  rdbms::ASCursor cursor = session.asSession().toPlain().cursor(sql, parameters);
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  cursor.close();
}

// `objectId` is the registry object's row id, not the id of the backup row. Nothing is committed
// here; that is left to the caller.
void removeResourceBackupTree(Controller::RdbmsSession& session, std::int32_t objectId) {
  std::set<std::int32_t> visited;
  removeTree(session, objectId, visited);
}

// For callers that remove several trees in one go: with a shared `visited`, a backup already
// handled under one tree is skipped in the next.
void removeResourceBackupTree(Controller::RdbmsSession& session, std::int32_t objectId,
                              std::set<std::int32_t>& visited) {
  removeTree(session, objectId, visited);
}

// Written to the registry object of each backup, top or child, and compared again in removeTree.
// With a changed value, the objects of backups already stored would no longer be matched there.
const char* const ResourceBackupDBOImp::TYPE = "xib.resource.backup";

ResourceBackupDBOImp::ResourceBackupDBOImp(const RdbmsContext& context)
    : context_(context), object_(std::make_unique<RegistryObjectDBOImp>(context, TYPE)) {}

// Sets the member directly, so unlike setResourceUID it does not mark the object as modified.
ResourceBackupDBOImp::ResourceBackupDBOImp(const RdbmsContext& context,
                                           const std::string& resourceUID)
    : ResourceBackupDBOImp(context) {
  resourceUID_ = resourceUID;
}

ResourceBackupDBOImp::~ResourceBackupDBOImp() = default;

// The settings of a backup are the copy that copyResourceData takes from the resource, so this
// method and the next two raise instead of editing them.
void ResourceBackupDBOImp::addProperty(const Property&) {
  XIB_THROW("ResourceBackupDBOImp::addProperty is not implemented.");
}
void ResourceBackupDBOImp::setProperties(const PropertySet&) {
  XIB_THROW("ResourceBackupDBOImp::setProperties is not implemented.");
}
void ResourceBackupDBOImp::clearProperties() {
  XIB_THROW("ResourceBackupDBOImp::clearProperties is not implemented.");
}

void ResourceBackupDBOImp::setResourceUID(const std::string& uid) {
  resourceUID_ = uid;
  modified = true;
}
// Read by insertTree, which looks up the parent's row id from it. An empty UID makes this a top
// backup.
void ResourceBackupDBOImp::setParentBackupUID(const std::string& uid) {
  parentBackupUID_ = uid;
  modified = true;
}
void ResourceBackupDBOImp::setApplicationBackupUID(const std::string& uid) {
  applicationBackupUID_ = uid;
  modified = true;
}
void ResourceBackupDBOImp::setBackupID(const std::string& backupID) {
  backupID_ = backupID;
  modified = true;
}

// Reads the service and the parent's UID from the live resource in one query, and fills only the
// fields not loaded yet. Raises when the resource is not stored.
void ResourceBackupDBOImp::loadResourceFields(Controller::RdbmsSession& session) {
  ResourceTable resource(session);
  RegistryObjectTable object(session);
  ResourceTable parent(resource.table);
  RegistryObjectTable parentObject(object.table);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << resource.columns.service_id << parentObject.columns.uid;
  // The parent is joined with left joins, so a resource without a parent still yields its row.
  // Inner joins would make it look like an unknown resource.
  cursor.Project().from(resource.table.innerJoin(object.table)
                            .on(resource.columns.registry_object_id == object.columns.id)
                            .leftJoin(parent.table)
                            .on(resource.columns.parent_resource_id == parent.columns.id)
                            .leftJoin(parentObject.table)
                            .on(parent.columns.registry_object_id == parentObject.columns.id));
  cursor.Project().where(attributeEquals(object.columns.uid, resourceUID_));
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  // An empty UID counts as not found whatever the query returns.
  const bool found = !resourceUID_.empty() && cursor.Fetch() == 1;
  if (!serviceIDLoaded_) {
    if (!found) {
      throw Util::Exception(kSource, 865,
                            "Failed to load ID of service for resource '" + resourceUID_ + "'.");
    }
    serviceID_ = textOf(resource.values.service_id);
    serviceIDLoaded_ = true;
  }
  if (!parentResourceUIDLoaded_) {
    if (!found) {
      throw Util::Exception(
          kSource, 839,
          "Failed to determine ID of parent resource for resource '" + resourceUID_ + "'.");
    }
    // The flag, not the text, records that the field was read. An empty parent UID is a valid
    // result and must not cause another query.
    parentResourceUID_ = textOf(parentObject.values.uid);
    parentResourceUIDLoaded_ = true;
  }
}

// Opens a session only when the value is not known yet; after loadRow it is the service recorded
// in the backup. The reference points to a member, so a later load changes what it shows.
const std::string& ResourceBackupDBOImp::getServiceID() {
  if (!serviceIDLoaded_) {
    Controller::RdbmsSession session = context_.getSession();
    loadResourceFields(session);
  }
  return serviceID_;
}

const std::string& ResourceBackupDBOImp::getParentResourceUID() {
  if (!parentResourceUIDLoaded_) {
    Controller::RdbmsSession session = context_.getSession();
    loadResourceFields(session);
  }
  return parentResourceUID_;
}

// Writes the top backup and everything below it on the caller's session, without committing.
// save() puts the members back if this fails.
std::int32_t ResourceBackupDBOImp::insertTree(Controller::RdbmsSession& session) {
  checkNotRemoved();
  // Read first: an unknown resource is refused before anything is written.
  if (!serviceIDLoaded_ || !parentResourceUIDLoaded_) loadResourceFields(session);
  // Needed for the row id that the copying uses. It also catches an unknown resource when both
  // fields were loaded earlier and the check above was skipped.
  const std::int32_t resourceId = idByObjectUID<ResourceTable>(session, resourceUID_);
  if (resourceId < 1) {
    throw Util::Exception(kSource, 865,
                          "Failed to load ID of service for resource '" + resourceUID_ + "'.");
  }
  // Both lookups give 0 for an empty UID, and insertBackupRow stores that as NULL.
  const std::int32_t applicationBackupId =
      idByObjectUID<ApplicationBackupTable>(session, applicationBackupUID_);
  const std::int32_t parentBackupId = idByObjectUID<ResourceBackupTable>(session, parentBackupUID_);

  const std::int32_t objectId = object_->insert(session);
  const std::int32_t backupId =
      insertBackupRow(session, BackupRow{objectId, parentBackupId, applicationBackupId,
                                         resourceUID_, parentResourceUID_, serviceID_, &backupID_});
  copyResourceData(session, objectId, backupId, resourceId);
  // The set starts with the resource itself, so a chain of children that leads back to it is
  // caught as a loop.
  std::set<std::int32_t> visited{resourceId};
  backupChildResources(session, resourceId, resourceUID_, backupId, applicationBackupId, visited);
  // Read back, so the object's tags and copied settings come from the database.
  object_->load(session, object_->getUID());
  // Set only after all rows are written. A positive id_ makes the next save() an update.
  id_ = backupId;
  persistent = true;
  return id_;
}

// Besides the registry object, only the external backup id is written. The resource, service,
// parent and application links stay as insertTree stored them, and child backups are not touched.
std::int32_t ResourceBackupDBOImp::update(Controller::RdbmsSession& session) {
  object_->update(session);
  ResourceBackupTable row(session);
  rdbms::ASUpdater updater = row.table.updater();
  updater << row.columns.ext_backup_id.assign(rdbms::DBVStr(backupID_));
  updater.where(idEquals(row.columns.id, id_));
  session.execute(updater);
  return id_;
}

std::int32_t ResourceBackupDBOImp::save() {
  // A failed first save leaves the object as it was, so saving it again writes everything.
  const std::int32_t oldId = id_;
  const bool oldPersistent = persistent;
  // An id below 1 means the backup was never stored, which selects insertTree; otherwise update
  // runs. The last callback undoes the changes to the members.
  DBOPattern::save(
      *this, context_, kClassName, id_ < 1, [this](Controller::RdbmsSession& s) { insertTree(s); },
      [this](Controller::RdbmsSession& s) { update(s); },
      [this, oldId, oldPersistent] {
        // After a failed first save the registry object may hold values from the insert that did
        // not last, so a fresh one replaces it. After a failed update the object is kept.
        if (oldId < 1) object_ = std::make_unique<RegistryObjectDBOImp>(context_, TYPE);
        id_ = oldId;
        persistent = oldPersistent;
      });
  return id_;
}

// Fills the object from the stored rows. The registry object is loaded into a local first and
// moved in only once the backup row is found too, so a false result leaves the members as they
// were.
bool ResourceBackupDBOImp::loadRow(Controller::RdbmsSession& session, const std::string& uid) {
  auto object = std::make_unique<RegistryObjectDBOImp>(context_, TYPE);
  if (!object->load(session, uid)) return false;

  ResourceBackupTable backup(session);
  ApplicationBackupTable applicationBackup(session);
  RegistryObjectTable applicationObject(session);
  ResourceBackupTable parent(backup.table);
  RegistryObjectTable parentObject(applicationObject.table);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << backup.columns.id << backup.columns.resource_uid
                   << backup.columns.ext_backup_id << backup.columns.service_id
                   << backup.columns.parent_resource_uid << applicationObject.columns.uid
                   << parentObject.columns.uid;
  // Left joins throughout, because both links may be NULL: a backup with no application backup or
  // no parent must still be found.
  cursor.Project().from(
      backup.table.leftJoin(applicationBackup.table)
          .on(backup.columns.app_backup_id == applicationBackup.columns.id)
          .leftJoin(applicationObject.table)
          .on(applicationBackup.columns.registry_object_id == applicationObject.columns.id)
          .leftJoin(parent.table)
          .on(backup.columns.parent_resource_backup_id == parent.columns.id)
          .leftJoin(parentObject.table)
          .on(parent.columns.registry_object_id == parentObject.columns.id));
  cursor.Project().where(idEquals(backup.columns.registry_object_id, object->getId()));
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  if (cursor.Fetch() != 1) return false;

  object_ = std::move(object);
  id_ = intOf(backup.values.id);
  resourceUID_ = textOf(backup.values.resource_uid);
  backupID_ = textOf(backup.values.ext_backup_id);
  serviceID_ = textOf(backup.values.service_id);
  // Marked as loaded, so the getters return what the backup recorded and do not ask for the live
  // resource, which may no longer exist.
  serviceIDLoaded_ = true;
  parentResourceUID_ = textOf(backup.values.parent_resource_uid);
  parentResourceUIDLoaded_ = true;
  applicationBackupUID_ = textOf(applicationObject.values.uid);
  parentBackupUID_ = textOf(parentObject.values.uid);
  // Drops settings converted for the earlier state; the next getProperties() reads and converts
  // them again.
  properties_.reset();
  return true;
}

// `persistent` is set only on success; an unknown UID leaves it unchanged.
bool ResourceBackupDBOImp::load(const std::string& uid) {
  Controller::RdbmsSession session = context_.getSession();
  const bool found = loadRow(session, uid);
  if (found) persistent = true;
  return found;
}

// The package descriptor whose service settings the backup holds: the application backup's
// package, else the package of the live resource's application; empty when neither is known.
std::string ResourceBackupDBOImp::descriptorPath(Controller::RdbmsSession& session) {
  if (!applicationBackupUID_.empty()) {
    PackageTable package(session);
    ApplicationBackupTable backup(session);
    RegistryObjectTable object(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << package.columns.metafile_uri;
    cursor.Project().from(backup.table.innerJoin(object.table)
                              .on(backup.columns.registry_object_id == object.columns.id)
                              .innerJoin(package.table)
                              .on(backup.columns.package_id == package.columns.id));
    cursor.Project().where(attributeEquals(object.columns.uid, applicationBackupUID_));
    cursor.execute(rdbms::ASCursor::FETCH_FIRST);
    // An application backup without a row or with an empty package path does not end the search;
    // the live resource's application is tried next.
    if (cursor.Fetch() == 1 && !textOf(package.values.metafile_uri).empty()) {
      return textOf(package.values.metafile_uri);
    }
  }
  if (resourceUID_.empty()) return std::string();
  PackageTable package(session);
  ApplicationTable application(session);
  ResourceTable resource(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << package.columns.metafile_uri;
  // Inner joins here: a resource of no application has no package, so the result is empty and
  // getProperties() returns the settings as stored.
  cursor.Project().from(resource.table.innerJoin(object.table)
                            .on(resource.columns.registry_object_id == object.columns.id)
                            .innerJoin(application.table)
                            .on(resource.columns.app_id == application.columns.id)
                            .innerJoin(package.table)
                            .on(application.columns.package_id == package.columns.id));
  cursor.Project().where(attributeEquals(object.columns.uid, resourceUID_));
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  return cursor.Fetch() == 1 ? textOf(package.values.metafile_uri) : std::string();
}

// Converts the settings on the first call and keeps the result until loadRow resets it. The stored
// collection itself is not changed.
const PropertySet& ResourceBackupDBOImp::getProperties() {
  checkPersistent();
  if (!properties_.isLoaded()) {
    const PropertySet& stored = object_->getProperties();
    std::string path;
    {
      // The session is held only for this lookup and released at the end of the block, before
      // getServiceID(), which may open one of its own.
      Controller::RdbmsSession session = context_.getSession();
      path = descriptorPath(session);
    }
    PropertySet clear;
    // Without a descriptor nothing tells which settings are protected, so they are copied exactly
    // as stored.
    if (path.empty()) {
      for (const Property& property : stored) clear.insert(property.clone());
    } else {
      // The package descriptor together with the service id determines how each setting is
      // converted back.
      const SettingsEncrypter encrypter(Meta::getPackageInfo(path));
      const std::string& service = getServiceID();
      for (const Property& property : stored) {
        clear.insert(encrypter.decryptServiceProperty(service, property));
      }
    }
    // Converted first, so a failure leaves the collection unloaded.
    properties_.setLoaded(std::move(clear));
  }
  return properties_.get();
}

// Collects the matching UIDs first and then loads each backup as an object of its own. The filters
// that are set must all match.
void ResourceBackupDBOImp::find(List& result, const ResourceBackupDBOFilter& filter) {
  std::vector<std::string> uids;
  {
    Controller::RdbmsSession session = context_.getSession();
    ResourceBackupTable backup(session);
    RegistryObjectTable object(session);
    ApplicationBackupTable applicationBackup(session);
    RegistryObjectTable applicationObject(object.table);
    rdbms::Join join = backup.table.innerJoin(object.table)
                           .on(backup.columns.registry_object_id == object.columns.id);
    // Starts empty and grows by one term for each filter set.
    rdbms::ASExpression condition;
    if (filter.hasUID()) {
      condition = andAlso(condition, attributeEquals(object.columns.uid, filter.getUID()));
    }
    if (filter.hasResourceUID()) {
      condition = andAlso(condition, attributeEquals(backup.columns.resource_uid,
                                                     normalGUID(filter.getResourceUID())));
    }
    // The application tables join in only when this filter needs them. Backups without an
    // application backup have a NULL UID there and do not match.
    if (filter.hasApplicationBackupUID()) {
      join = join.leftJoin(applicationBackup.table)
                 .on(backup.columns.app_backup_id == applicationBackup.columns.id)
                 .leftJoin(applicationObject.table)
                 .on(applicationBackup.columns.registry_object_id == applicationObject.columns.id);
      condition = andAlso(condition, attributeEquals(applicationObject.columns.uid,
                                                     filter.getApplicationBackupUID()));
    }
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << object.columns.uid;
    cursor.Project().from(join);
    // With no filter set there is no condition, and all backups are returned, child backups
    // included.
    if (!condition.isEmpty()) cursor.Project().where(condition);
    // Ordering by row id gives the result a fixed order.
    cursor.Project().orderBy(backup.columns.id, rdbms::OrderByExpression::ASC);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    uids = DBOPattern::fetchKeys(cursor, [&object] { return object.values.uid.value(); });
  }
  // Loaded after the cursor is done, so no two statements of the session are open at once.
  DBOPattern::loadEach<ResourceBackupDBOImp>(context_, uids, result);
}

// Removes the backups below this one as well, starting from the registry object's id.
void ResourceBackupDBOImp::remove() {
  DBOPattern::remove(*this, context_, kClassName, [this](Controller::RdbmsSession& s) {
    removeResourceBackupTree(s, object_->getId());
  });
}

void ResourceBackupDBOImp::removeAll() {
  Controller::RdbmsSession session = context_.getSession();
  std::vector<std::int32_t> tops;
  {
    ResourceBackupTable row(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << row.columns.registry_object_id;
    // Every one, not only those without a parent: a backup in a loop of parent links has one.
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    tops = DBOPattern::fetchKeys(cursor, [&row] { return intOf(row.values.registry_object_id); });
  }
  // Shared by all calls. If 10 has child 11, the first call removes both, and the call for 11
  // finds it visited and does nothing. With 11 listed first, it is removed alone and 10 follows.
  std::set<std::int32_t> visited;
  for (std::int32_t id : tops) removeTree(session, id, visited);
  // One commit for all trees: when a statement raises, it is not reached.
  session.commit();
}

// Creates an empty object that is tied to the context but not stored; it has to be filled by
// load() or by the setters and save().
std::shared_ptr<ResourceBackupDBO> makeResourceBackupDBO(const RdbmsContext& context) {
  return std::make_shared<ResourceBackupDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
