/*
 * Maps one requirement backup row to an object. Reads join the row to its resource backup and on
 * to the registry object that carries the backup's UID, while an update writes only the external
 * backup id. Both single loads go through loadWhere and differ only in the column they match. A
 * search first collects the matching row ids on one session and then loads an object for each id.
 * Saving an object that has no row yet throws.
 */
#include "registry/dba_sqlweave/ResourceRequirementBackupDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Join.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Util/Exception.h"

#include <vector>

namespace Xib {
namespace Registry {

ResourceRequirementBackupDBO::~ResourceRequirementBackupDBO() = default;

namespace DBAccess {

namespace {

const char kClassName[] = "ResourceRequirementBackupDBOImp";

}  // namespace

ResourceRequirementBackupDBOImp::ResourceRequirementBackupDBOImp(const RdbmsContext& context)
    : PlainRows(context, kClassName) {}

ResourceRequirementBackupDBOImp::~ResourceRequirementBackupDBOImp() = default;

// The one field a caller can change, and accordingly the one column updateRows writes.
void ResourceRequirementBackupDBOImp::setBackupID(const std::string& backupID) {
  backupID_ = backupID;
  modified = true;
}

void ResourceRequirementBackupDBOImp::insertRows(Controller::RdbmsSession&) {
  // Rows belong to a resource backup, which makes them; a row of none could never be found
  // again.
  XIB_THROW(
      "A resource requirement backup is made by its resource backup; this one belongs to none.");
}

// The row is addressed by id_, so a load must have filled it first. The UID could not take its
// place, because several rows may share one.
void ResourceRequirementBackupDBOImp::updateRows(Controller::RdbmsSession& session) {
  ResourceRequirementBackupTable row(session);
  updateRow(session, row, id_, row.columns.ext_backup_id.assign(rdbms::DBVStr(backupID_)));
}

std::int32_t ResourceRequirementBackupDBOImp::save() { return saveRows(); }

// Serves load and loadById: byId decides which of the two keys is compared, and the other is
// ignored. Fields are assigned only once a row has been fetched, so a miss leaves the object as it
// was.
bool ResourceRequirementBackupDBOImp::loadWhere(bool byId, std::int32_t id,
                                                const std::string& uid) {
  Controller::RdbmsSession session = context_.getSession();
  ResourceRequirementBackupTable requirement(session);
  ResourceBackupTable backup(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  // Two UIDs are read here and must not be mixed up: the requirement's own column goes to uid_,
  // the registry object's to resourceBackupUID_.
  cursor.Project() << requirement.columns.id << requirement.columns.uid << requirement.columns.type
                   << requirement.columns.requirement_id << requirement.columns.ext_backup_id
                   << object.columns.uid;
  cursor.Project().from(joinReferencedObject(
      requirement.table, requirement.columns.resource_backup_id, backup, object, true));
  cursor.Project().where(byId ? idEquals(requirement.columns.id, id)
                              : attributeEquals(requirement.columns.uid, uid));
  // A UID that repeats names the oldest of its rows.
  cursor.Project().orderBy(requirement.columns.id, rdbms::OrderByExpression::ASC);
  // Only the first row is wanted, and the ascending order makes it the lowest id: if rows 4 and 9
  // share a UID, loading by that UID gives row 4.
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  if (cursor.Fetch() != 1) return false;
  id_ = intOf(requirement.values.id);
  uid_ = textOf(requirement.values.uid);
  type_ = textOf(requirement.values.type);
  // The name is the requirement id column, so the requirement id filter in find matches the same
  // text getName returns.
  name_ = textOf(requirement.values.requirement_id);
  backupID_ = textOf(requirement.values.ext_backup_id);
  resourceBackupUID_ = textOf(object.values.uid);
  persistent = true;
  return true;
}

bool ResourceRequirementBackupDBOImp::load(const std::string& uid) {
  return loadWhere(false, 0, uid);
}

bool ResourceRequirementBackupDBOImp::loadById(std::int32_t id) { return loadWhere(true, id, {}); }

void ResourceRequirementBackupDBOImp::find(List& result,
                                           const ResourceRequirementBackupDBOFilter& filter) {
  // Declared outside the block so that the ids outlive the session; each loadById below opens a
  // session of its own.
  std::vector<std::int32_t> ids;
  {
    Controller::RdbmsSession session = context_.getSession();
    ResourceBackupTable backup(session);
    RegistryObjectTable object(session);
    ids = rowIds<ResourceRequirementBackupTable>(
        session, [&](rdbms::ASCursor& cursor, rdbms::ASExpression& condition,
                     ResourceRequirementBackupTable& requirement) {
          // Each filter that is set narrows the condition further, so a row has to meet all of
          // them. With no filter set the condition stays as rowIds passed it in.
          if (filter.hasUID()) {
            condition =
                andAlso(condition, attributeEquals(requirement.columns.uid, filter.getUID()));
          }
          if (filter.hasRequirementID()) {
            condition = andAlso(condition, attributeEquals(requirement.columns.requirement_id,
                                                           filter.getRequirementID()));
          }
          if (filter.hasExternalBackupID()) {
            condition = andAlso(condition, attributeEquals(requirement.columns.ext_backup_id,
                                                           filter.getExternalBackupID()));
          }
          // The other filters use the requirement's own columns, so the two extra tables are
          // joined only when the backup's UID has to be compared.
          if (filter.hasResourceBackupUID()) {
            cursor.Project().from(joinReferencedObject(
                requirement.table, requirement.columns.resource_backup_id, backup, object, true));
            condition = andAlso(condition,
                                attributeEquals(object.columns.uid, filter.getResourceBackupUID()));
          }
          cursor.Project().orderBy(requirement.columns.id, rdbms::OrderByExpression::ASC);
        });
  }
  // Each object is loaded from the row that matched, not from another row of the same UID.
  DBOPattern::loadEach<ResourceRequirementBackupDBOImp>(
      context_, ids, result,
      [](ResourceRequirementBackupDBOImp& object, std::int32_t id) { object.loadById(id); });
}

void ResourceRequirementBackupDBOImp::remove() { removeRow(); }

std::shared_ptr<ResourceRequirementBackupDBO> makeResourceRequirementBackupDBO(
    const RdbmsContext& context) {
  return std::make_shared<ResourceRequirementBackupDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
