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

rdbms::ASExpression idEquals(const rdbms::ASAttribute& column, std::int32_t id) {
  return column == rdbms::ASExpression(rdbms::Buffer_t<int, int>(id));
}

std::int32_t intOf(const rows::Int& buffer) { return buffer.IsNull() ? 0 : buffer.value(); }

std::int32_t findPackageId(Controller::RdbmsSession& session, const std::string& uid) {
  PackageTable package(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << package.columns.id;
  cursor.Project().from(package.table.innerJoin(object.table)
                            .on(package.columns.registry_object_id == object.columns.id));
  cursor.Project().where(attributeEquals(object.columns.uid, uid));
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  return cursor.Fetch() == 1 ? intOf(package.values.id) : 0;
}

// The UIDs of the application's resources without a parent, in the order they were made.
std::vector<std::string> topLevelResources(Controller::RdbmsSession& session,
                                           const std::string& applicationUID) {
  ResourceTable resource(session);
  RegistryObjectTable object(session);
  ApplicationTable application(session);
  RegistryObjectTable applicationObject(object.table);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << object.columns.uid;
  cursor.Project().from(
      resource.table.innerJoin(object.table)
          .on(resource.columns.registry_object_id == object.columns.id)
          .innerJoin(application.table)
          .on(resource.columns.app_id == application.columns.id)
          .innerJoin(applicationObject.table)
          .on(application.columns.registry_object_id == applicationObject.columns.id));
  cursor.Project().where(attributeEquals(applicationObject.columns.uid, applicationUID) &&
                         resource.columns.parent_resource_id.IsNull());
  cursor.Project().orderBy(resource.columns.id, rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  return DBOPattern::fetchKeys(cursor, [&object] { return object.values.uid.value(); });
}

}  // namespace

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
  std::set<std::int32_t> visited;
  for (std::int32_t id : tops) removeResourceBackupTree(session, id, visited);
}

const char* const ApplicationBackupDBOImp::TYPE = "xib.application.backup";

ApplicationBackupDBOImp::ApplicationBackupDBOImp(const RdbmsContext& context)
    : context_(context), object_(std::make_unique<RegistryObjectDBOImp>(context, TYPE)) {}

ApplicationBackupDBOImp::~ApplicationBackupDBOImp() = default;

void ApplicationBackupDBOImp::addProperty(const Property&) {
  XIB_THROW("ApplicationBackupDBOImp::addProperty is not implemented.");
}
void ApplicationBackupDBOImp::setProperties(const PropertySet&) {
  XIB_THROW("ApplicationBackupDBOImp::setProperties is not implemented.");
}
void ApplicationBackupDBOImp::clearProperties() {
  XIB_THROW("ApplicationBackupDBOImp::clearProperties is not implemented.");
}

void ApplicationBackupDBOImp::setBackupID(const std::string& backupID) {
  backupID_ = backupID;
  modified = true;
}
void ApplicationBackupDBOImp::setApplicationUID(const std::string& uid) {
  applicationUID_ = uid;
  modified = true;
}
void ApplicationBackupDBOImp::setPackageUID(const std::string& uid) {
  packageUID_ = uid;
  modified = true;
}

std::int32_t ApplicationBackupDBOImp::insert(Controller::RdbmsSession& session) {
  // A backup must name a stored package: one that does not could never be loaded again.
  // Refused before anything is written.
  const std::int32_t package = findPackageId(session, packageUID_);
  if (package < 1) XIB_THROW("Package '" + packageUID_ + "' does not exist.");

  const std::int32_t objectId = object_->insert(session);
  ApplicationBackupTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.registry_object_id << row.columns.app_uid
           << row.columns.package_id << row.columns.ext_backup_id;
  row.values.id.SetNull();
  row.values.registry_object_id = objectId;
  row.values.app_uid = normalGUID(applicationUID_);
  row.values.package_id = package;
  row.values.ext_backup_id = backupID_;
  session.execute(inserter);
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
    ResourceBackupDBOImp resource(context_, uid);
    resource.setApplicationBackupUID(object_->getUID());
    resource.insertTree(session);
  }
  // Read back, so the object's tags and copied settings come from the database.
  object_->load(session, object_->getUID());
  id_ = backupId;
  return id_;
}

std::int32_t ApplicationBackupDBOImp::update(Controller::RdbmsSession& session) {
  object_->update(session);
  ApplicationBackupTable row(session);
  rdbms::ASUpdater updater = row.table.updater();
  updater << row.columns.ext_backup_id.assign(rdbms::DBVStr(backupID_));
  updater.where(idEquals(row.columns.id, id_));
  session.execute(updater);
  return id_;
}

std::int32_t ApplicationBackupDBOImp::save() {
  // A failed first save leaves the object as it was, so saving it again writes everything.
  const std::int32_t oldId = id_;
  const bool oldPersistent = persistent;
  DBOPattern::save(
      *this, context_, kClassName, id_ < 1, [this](Controller::RdbmsSession& s) { insert(s); },
      [this](Controller::RdbmsSession& s) { update(s); },
      [this, oldId, oldPersistent] {
        if (oldId < 1) object_ = std::make_unique<RegistryObjectDBOImp>(context_, TYPE);
        id_ = oldId;
        persistent = oldPersistent;
      });
  return id_;
}

