/*
 * Stores and loads application backups, each made of a registry object, a row naming the
 * application and package, a copy of the application's settings and a backup tree for each
 * top-level resource. The first save writes all of these on the session it is given, and later
 * saves touch only the object and the external backup ID. Copied password values stay protected in
 * the database and are decrypted only when getProperties() is called, with the package's
 * descriptor telling which they are. Removal hands the resource trees to a helper that works
 * through them by row id.
 */
#include "registry/dba_sqlweave/ApplicationBackupDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Join.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/ResourceBackupDBOImp.h"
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

ApplicationBackupDBO::~ApplicationBackupDBO() = default;

namespace DBAccess {

namespace {

const char kClassName[] = "ApplicationBackupDBOImp";

// The UIDs of the application's resources without a parent, in the order they were made.
std::vector<std::string> topLevelResources(Controller::RdbmsSession& session,
                                           const std::string& applicationUID) {
  ResourceTable resource(session);
  RegistryObjectTable object(session);
  ApplicationTable application(session);
  // The registry object table takes part twice, once for the resource and once for its
  // application, so the second use is made from the first and the two sets of columns stay
  // distinct in the statement.
  RegistryObjectTable applicationObject(object.table);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << object.columns.uid;
  cursor.Project().from(joinReferencedObject(withObject(resource, object), resource.columns.app_id,
                                             application, applicationObject, true));
  // The application is matched by its own object's UID; a null parent link marks a top-level
  // resource.
  cursor.Project().where(attributeEquals(applicationObject.columns.uid, applicationUID) &&
                         resource.columns.parent_resource_id.IsNull());
  cursor.Project().orderBy(resource.columns.id, rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  return DBOPattern::fetchKeys(cursor, [&object] { return object.values.uid.value(); });
}

}  // namespace

// Collects the object ids of all the backup's resources before deleting any, because the deletes
// run on the same session as the query.
void removeApplicationBackupTrees(Controller::RdbmsSession& session, std::int32_t backupId) {
  std::vector<std::int32_t> tops;
  {
    ResourceBackupTable row(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << row.columns.registry_object_id;
    // Every one, not only those without a parent: a backup in a loop of parent links has one.
    cursor.Project().where(idEquals(row.columns.app_backup_id, backupId));
    cursor.Project().orderBy(row.columns.id, rdbms::OrderByExpression::ASC);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    tops = DBOPattern::fetchKeys(cursor, [&row] { return intOf(row.values.registry_object_id); });
  }
  // One set serves all the calls. The list holds children as well as their parents, so a child
  // already handled as part of its parent's tree can be recognised when its own turn comes, and a
  // loop of parent links comes to an end.
  std::set<std::int32_t> visited;
  for (std::int32_t id : tops) removeResourceBackupTree(session, id, visited);
}

const char* const ApplicationBackupDBOImp::TYPE = "xib.application.backup";

ApplicationBackupDBOImp::ApplicationBackupDBOImp(const RdbmsContext& context)
    : ObjectRows(context, TYPE, kClassName, true) {}

void ApplicationBackupDBOImp::addProperty(const Property&) { refuseChange("addProperty"); }
void ApplicationBackupDBOImp::setProperties(const PropertySet&) { refuseChange("setProperties"); }
void ApplicationBackupDBOImp::clearProperties() { refuseChange("clearProperties"); }

void ApplicationBackupDBOImp::setBackupID(const std::string& backupID) {
  backupID_ = backupID;
  modified = true;
}
// The UID is kept here as given; insertRows() brings it to normal form when it writes the row.
void ApplicationBackupDBOImp::setApplicationUID(const std::string& uid) {
  applicationUID_ = uid;
  modified = true;
}
void ApplicationBackupDBOImp::setPackageUID(const std::string& uid) {
  packageUID_ = uid;
  modified = true;
}

// The order matters: the object row comes first because the backup row and the copied settings
// refer to its id, and the resource trees come after the backup row that they belong to.
void ApplicationBackupDBOImp::insertRows(Controller::RdbmsSession& session) {
  // A backup must name a stored package: one that does not could never be loaded again.
  // Refused before anything is written.
  const std::int32_t package = rowIdByObjectUID<PackageTable>(session, packageUID_);
  if (package < 1) XIB_THROW("Package '" + packageUID_ + "' does not exist.");

  const std::int32_t objectId = object_->insert(session);
  ApplicationBackupTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.registry_object_id << row.columns.app_uid
           << row.columns.package_id << row.columns.ext_backup_id;
  // Left null for the database to assign; the inserter puts the new id back into this value, from
  // where it is read after the insert.
  row.values.id.SetNull();
  row.values.registry_object_id = objectId;
  // Stored in normal form, and query() normalises its filter in the same way. Changing only one of
  // the two would make backups impossible to find by application.
  row.values.app_uid = normalGUID(applicationUID_);
  row.values.package_id = package;
  row.values.ext_backup_id = backupID_;
  session.execute(inserter);
  // Kept in a local variable until everything else has succeeded; id_ is set from it as the last
  // step, so a failure on the way does not leave this object naming a row that gets rolled back.
  const std::int32_t backupId = row.values.id.value();

  // The application's settings, row for row: values as stored (password values stay
  // protected), order and UUID kept.
  runStatement(session,
               "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, "
               "order_num, uuid) SELECT ?, s.name, s.value, s.order_num, s.uuid FROM "
               "xib_registry_object_setting s INNER JOIN xib_registry_object o ON o.id = "
               "s.registry_object_id INNER JOIN xib_application a ON a.registry_object_id = o.id "
               "WHERE o.uid = ?",
               {rows::Int(objectId), rdbms::DBVStr(normalGUID(applicationUID_))});

  // The resource trees, on this same session: the backup is written, and rolled back, whole.
  for (const std::string& uid : topLevelResources(session, applicationUID_)) {
    // Built from the live resource's UID, then tied to this backup before insertTree() writes it
    // on the same session.
    ResourceBackupDBOImp resource(context_, uid);
    resource.setApplicationBackupUID(object_->getUID());
    resource.insertTree(session);
  }
  // Read back, so the object's tags and copied settings come from the database.
  object_->load(session, object_->getUID());
  id_ = backupId;
}

// The application, the package and the copied content are fixed by the first save; of the backup
// row, only the external backup ID is written again.
void ApplicationBackupDBOImp::updateRows(Controller::RdbmsSession& session) {
  object_->update(session);
  ApplicationBackupTable row(session);
  rdbms::ASUpdater updater = row.table.updater();
  updater << row.columns.ext_backup_id.assign(rdbms::DBVStr(backupID_));
  updater.where(idEquals(row.columns.id, id_));
  session.execute(updater);
}

// loadObjectRow() takes two callbacks: the first adds columns and joins to the statement, the
// second copies the fetched values into the members. The package tables are declared out here
// because both callbacks use them.
bool ApplicationBackupDBOImp::loadRow(Controller::RdbmsSession& session, const std::string& uid) {
  PackageTable package(session);
  RegistryObjectTable packageObject(session);
  return loadObjectRow(
      session, uid,
      [&](ApplicationBackupTable& backup, rdbms::ASCursor& cursor, rdbms::Join& from) {
        cursor.Project() << backup.columns.id << packageObject.columns.uid << backup.columns.app_uid
                         << backup.columns.ext_backup_id;
        from = joinReferencedObject(from, backup.columns.package_id, package, packageObject, true);
      },
      [&](ApplicationBackupTable& backup) {
        packageUID_ = textOf(packageObject.values.uid);
        applicationUID_ = textOf(backup.values.app_uid);
        backupID_ = textOf(backup.values.ext_backup_id);
        // Drops the decrypted copy of the settings, so the next getProperties() converts what was
        // just loaded.
        properties_.reset();
      });
}

// Finds the descriptor through the package that the backup names, not through the application, so
// it works after the application itself is gone. A missing UID and an unknown package raise
// different messages.
std::string ApplicationBackupDBOImp::packageDescriptorPath(Controller::RdbmsSession& session) {
  if (packageUID_.empty()) {
    XIB_THROW("Failed to get settings encrypter. Source package is not specified.");
  }
  PackageTable package(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << package.columns.metafile_uri;
  if (!fetchFirst(cursor, withObject(package, object),
                  attributeEquals(object.columns.uid, packageUID_))) {
    XIB_THROW("Failed to get settings encrypter. Source package not found.");
  }
  return textOf(package.values.metafile_uri);
}

// Decrypts on the first call after a load and serves the kept result after that. The object must
// have been saved or loaded before.
const PropertySet& ApplicationBackupDBOImp::getProperties() {
  checkPersistent();
  if (!properties_.isLoaded()) {
    std::string path;
    {
      // The session is held only for the path lookup and is released before the descriptor is
      // read.
      Controller::RdbmsSession session = context_.getSession();
      path = packageDescriptorPath(session);
    }
    const SettingsEncrypter encrypter(Meta::getPackageInfo(path));
    PropertySet clear;
    for (const Property& property : object_->getProperties()) {
      clear.insert(encrypter.decryptGlobalProperty(property));
    }
    // Converted first, so a failure leaves the collection unloaded.
    properties_.setLoaded(std::move(clear));
  }
  return properties_.get();
}

// Gathers the matching UIDs first and loads the objects after that session has been released. With
// no enabled filter only objects marked "y" are listed; a filter of false lists only those marked
// "n", so no single call returns both.
void ApplicationBackupDBOImp::query(List& result, const ApplicationBackupDBOFilter& filter) {
  std::vector<std::string> uids;
  {
    Controller::RdbmsSession session = context_.getSession();
    PackageTable package(session);
    RegistryObjectTable packageObject(session);
    uids = objectUIDsInRowOrder<ApplicationBackupTable>(
        session, [&](rdbms::Join& join, rdbms::ASExpression& condition,
                     ApplicationBackupTable& backup, RegistryObjectTable& object) {
          if (filter.hasUID()) {
            condition = andAlso(condition, attributeEquals(object.columns.uid, filter.getUID()));
          }
          if (filter.hasApplicationUID()) {
            condition = andAlso(condition, attributeEquals(backup.columns.app_uid,
                                                           normalGUID(filter.getApplicationUID())));
          }
          // An unfinished backup is listed only when asked for: it cannot be restored.
          condition = andAlso(
              condition, attributeEquals(object.columns.enabled,
                                         !filter.hasEnabled() || filter.getEnabled() ? "y" : "n"));
          // The package tables are joined only for this filter; otherwise the statement does
          // without them.
          if (filter.hasPackageUID()) {
            join =
                joinReferencedObject(join, backup.columns.package_id, package, packageObject, true);
            condition = andAlso(condition,
                                attributeEquals(packageObject.columns.uid, filter.getPackageUID()));
          }
        });
  }
  loadAll<ApplicationBackupDBOImp>(result, uids);
}

// The trees are deleted through the callback, on the session that the base class passes in for
// removing the row and the object.
void ApplicationBackupDBOImp::remove() {
  removeRowAndObject([this](Controller::RdbmsSession& s) { removeApplicationBackupTrees(s, id_); });
}

void ApplicationBackupDBOImp::removeAll() {
  // Their resource backups first: those would otherwise name backups that are gone.
  removeAllRowsAndObjects([](Controller::RdbmsSession& session) {
    // All backup ids are read before the first delete, and the cursor ends with the block, so no
    // query is open while rows are being removed.
    std::vector<std::int32_t> backups;
    {
      ApplicationBackupTable row(session);
      rdbms::ASCursor cursor = session.cursor();
      cursor.Project() << row.columns.id;
      cursor.execute(rdbms::ASCursor::FETCH_ALL);
      backups = DBOPattern::fetchKeys(cursor, [&row] { return intOf(row.values.id); });
    }
    for (std::int32_t id : backups) removeApplicationBackupTrees(session, id);
  });
}

std::shared_ptr<ApplicationBackupDBO> makeApplicationBackupDBO(const RdbmsContext& context) {
  return std::make_shared<ApplicationBackupDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
