/*
 * Stores, loads and searches applications, each a registry object plus a row pointing at a
 * package, a package configuration and optionally a master application. Callers work with UIDs;
 * saving turns them into row ids, refusing an unknown package or configuration, and loading turns
 * them back. The same row carries an operation mark, which replaceOperation() swaps in one
 * conditional update on a session of its own, so that processes can use it to exclude one another.
 * Searching filters in SQL except for the minimum version, which is compared on the fetched rows.
 */
#include "registry/dba_sqlweave/ApplicationDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Join.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/Vercmp.h"
#include "xib/Util/Exception.h"

#include <limits>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {

ApplicationDBO::~ApplicationDBO() = default;

namespace DBAccess {

namespace {

const char kClassName[] = "ApplicationDBOImp";
const char kTagTable[] = "xib_registry_object_tag";

const std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();

// A signed 64-bit decimal: an optional sign, then digits only, within range; anything else
// reads as 0.
std::int64_t parseInt64OrZero(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // An empty text or a lone sign has no digits and reads as 0.
  if (i == text.size()) return 0;
  // Accumulated as a negative number, whose range holds the int64 minimum.
  std::int64_t value = 0;
  // The minimum, -9223372036854775808, has no positive counterpart, so only a negative running
  // value can reach it without overflow.
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    // Tests for overflow before the step is taken. With the value at -922337203685477580, a digit
    // 8 gives the limit -922337203685477580 and passes, reaching the minimum exactly; a digit 9
    // gives the limit -922337203685477579, so the text reads as 0.
    if (value < (lowest + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (!negative) {
    // 9223372036854775808 without a minus sign is one above the largest value, and negating the
    // minimum would overflow.
    if (value == lowest) return 0;
    return -value;
  }
  return value;
}

}  // namespace

const char* const ApplicationDBOImp::TYPE = "xib.application";

ApplicationDBOImp::ApplicationDBOImp(const RdbmsContext& context)
    : ObjectRows(context, TYPE, kClassName, false) {}

void ApplicationDBOImp::setMasterUID(const std::string& uid) {
  masterUID_ = uid;
  modified = true;
}

// The flag tells updateRows() that the reference must be resolved and written again; without it a
// save leaves the column alone.
void ApplicationDBOImp::setPackageUID(const std::string& uid) {
  packageUIDChanged_ = true;
  packageUID_ = uid;
  modified = true;
}

void ApplicationDBOImp::setPackageConfigurationUID(const std::string& uid) {
  packageConfigurationUIDChanged_ = true;
  packageConfigurationUID_ = uid;
  modified = true;
}

std::int32_t ApplicationDBOImp::findMasterApplicationId(Controller::RdbmsSession& session,
                                                        const std::string& uid) {
  return rowIdByObjectUID<ApplicationTable>(session, uid);
}

// MIN gives one row even when nothing matches, with a null that ends up below 1 and is refused,
// and it keeps a UID found twice from making the subquery fail. The parameters are bound by
// position: package first, configuration second.
void ApplicationDBOImp::findReferences(Controller::RdbmsSession& session, std::int32_t& package,
                                       std::int32_t& configuration) {
  // Both ids in one statement, one text for every call (prepared once per connection).
  rdbms::ASCursor cursor = session.asSession().toPlain().cursor(
      "SELECT (SELECT MIN(p.id) FROM xib_package p INNER JOIN xib_registry_object o"
      " ON o.id = p.registry_object_id WHERE o.uid = ?),"
      " (SELECT MIN(c.id) FROM xib_package_configuration c WHERE c.uid = ?)",
      {rows::Wide(packageUID_), rows::Wide(packageConfigurationUID_)});
  package = 0;
  configuration = 0;
  if (cursor.Fetch() == 1) {
    package = intOf(rows::Int(cursor[0]));
    configuration = intOf(rows::Int(cursor[1]));
  }
  // An application must point at rows that exist: one that does not could never be loaded
  // again, and the database refuses it anyway. Refused before anything is written.
  if (package < 1) XIB_THROW("Package '" + packageUID_ + "' does not exist.");
  if (configuration < 1) {
    XIB_THROW("Package configuration '" + packageConfigurationUID_ + "' does not exist.");
  }
}

// The references are resolved before the object row is inserted, so an unknown package or
// configuration leaves no half-made application behind.
void ApplicationDBOImp::insertRows(Controller::RdbmsSession& session) {
  std::int32_t package = 0, configuration = 0;
  findReferences(session, package, configuration);
  const std::int32_t objectId = object_->insert(session);

  ApplicationTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.registry_object_id << row.columns.master_app_id
           << row.columns.package_id << row.columns.package_config_id << row.columns.name
           << row.columns.op_name << row.columns.op_host << row.columns.op_pid
           << row.columns.op_start;
  row.values.id.SetNull();
  // The mark goes in with the row itself, so the application never exists in the table unmarked
  // between an insert and a later update.
  if (initialOperation_) {
    row.values.op_name = initialOperation_->operation;
    row.values.op_host = initialOperation_->host;
    row.values.op_pid = initialOperation_->pid;
    row.values.op_start = initialOperation_->processStart;
  } else {
    // A null op_name is what readOperation() and replaceOperation() take to mean that no operation
    // is running.
    row.values.op_name.SetNull();
    row.values.op_host.SetNull();
    row.values.op_pid.SetNull();
    row.values.op_start.SetNull();
  }
  // Unlike the package and the configuration, a master that is not found is not refused: the
  // application is stored without one.
  std::int32_t master = 0;
  if (!masterUID_.empty()) master = findMasterApplicationId(session, masterUID_);
  if (master > 0) {
    row.values.master_app_id = master;
  } else {
    row.values.master_app_id.SetNull();
  }
  row.values.registry_object_id = objectId;
  row.values.package_id = package;
  row.values.package_config_id = configuration;
  row.values.name = name_;
  session.execute(inserter);
  // The id was null in the insert and assigned by the database.
  id_ = row.values.id.value();
  masterAppId_ = master;
}

// Of the application's own row, only the two references can change here; the name and the master
// are written by insertRows() alone.
void ApplicationDBOImp::updateRows(Controller::RdbmsSession& session) {
  object_->update(session);
  if (!packageUIDChanged_ && !packageConfigurationUIDChanged_) return;
  std::int32_t package = 0, configuration = 0;
  findReferences(session, package, configuration);
  ApplicationTable row(session);
  rdbms::ASUpdater updater = row.table.updater();
  // Both columns are written even if one reference changed, since findReferences() resolves both;
  // the other simply gets its current id again.
  updater << row.columns.package_id.assign(rdbms::Buffer_t<int, int>(package))
          << row.columns.package_config_id.assign(rdbms::Buffer_t<int, int>(configuration));
  updater.where(idEquals(row.columns.id, id_));
  session.execute(updater);
}

// Gives nothing both when no mark is set and when the row is gone, so callers cannot tell these
// two cases apart. The other three columns may be null and then leave the mark's defaults.
std::optional<OperationMark> ApplicationDBOImp::readOperation() {
  checkPersistent();
  Controller::RdbmsSession session = context_.getSession();
  ApplicationTable row(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.op_name << row.columns.op_host << row.columns.op_pid
                   << row.columns.op_start;
  if (!fetchFirst(cursor, idEquals(row.columns.id, id_)) || row.values.op_name.IsNull()) {
    return std::nullopt;
  }
  OperationMark mark;
  mark.operation = row.values.op_name.value();
  if (!row.values.op_host.IsNull()) mark.host = row.values.op_host.value();
  if (!row.values.op_pid.IsNull()) mark.pid = row.values.op_pid.value();
  if (!row.values.op_start.IsNull()) mark.processStart = row.values.op_start.value();
  return mark;
}

// A compare-and-swap: the expected mark is part of the update's condition, so checking and writing
// are one statement. If two callers both expect no mark and the first one sets its own, the second
// no longer matches the row, changes nothing and gets false. Reading the mark first and writing it
// unconditionally would let both succeed.
bool ApplicationDBOImp::replaceOperation(const std::optional<OperationMark>& expected,
                                         const std::optional<OperationMark>& next) {
  checkPersistent();
  unsigned changed = 0;
  Controller::RdbmsSession session = context_.getSession();
  try {
    ApplicationTable row(session);
    rdbms::ASUpdater updater = row.table.updater();
    if (next) {
      updater << row.columns.op_name.assign(rdbms::DBVStr(next->operation))
              << row.columns.op_host.assign(rdbms::DBVStr(next->host))
              << row.columns.op_pid.assign(rdbms::Buffer_t<int, int>(next->pid))
              << row.columns.op_start.assign(rdbms::DBVStr(next->processStart));
    } else {
      // Clearing assigns null to all four columns, using the row's own values as typed nulls.
      row.values.op_name.SetNull();
      row.values.op_host.SetNull();
      row.values.op_pid.SetNull();
      row.values.op_start.SetNull();
      updater << row.columns.op_name.assign(row.values.op_name)
              << row.columns.op_host.assign(row.values.op_host)
              << row.columns.op_pid.assign(row.values.op_pid)
              << row.columns.op_start.assign(row.values.op_start);
    }
    rdbms::ASExpression where = idEquals(row.columns.id, id_);
    // All four columns must match, so a mark with the same operation and host but another process
    // id or start is not mistaken for the expected one. Expecting no mark requires a null op_name.
    if (expected) {
      where = where && attributeEquals(row.columns.op_name, expected->operation) &&
              attributeEquals(row.columns.op_host, expected->host) &&
              idEquals(row.columns.op_pid, expected->pid) &&
              attributeEquals(row.columns.op_start, expected->processStart);
    } else {
      where = where && row.columns.op_name.IsNull();
    }
    updater.where(where);
    changed = session.execute(updater);
    // Commits also when no row matched; that is an ordinary outcome, reported by the return value
    // and not by an exception.
    session.commit();
  } catch (const std::exception& failure) {
    // The rollback comes before the message is built, so the failed statement's transaction is
    // over by then. Only a lock wait that ended is turned into a message naming the application;
    // other failures pass on unchanged.
    session.rollback();
    if (!Controller::lockWaitEnded(failure)) throw;
    XIB_THROW(Controller::rowsHeldMessage(
        "the operation mark of application with id " + getUID() + " (its row)",
        context_.getStorageDescriptor()));
  } catch (...) {
    session.rollback();
    throw;
  }
  return changed == 1;
}

// Reads the row with its package and configuration UIDs in one statement. The configuration is
// joined with an inner join, so an application whose configuration row is missing counts as not
// found.
bool ApplicationDBOImp::loadRow(Controller::RdbmsSession& session, const std::string& uid) {
  PackageConfigurationTable configuration(session);
  PackageTable package(session);
  RegistryObjectTable packageObject(session);
  const bool found = loadObjectRow(
      session, uid,
      [&](ApplicationTable& application, rdbms::ASCursor& cursor, rdbms::Join& from) {
        cursor.Project() << application.columns.id << application.columns.master_app_id
                         << packageObject.columns.uid << configuration.columns.uid
                         << application.columns.name;
        from = joinReferencedObject(
            from.innerJoin(configuration.table)
                .on(application.columns.package_config_id == configuration.columns.id),
            application.columns.package_id, package, packageObject, true);
      },
      [&](ApplicationTable& application) {
        masterAppId_ = intOf(application.values.master_app_id);
        packageUID_ = packageObject.values.uid.value();
        packageConfigurationUID_ = configuration.values.uid.value();
        name_ = application.values.name.value();
      });
  // A null master id was read as 0. The master is optional, so its UID is fetched by a second
  // statement; one more inner join above would hide every application that has none.
  if (!found || masterAppId_ == 0) return found;

  ApplicationTable master(session);
  RegistryObjectTable masterObject(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << masterObject.columns.uid;
  if (fetchFirst(cursor, withObject(master, masterObject),
                 idEquals(master.columns.id, masterAppId_))) {
    masterUID_ = masterObject.values.uid.value();
  }
  return true;
}

// The filters that are set must all hold. Tables beyond application, object and package are joined
// only when a filter needs them.
void ApplicationDBOImp::query(List& result, const ApplicationDBOFilter& filter) {
  Controller::RdbmsSession session = context_.getSession();
  // The master's UID is resolved to a row id once, up front, so the main statement can compare a
  // plain column.
  std::int32_t master = 0;
  if (filter.hasMasterUID()) {
    master = findMasterApplicationId(session, filter.getMasterUID());
    // No application has that master.
    if (master == 0) return;
  }

  ApplicationTable application(session);
  RegistryObjectTable object(session);
  PackageTable package(session);
  rdbms::Join join = withObject(application, object)
                         .innerJoin(package.table)
                         .on(application.columns.package_id == package.columns.id);
  rdbms::ASExpression condition;
  if (filter.hasUID()) {
    condition = condition && attributeEquals(object.columns.uid, filter.getUID());
  }
  if (filter.hasMasterUID()) {
    condition = condition && idEquals(application.columns.master_app_id, master);
  }
  // A second use of the registry object table, for the package's object; the first one stands for
  // the application's.
  RegistryObjectTable packageObject(object.table);
  if (filter.hasPackageUID()) {
    condition = condition && attributeEquals(packageObject.columns.uid, filter.getPackageUID());
    join = join.innerJoin(packageObject.table)
               .on(package.columns.registry_object_id == packageObject.columns.id);
  }
  PackageConfigurationTable configuration(session);
  if (filter.hasPackageConfigurationUID()) {
    condition = condition &&
                attributeEquals(configuration.columns.uid, filter.getPackageConfigurationUID());
    join = join.innerJoin(configuration.table)
               .on(application.columns.package_config_id == configuration.columns.id);
  }
  if (filter.hasTagValues()) {
    for (const auto& entry : filter.getTagValues()) {
      // Each name and value pair gets its own join to the tag table. For a filter of a=1 and b=2,
      // a single join would ask one tag row to have both names and would never match.
      rdbms::ASDomain tag = session.domain(kTagTable);
      condition = condition && (attributeEquals(tag["name"], entry.first) &&
                                attributeEquals(tag["value"], entry.second));
      join = join.innerJoin(tag).on(tag["registry_object_id"] == object.columns.id);
    }
  }
  if (filter.hasEnabled()) {
    condition =
        condition && attributeEquals(object.columns.enabled, filter.getEnabled() ? "y" : "n");
  }

  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << object.columns.uid << package.columns.version << package.columns.release;
  cursor.Project().from(join);
  cursor.Project().where(condition);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);

  const bool checkVersion = filter.hasMinVersion();
  const std::string minimum = filter.getMinVersion();
  std::vector<std::string> uids;
  while (cursor.Fetch() == 1) {
    if (checkVersion) {
      const std::string version =
          package.values.version.IsNull() ? std::string() : package.values.version.value();
      const std::string release =
          package.values.release.IsNull() ? std::string() : package.values.release.value();
      // Version and release are joined into one text before the comparison, so version 1.2 with
      // release 3 is compared as "1.2-3". An application exactly at the minimum stays in the
      // result.
      if (Controller::vercmp(version + "-" + release, minimum) < 0) continue;
    }
    uids.push_back(object.values.uid.value());
  }
  cursor.close();
  // Loaded after the cursor is done, so no two statements of the session are open at once.
  DBOPattern::loadEach<ApplicationDBOImp>(context_, uids, result);
}

// Adds up one property over the application's resources of the given service. Only positive values
// count: "10", "-1", "abc" and "5" give 15. The excluded resource lets a caller get the total of
// the others.
std::int64_t ApplicationDBOImp::getResourcePropertyAggregatedValue(
    const std::string& serviceID, const std::string& propertyName,
    const std::string& excludedResourceUID) {
  checkPersistent();
  Controller::RdbmsSession session = context_.getSession();
  RegistryObjectSettingTable setting(session);
  RegistryObjectTable object(session);
  ResourceTable resource(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << setting.columns.value;
  cursor.Project().from(withObject(setting, object)
                            .innerJoin(resource.table)
                            .on(resource.columns.registry_object_id == object.columns.id));
  // The settings belong to the resource's registry object, which is why the join goes from setting
  // to object to resource.
  rdbms::ASExpression condition = (attributeEquals(resource.columns.service_id, serviceID) &&
                                   idEquals(resource.columns.app_id, id_)) &&
                                  attributeEquals(setting.columns.name, propertyName);
  // An empty UID means that no resource is excluded.
  if (!excludedResourceUID.empty()) {
    condition = condition &&
                (object.columns.uid != rdbms::ASExpression(rdbms::DBVStr(excludedResourceUID)));
  }
  cursor.Project().where(condition);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  std::int64_t total = 0;
  while (cursor.Fetch() == 1) {
    const std::int64_t value = parseInt64OrZero(setting.values.value.value());
    if (value <= 0) continue;
    // Compares by subtraction because adding first could overflow. The total is never negative, so
    // the difference stays in range.
    if (value > kMaxInt64 - total) {
      // The sum stops at the largest value; further positive numbers could not change it, so the
      // remaining rows are not read.
      total = kMaxInt64;
      break;
    }
    total += value;
  }
  cursor.close();
  return total;
}

std::shared_ptr<ApplicationDBO> makeApplicationDBO(const RdbmsContext& context) {
  return std::make_shared<ApplicationDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