bool ApplicationBackupDBOImp::loadRow(Controller::RdbmsSession& session, const std::string& uid) {
  auto object = std::make_unique<RegistryObjectDBOImp>(context_, TYPE);
  if (!object->load(session, uid)) return false;

  ApplicationBackupTable backup(session);
  PackageTable package(session);
  RegistryObjectTable packageObject(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << backup.columns.id << packageObject.columns.uid << backup.columns.app_uid
                   << backup.columns.ext_backup_id;
  cursor.Project().from(backup.table.innerJoin(package.table)
                            .on(backup.columns.package_id == package.columns.id)
                            .innerJoin(packageObject.table)
                            .on(package.columns.registry_object_id == packageObject.columns.id));
  cursor.Project().where(idEquals(backup.columns.registry_object_id, object->getId()));
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  if (cursor.Fetch() != 1) return false;

  object_ = std::move(object);
  id_ = intOf(backup.values.id);
  packageUID_ = textOf(packageObject.values.uid);
  applicationUID_ = textOf(backup.values.app_uid);
  backupID_ = textOf(backup.values.ext_backup_id);
  properties_.reset();
  return true;
}

bool ApplicationBackupDBOImp::load(const std::string& uid) {
  Controller::RdbmsSession session = context_.getSession();
  const bool found = loadRow(session, uid);
  if (found) persistent = true;
  return found;
}

std::string ApplicationBackupDBOImp::packageDescriptorPath(Controller::RdbmsSession& session) {
  if (packageUID_.empty()) {
    XIB_THROW("Failed to get settings encrypter. Source package is not specified.");
  }
  PackageTable package(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << package.columns.metafile_uri;
  cursor.Project().from(package.table.innerJoin(object.table)
                            .on(package.columns.registry_object_id == object.columns.id));
  cursor.Project().where(attributeEquals(object.columns.uid, packageUID_));
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  if (cursor.Fetch() != 1) {
    XIB_THROW("Failed to get settings encrypter. Source package not found.");
  }
  return textOf(package.values.metafile_uri);
}

const PropertySet& ApplicationBackupDBOImp::getProperties() {
  checkPersistent();
  if (!properties_.isLoaded()) {
    std::string path;
    {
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

void ApplicationBackupDBOImp::query(List& result, const ApplicationBackupDBOFilter& filter) {
  std::vector<std::string> uids;
  {
    Controller::RdbmsSession session = context_.getSession();
    ApplicationBackupTable backup(session);
    RegistryObjectTable object(session);
    PackageTable package(session);
    RegistryObjectTable packageObject(object.table);
    rdbms::Join join = backup.table.innerJoin(object.table)
                           .on(backup.columns.registry_object_id == object.columns.id);
    rdbms::ASExpression condition;
    if (filter.hasUID()) {
      condition = andAlso(condition, attributeEquals(object.columns.uid, filter.getUID()));
    }
    if (filter.hasApplicationUID()) {
      condition = andAlso(condition, attributeEquals(backup.columns.app_uid,
                                                     normalGUID(filter.getApplicationUID())));
    }
    if (filter.hasPackageUID()) {
      join = join.innerJoin(package.table)
                 .on(package.columns.id == backup.columns.package_id)
                 .innerJoin(packageObject.table)
                 .on(packageObject.columns.id == package.columns.registry_object_id);
      condition =
          andAlso(condition, attributeEquals(packageObject.columns.uid, filter.getPackageUID()));
    }
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << object.columns.uid;
    cursor.Project().from(join);
    if (!condition.isEmpty()) cursor.Project().where(condition);
    cursor.Project().orderBy(backup.columns.id, rdbms::OrderByExpression::ASC);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    uids = DBOPattern::fetchKeys(cursor, [&object] { return object.values.uid.value(); });
  }
  DBOPattern::loadEach<ApplicationBackupDBOImp>(context_, uids, result);
}

void ApplicationBackupDBOImp::remove() {
  DBOPattern::remove(*this, context_, kClassName, [this](Controller::RdbmsSession& s) {
    removeApplicationBackupTrees(s, id_);
    ApplicationBackupTable row(s);
    rdbms::ASDeleter deleter = row.table.deleter();
    deleter.where(idEquals(row.columns.id, id_));
    s.execute(deleter);
    object_->remove(s);
  });
}

void ApplicationBackupDBOImp::removeAll() {
  Controller::RdbmsSession session = context_.getSession();
  std::vector<std::int32_t> backups;
  {
    ApplicationBackupTable row(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << row.columns.id;
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    backups = DBOPattern::fetchKeys(cursor, [&row] { return intOf(row.values.id); });
  }
  // Their resource backups first: those would otherwise name backups that are gone.
  for (std::int32_t id : backups) removeApplicationBackupTrees(session, id);
  ApplicationBackupTable backup(session);
  rdbms::ASDeleter rows = backup.table.deleter();
  session.execute(rows);
  RegistryObjectTable object(session);
  rdbms::ASDeleter objects = object.table.deleter();
  objects.where(attributeEquals(object.columns.type, TYPE));
  session.execute(objects);
  session.commit();
}

std::shared_ptr<ApplicationBackupDBO> makeApplicationBackupDBO(const RdbmsContext& context) {
  return std::make_shared<ApplicationBackupDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
