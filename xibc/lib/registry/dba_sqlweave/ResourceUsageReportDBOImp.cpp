/*
 * Keeps usage reports of resources and their counters in the database. A report object handles its
 * row together with its counters as one set, while a counter object handles a single counter row
 * by its id. Loading either one locks the row before reading it, so a load, change and save belong
 * in one registry transaction. The report's stamp, in epoch seconds, is written on insert, update
 * and touch, and the reported delay is measured from it. Searches collect row ids on one session
 * and build the objects after it has ended.
 */
#include "registry/dba_sqlweave/ResourceUsageReportDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Join.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "xib/Util/Exception.h"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

ResourceUsageReportDBO::~ResourceUsageReportDBO() = default;
ResourceUsageCounterDBO::~ResourceUsageCounterDBO() = default;

namespace DBAccess {

namespace {

using BigInt = rows::Big;

// A NULL column reads as 0, so after loading, a missing number and a stored 0 look the same.
std::int64_t bigOf(const BigInt& buffer) { return buffer.IsNull() ? 0 : buffer.value(); }

// Takes the row's write lock (a no-op update): inside a registry transaction a load, change and
// save of the row then excludes every other such sequence until the transaction ends, so
// concurrent updates are never lost. Outside a transaction the lock ends with the load.
template <typename Row>
void lockRow(Controller::RdbmsSession& session, rdbms::ASAttribute Row::Columns::*column,
             std::int32_t id) {
  Row row(session);
  // The column comes as a pointer to member so that one helper serves both tables: reports pass
  // poll_interval, counters pass value.
  const rdbms::ASAttribute& locked = row.columns.*column;
  updateRow(session, row, id, locked.assign(rdbms::ASExpression(locked)));
}

}  // namespace

// Uses this process's clock, not the database server's, and drops fractions of a second. Stamps
// and delays both come from it, so hosts whose clocks differ see delays shifted by that
// difference.
std::int64_t currentEpochSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<ResourceUsageReportDBO> makeResourceUsageReportDBO(const RdbmsContext& context) {
  return std::make_shared<ResourceUsageReportDBOImp>(context);
}

std::shared_ptr<ResourceUsageCounterDBO> makeResourceUsageCounterDBO(const RdbmsContext& context) {
  return std::make_shared<ResourceUsageCounterDBOImp>(context);
}

// ---- report

ResourceUsageReportDBOImp::ResourceUsageReportDBOImp(const RdbmsContext& context)
    : PlainRows(context, "ResourceUsageReportDBOImp") {}

ResourceUsageReportDBOImp::~ResourceUsageReportDBOImp() = default;

// Gives 0 while the object is not stored. Otherwise the difference is taken in 64 bits and clamped
// to the 32-bit result: at time 1700000000 a stamp of 1699999940 gives 60, while a stamp of
// -1000000000 would give 2700000000 and is returned as 2147483647. A stamp in the future gives a
// negative delay.
std::int32_t ResourceUsageReportDBOImp::getLastUpdateDelay() const {
  if (!persistent) return 0;
  const std::int64_t delay = currentEpochSeconds() - lastUpdate_;
  if (delay > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (delay < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(delay);
}

void ResourceUsageReportDBOImp::setResourceUID(const std::string& uid) {
  resourceUID_ = uid;
  modified = true;
}

// Affects what is stored only on the first save: insertRows keeps a stamp other than 0, whereas
// updateRows replaces it with the current time.
void ResourceUsageReportDBOImp::setLastUpdateTimestamp(std::int64_t seconds) {
  lastUpdate_ = seconds;
  modified = true;
}

void ResourceUsageReportDBOImp::setPollInterval(int seconds) {
  pollInterval_ = seconds;
  modified = true;
}

// The counters are read on first use and then kept in counters_, so later calls run no query.
// checkPersistent comes first because the query needs the id of a stored report. The result is a
// copy, so changes to it take effect only through setCounters.
ResourceUsageReportDBO::Counters ResourceUsageReportDBOImp::getCounters() {
  checkPersistent();
  if (!counters_.isLoaded()) {
    Controller::RdbmsSession session = context_.getSession();
    ResourceUsageCounterTable row(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << row.columns.counter_id << row.columns.unit << row.columns.value
                     << row.columns.limit_value;
    cursor.Project().where(idEquals(row.columns.report_id, id_));
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    Counters loaded;
    while (cursor.Fetch() == 1) {
      UsageCounter counter(textOf(row.values.counter_id), textOf(row.values.unit));
      counter.setValue(intOf(row.values.value));
      counter.setLimit(bigOf(row.values.limit_value));
      loaded.insert(counter);
    }
    counters_.setLoaded(std::move(loaded));
  }
  return counters_.get();
}

// Replaces the whole set instead of merging into it; a counter left out of the argument is gone
// after the save.
void ResourceUsageReportDBOImp::setCounters(const Counters& counters) {
  counters_.clear();
  for (const UsageCounter& counter : counters) counters_.add(counter);
  modified = true;
}

// The lock is taken before the read. In the opposite order another transaction could change the
// row between the two, and a later save would overwrite that change with values based on the old
// row.
bool ResourceUsageReportDBOImp::loadRow(Controller::RdbmsSession& session, int id) {
  lockRow<ResourceUsageReportTable>(session, &ResourceUsageReportTable::Columns::poll_interval, id);
  ResourceUsageReportTable report(session);
  ResourceTable resource(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << report.columns.id << report.columns.last_update_timestamp
                   << report.columns.poll_interval << object.columns.uid;
  // The inner joins lead from the report through its resource to the registry object, which holds
  // the UID. A report lacking either row counts as not found.
  cursor.Project().from(report.table.innerJoin(resource.table)
                            .on(resource.columns.id == report.columns.resource_id)
                            .innerJoin(object.table)
                            .on(object.columns.id == resource.columns.registry_object_id));
  // Nothing is assigned before this point, so a miss leaves the fields unchanged.
  if (!fetchFirst(cursor, idEquals(report.columns.id, id))) return false;
  id_ = report.values.id.value();
  lastUpdate_ = bigOf(report.values.last_update_timestamp);
  pollInterval_ = intOf(report.values.poll_interval);
  resourceUID_ = textOf(object.values.uid);
  return true;
}

bool ResourceUsageReportDBOImp::load(int id) {
  checkNotRemoved();
  Controller::RdbmsSession session = context_.getSession();
  const bool found = loadRow(session, id);
  if (found) persistent = true;
  return found;
}

// Used by both insertRows and updateRows. id_ must already be the report's row id, since each
// counter row is tied to it.
void ResourceUsageReportDBOImp::insertCounters(Controller::RdbmsSession& session) {
  const Counters& counters = counters_.get();
  if (counters.empty()) return;
  ResourceUsageCounterTable row(session);
  // One statement serves all counters: every pass overwrites the row buffers and executes it
  // again, with report_id set once before the loop.
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.report_id << row.columns.counter_id << row.columns.unit
           << row.columns.value << row.columns.limit_value;
  row.values.report_id = id_;
  for (const UsageCounter& counter : counters) {
    row.values.counter_id = counter.getName();
    row.values.unit = counter.getUnit();
    row.values.value = counter.getValue();
    row.values.limit_value = static_cast<long long>(counter.getLimit());
    session.execute(inserter);
  }
}

void ResourceUsageReportDBOImp::insertRows(Controller::RdbmsSession& session) {
  // The time written is the one the report holds from now on, so its delay starts at 0.
  const std::int64_t stamp = lastUpdate_ != 0 ? lastUpdate_ : currentEpochSeconds();
  // The report row needs its resource: the row is inserted only with the resource's row found
  // by its UID, in the same statement, and nothing is written without it. One text for every
  // call (prepared once per connection).
  std::int32_t reportId = 0;
  // An empty UID skips the statement, leaves reportId at 0 and so ends in the same exception as an
  // unknown resource.
  if (!resourceUID_.empty()) {
    // The values must stay in the order of the question marks: poll interval, stamp, UID.
    // RETURNING hands back the new row's id without a second query.
    rdbms::ASCursor cursor = session.asSession().toPlain().cursor(
        "INSERT INTO xib_resource_usage_report (resource_id, poll_interval,"
        " last_update_timestamp) SELECT r.id, ?, ? FROM xib_resource r"
        " INNER JOIN xib_registry_object o ON o.id = r.registry_object_id WHERE o.uid = ?"
        " RETURNING id",
        {rows::Int(pollInterval_), BigInt(static_cast<long long>(stamp)),
         rows::Wide(resourceUID_)});
    // No row comes back when the SELECT found no resource, because then nothing was inserted.
    if (cursor.Fetch() == 1) reportId = intOf(rows::Int(cursor[0]));
  }
  if (reportId == 0) XIB_THROW("Resource with UID '" + resourceUID_ + "' not found.");
  // Set only after the check above, so an unknown resource leaves id_ and the stamp alone. It must
  // precede insertCounters, which writes id_ into every counter row.
  id_ = reportId;
  lastUpdate_ = stamp;
  insertCounters(session);
}

// Each update renews the stamp, even if only the poll interval or the counters changed. The
// resource is not written, so the report stays with the one it was inserted for.
void ResourceUsageReportDBOImp::updateRows(Controller::RdbmsSession& session) {
  const std::int64_t now = currentEpochSeconds();
  ResourceUsageReportTable row(session);
  updateRow(session, row, id_,
            row.columns.last_update_timestamp.assign(BigInt(static_cast<long long>(now))),
            row.columns.poll_interval.assign(rows::Int(pollInterval_)));
  lastUpdate_ = now;
  // Unchanged counters keep their rows. A changed set is written by deleting all the report's
  // counter rows and inserting the set anew; without the delete, the old rows would remain beside
  // the new ones. The counters therefore get new row ids.
  if (counters_.isModified()) {
    ResourceUsageCounterTable counters(session);
    deleteRows(session, counters.table, idEquals(counters.columns.report_id, id_));
    insertCounters(session);
  }
}

// Both insertRows and updateRows change lastUpdate_ along the way, so the earlier value is
// captured first and saveRows receives a callback that can put it back.
int ResourceUsageReportDBOImp::save() {
  const std::int64_t oldStamp = lastUpdate_;
  return saveRows([this, oldStamp] { lastUpdate_ = oldStamp; });
}

// Renews the stamp alone, leaving poll interval and counters untouched. Only the resource UID has
// to be set; a UID without a report matches no row and raises nothing here.
void ResourceUsageReportDBOImp::touch() {
  checkNotRemoved();
  const std::int64_t now = currentEpochSeconds();
  {
    // By the resource's UID, so that a report never loaded here needs no read first; one text
    // for every call (prepared once per connection).
    Controller::RdbmsSession session = context_.getSession();
    rdbms::ASCursor update = session.asSession().toPlain().cursor(
        "UPDATE xib_resource_usage_report u INNER JOIN xib_resource r ON r.id = u.resource_id"
        " INNER JOIN xib_registry_object o ON o.id = r.registry_object_id"
        " SET u.last_update_timestamp = ? WHERE o.uid = ?",
        {BigInt(static_cast<long long>(now)), rows::Wide(resourceUID_)});
    update.execute(rdbms::ASCursor::FETCH_FIRST);
    update.close();
  }
  // An object without a stored row keeps its stamp: otherwise a later first save would take this
  // time for one the caller had set.
  if (persistent) lastUpdate_ = now;
}

void ResourceUsageReportDBOImp::find(List& result, const ResourceUsageReportDBOFilter& filter) {
  std::vector<std::int32_t> ids;
  {
    Controller::RdbmsSession session = context_.getSession();
    ResourceTable resource(session);
    RegistryObjectTable object(session);
    ApplicationTable application(session);
    PackageTable package(session);
    ids = rowIds<ResourceUsageReportTable>(
        session, [&](rdbms::ASCursor& cursor, rdbms::ASExpression& condition,
                     ResourceUsageReportTable& report) {
          // The join grows with the filters: the resource is always included, the registry object
          // only for a UID, application and package only for a series.
          rdbms::Join join = report.table.innerJoin(resource.table)
                                 .on(report.columns.resource_id == resource.columns.id);
          if (filter.hasResourceUID()) {
            join = join.innerJoin(object.table)
                       .on(resource.columns.registry_object_id == object.columns.id);
            condition =
                andAlso(condition, attributeEquals(object.columns.uid, filter.getResourceUID()));
          }
          // The series is a column of the package, reached through the resource's application. As
          // these are inner joins, a resource without an application drops out.
          if (filter.hasSeries()) {
            join = join.innerJoin(application.table)
                       .on(application.columns.id == resource.columns.app_id)
                       .innerJoin(package.table)
                       .on(package.columns.id == application.columns.package_id);
            condition = andAlso(condition, idEquals(package.columns.series_id, filter.getSeries()));
          }
          cursor.Project().from(join);
          if (filter.hasMinLastUpdateDelay()) {
            // now - last > delay, written as last < now - delay: 64-bit in this process, and the
            // server compares the stored number with no arithmetic that could overflow.
            const std::int64_t bound = currentEpochSeconds() - filter.getMinLastUpdateDelay();
            // With the time at 10000 and a minimum delay of 300 the bound is 9700: a stamp of 9699
            // matches, while 9700, a delay of exactly 300, does not.
            condition =
                andAlso(condition, report.columns.last_update_timestamp <
                                       rdbms::ASExpression(BigInt(static_cast<long long>(bound))));
            // Puts the reports that have waited longest first, with the id settling equal stamps.
            // Without the delay filter no order is requested.
            cursor.Project().orderBy(report.columns.last_update_timestamp,
                                     rdbms::OrderByExpression::ASC);
            cursor.Project().orderBy(report.columns.id, rdbms::OrderByExpression::ASC);
          }
        });
  }
  loadAll<ResourceUsageReportDBOImp>(result, ids);
}

void ResourceUsageReportDBOImp::remove() {
  // The counter rows go with the report (the schema cascades).
  removeRow();
  // Comes after removeRow, so if the removal throws, the counters held in memory are kept.
  counters_.reset();
}

// ---- counter

ResourceUsageCounterDBOImp::ResourceUsageCounterDBOImp(const RdbmsContext& context)
    : PlainRows(context, "ResourceUsageCounterDBOImp") {}

ResourceUsageCounterDBOImp::~ResourceUsageCounterDBOImp() = default;

// The report, counter id and unit reach the database only on the first save; updateRows writes
// just the value and the limit.
void ResourceUsageCounterDBOImp::setReportID(int id) {
  reportId_ = id;
  modified = true;
}
void ResourceUsageCounterDBOImp::setCounterID(const std::string& id) {
  counterId_ = id;
  modified = true;
}
void ResourceUsageCounterDBOImp::setUnit(const std::string& unit) {
  unit_ = unit;
  modified = true;
}
void ResourceUsageCounterDBOImp::setValue(std::int32_t value) {
  value_ = value;
  modified = true;
}
void ResourceUsageCounterDBOImp::setLimit(std::int64_t limit) {
  limit_ = limit;
  modified = true;
}

bool ResourceUsageCounterDBOImp::load(int id) {
  checkNotRemoved();
  Controller::RdbmsSession session = context_.getSession();
  // Locked before it is read, for the same reason as a report row: the value about to be changed
  // must be the current one.
  lockRow<ResourceUsageCounterTable>(session, &ResourceUsageCounterTable::Columns::value, id);
  ResourceUsageCounterTable row(session);
  rdbms::ASCursor cursor = session.cursor();
  row.projectColumns(cursor);
  if (!fetchFirst(cursor, idEquals(row.columns.id, id))) return false;
  id_ = row.values.id.value();
  reportId_ = intOf(row.values.report_id);
  counterId_ = textOf(row.values.counter_id);
  unit_ = textOf(row.values.unit);
  value_ = intOf(row.values.value);
  limit_ = bigOf(row.values.limit_value);
  persistent = true;
  return true;
}

void ResourceUsageCounterDBOImp::insertRows(Controller::RdbmsSession& session) {
  // The owning report is checked before the insert, since a counter row refers to it by id.
  requireRow<ResourceUsageReportTable>(session, reportId_, "Usage report");
  ResourceUsageCounterTable row(session);
  row.values.report_id = reportId_;
  row.values.counter_id = counterId_;
  row.values.unit = unit_;
  row.values.value = value_;
  row.values.limit_value = static_cast<long long>(limit_);
  // The columns listed here are the ones written, so a new field needs both a buffer assignment
  // above and an entry in this list. The returned id is kept for later updates to address the row.
  id_ = insertRow(session, row, row.columns.report_id, row.columns.counter_id, row.columns.unit,
                  row.columns.value, row.columns.limit_value);
}

void ResourceUsageCounterDBOImp::updateRows(Controller::RdbmsSession& session) {
  ResourceUsageCounterTable row(session);
  updateRow(session, row, id_, row.columns.value.assign(rows::Int(value_)),
            row.columns.limit_value.assign(BigInt(static_cast<long long>(limit_))));
}

// A report object that has already read its counters keeps its own copy and does not notice what
// is saved here.
int ResourceUsageCounterDBOImp::save() { return saveRows(); }

void ResourceUsageCounterDBOImp::find(List& result, const ResourceUsageCounterDBOFilter& filter) {
  std::vector<std::int32_t> ids;
  {
    Controller::RdbmsSession session = context_.getSession();
    ResourceUsageReportTable report(session);
    ids = rowIds<ResourceUsageCounterTable>(session, [&](rdbms::ASCursor& cursor,
                                                         rdbms::ASExpression& condition,
                                                         ResourceUsageCounterTable& counter) {
      // The inner join leaves out counters whose report row does not exist.
      cursor.Project().from(
          counter.table.innerJoin(report.table).on(counter.columns.report_id == report.columns.id));
      if (filter.hasReportID()) {
        // Assigned outright, not combined with andAlso, which works while this is the only filter;
        // a second one would have to be joined to it.
        condition = idEquals(counter.columns.report_id, filter.getReportID());
      }
      cursor.Project().orderBy(counter.columns.id, rdbms::OrderByExpression::ASC);
    });
  }
  loadAll<ResourceUsageCounterDBOImp>(result, ids);
}

void ResourceUsageCounterDBOImp::remove() { removeRow(); }

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
