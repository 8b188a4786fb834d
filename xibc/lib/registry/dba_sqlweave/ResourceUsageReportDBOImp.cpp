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

const char kReportTable[] = "xib_resource_usage_report";
const char kCounterTable[] = "xib_resource_usage_counter";
const char kResourceTable[] = "xib_resource";
const char kObjectTable[] = "xib_registry_object";

using Int = rdbms::Buffer_t<int, int>;
using BigInt = rdbms::Buffer_t<long long, long long>;

rdbms::ASExpression intValue(std::int32_t value) { return rdbms::ASExpression(Int(value)); }
rdbms::ASExpression bigValue(std::int64_t value) {
  return rdbms::ASExpression(BigInt(static_cast<long long>(value)));
}

std::int64_t bigOf(const BigInt& buffer) { return buffer.IsNull() ? 0 : buffer.value(); }

// The ids of the rows of `table` over `from` where `condition` holds (empty: every row), in the
// order of `order`.
std::vector<std::int32_t> selectIds(Controller::RdbmsSession& session, const rdbms::ASDomain& table,
                                    const rdbms::Join& from, const rdbms::ASExpression& condition,
                                    const std::vector<rdbms::ASAttribute>& order) {
  Int id;
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(table["id"]).bind(id);
  cursor.Project().from(from);
  if (!condition.isEmpty()) cursor.Project().where(condition);
  for (const rdbms::ASAttribute& column : order) {
    cursor.Project().orderBy(column, rdbms::OrderByExpression::ASC);
  }
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  return DBOPattern::fetchKeys(cursor, [&id]() -> std::int32_t { return id.value(); });
}

// Removes `object`'s row of `table` (DBOPattern::remove).
void removeRow(DBObject& object, const RdbmsContext& context, const char* className,
               const char* table, std::int32_t id) {
  DBOPattern::remove(object, context, className, [table, id](Controller::RdbmsSession& s) {
    rdbms::ASDomain domain = s.domain(table);
    deleteRows(s, domain, domain["id"] == intValue(id));
  });
}

// Takes the row's write lock (a no-op update): inside a registry transaction a load, change and
// save of the row then excludes every other such sequence until the transaction ends, so
// concurrent updates are never lost. Outside a transaction the lock ends with the load.
void lockRow(Controller::RdbmsSession& session, const char* table, const char* column,
             std::int32_t id) {
  rdbms::ASDomain domain = session.domain(table);
  rdbms::ASUpdater updater = domain.updater();
  updater << domain[column].assign(rdbms::ASExpression(domain[column]));
  updater.where(domain["id"] == intValue(id));
  session.execute(updater);
}

// The id of the resource with this UID; 0 when none has it.
std::int32_t findResourceId(Controller::RdbmsSession& session, const std::string& uid) {
  rdbms::ASDomain resource = session.domain(kResourceTable);
  rdbms::ASDomain object = session.domain(kObjectTable);
  Int id;
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(resource["id"]).bind(id);
  cursor.Project().from(
      resource.innerJoin(object).on(object["id"] == resource["registry_object_id"]));
  return fetchFirst(cursor, attributeEquals(object["uid"], uid)) ? intOf(id) : 0;
}

bool reportExists(Controller::RdbmsSession& session, std::int32_t id) {
  rdbms::ASDomain report = session.domain(kReportTable);
  Int found;
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(report["id"]).bind(found);
  return fetchFirst(cursor, report["id"] == intValue(id));
}

}  // namespace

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
    : context_(context) {}

ResourceUsageReportDBOImp::~ResourceUsageReportDBOImp() = default;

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

void ResourceUsageReportDBOImp::setLastUpdateTimestamp(std::int64_t seconds) {
  lastUpdate_ = seconds;
  modified = true;
}

void ResourceUsageReportDBOImp::setPollInterval(int seconds) {
  pollInterval_ = seconds;
  modified = true;
}

ResourceUsageReportDBO::Counters ResourceUsageReportDBOImp::getCounters() {
  checkPersistent();
  if (!counters_.isLoaded()) {
    Controller::RdbmsSession session = context_.getSession();
    rdbms::ASDomain table = session.domain(kCounterTable);
    rdbms::DBVStr name(64u), unit(32u);
    Int value;
    BigInt limit;
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << rdbms::ASExpression(table["counter_id"]).bind(name)
                     << rdbms::ASExpression(table["unit"]).bind(unit)
                     << rdbms::ASExpression(table["value"]).bind(value)
                     << rdbms::ASExpression(table["limit_value"]).bind(limit);
    cursor.Project().where(table["report_id"] == intValue(id_));
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    Counters loaded;
    while (cursor.Fetch() == 1) {
      UsageCounter counter(textOf(name), textOf(unit));
      counter.setValue(intOf(value));
      counter.setLimit(bigOf(limit));
      loaded.insert(counter);
    }
    counters_.setLoaded(std::move(loaded));
  }
  return counters_.get();
}

void ResourceUsageReportDBOImp::setCounters(const Counters& counters) {
  counters_.clear();
  for (const UsageCounter& counter : counters) counters_.add(counter);
  modified = true;
}

bool ResourceUsageReportDBOImp::loadRow(Controller::RdbmsSession& session, int id) {
  lockRow(session, kReportTable, "poll_interval", id);
  rdbms::ASDomain report = session.domain(kReportTable);
  rdbms::ASDomain resource = session.domain(kResourceTable);
  rdbms::ASDomain object = session.domain(kObjectTable);
  Int rowId, poll;
  BigInt last;
  rdbms::DBVStr uid(36u);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(report["id"]).bind(rowId)
                   << rdbms::ASExpression(report["last_update_timestamp"]).bind(last)
                   << rdbms::ASExpression(report["poll_interval"]).bind(poll)
                   << rdbms::ASExpression(object["uid"]).bind(uid);
  cursor.Project().from(report.innerJoin(resource)
                            .on(resource["id"] == report["resource_id"])
                            .innerJoin(object)
                            .on(object["id"] == resource["registry_object_id"]));
  if (!fetchFirst(cursor, report["id"] == intValue(id))) return false;
  id_ = rowId.value();
  lastUpdate_ = bigOf(last);
  pollInterval_ = intOf(poll);
  resourceUID_ = textOf(uid);
  return true;
}

bool ResourceUsageReportDBOImp::load(int id) {
  checkNotRemoved();
  Controller::RdbmsSession session = context_.getSession();
  const bool found = loadRow(session, id);
  if (found) persistent = true;
  return found;
}

void ResourceUsageReportDBOImp::insertCounters(Controller::RdbmsSession& session) {
  const Counters& counters = counters_.get();
  if (counters.empty()) return;
  rdbms::ASDomain table = session.domain(kCounterTable);
  Int report(id_), value;
  rdbms::DBVStr name(64u), unit(32u);
  BigInt limit;
  rdbms::ASAttribute reportColumn = table["report_id"];
  rdbms::ASAttribute nameColumn = table["counter_id"];
  rdbms::ASAttribute unitColumn = table["unit"];
  rdbms::ASAttribute valueColumn = table["value"];
  rdbms::ASAttribute limitColumn = table["limit_value"];
  reportColumn.bind(report);
  nameColumn.bind(name);
  unitColumn.bind(unit);
  valueColumn.bind(value);
  limitColumn.bind(limit);
  rdbms::ASInserter inserter = table.inserter();
  inserter << reportColumn << nameColumn << unitColumn << valueColumn << limitColumn;
  for (const UsageCounter& counter : counters) {
    name = counter.getName();
    unit = counter.getUnit();
    value = counter.getValue();
    limit = static_cast<long long>(counter.getLimit());
    session.execute(inserter);
  }
}

void ResourceUsageReportDBOImp::insert(Controller::RdbmsSession& session) {
  const std::int32_t resourceId = findResourceId(session, resourceUID_);
  // The report row needs its resource: refused before anything is written.
  if (resourceId == 0) XIB_THROW("Resource with UID '" + resourceUID_ + "' not found.");
  // The time written is the one the report holds from now on, so its delay starts at 0.
  const std::int64_t stamp = lastUpdate_ != 0 ? lastUpdate_ : currentEpochSeconds();
  rdbms::ASDomain table = session.domain(kReportTable);
  Int id, resource(resourceId), poll(pollInterval_);
  BigInt last(static_cast<long long>(stamp));
  id.SetNull();
  rdbms::ASAttribute idColumn = table["id"];
  rdbms::ASAttribute resourceColumn = table["resource_id"];
  rdbms::ASAttribute pollColumn = table["poll_interval"];
  rdbms::ASAttribute lastColumn = table["last_update_timestamp"];
  idColumn.bind(id);
  resourceColumn.bind(resource);
  pollColumn.bind(poll);
  lastColumn.bind(last);
  rdbms::ASInserter inserter = table.inserter();
  inserter << idColumn << resourceColumn << pollColumn << lastColumn;
  session.execute(inserter);
  id_ = id.value();
  lastUpdate_ = stamp;
  insertCounters(session);
}

void ResourceUsageReportDBOImp::update(Controller::RdbmsSession& session) {
  const std::int64_t now = currentEpochSeconds();
  rdbms::ASDomain table = session.domain(kReportTable);
  rdbms::ASUpdater updater = table.updater();
  updater << table["last_update_timestamp"].assign(BigInt(static_cast<long long>(now)))
          << table["poll_interval"].assign(Int(pollInterval_));
  updater.where(table["id"] == intValue(id_));
  session.execute(updater);
  lastUpdate_ = now;
  if (counters_.isModified()) {
    rdbms::ASDomain counters = session.domain(kCounterTable);
    deleteRows(session, counters, counters["report_id"] == intValue(id_));
    insertCounters(session);
  }
}

int ResourceUsageReportDBOImp::save() {
  const std::int32_t oldId = id_;
  const std::int64_t oldStamp = lastUpdate_;
  const bool wasPersistent = persistent;
  DBOPattern::save(
      *this, context_, "ResourceUsageReportDBOImp", id_ < 1,
      [this](Controller::RdbmsSession& s) { insert(s); },
      [this](Controller::RdbmsSession& s) { update(s); },
      [this, oldId, oldStamp, wasPersistent] {
        id_ = oldId;
        lastUpdate_ = oldStamp;
        persistent = wasPersistent;
      });
  return id_;
}

void ResourceUsageReportDBOImp::find(List& result, const ResourceUsageReportDBOFilter& filter) {
  std::vector<std::int32_t> ids;
  {
    Controller::RdbmsSession session = context_.getSession();
    rdbms::ASDomain report = session.domain(kReportTable);
    rdbms::ASDomain resource = session.domain(kResourceTable);
    rdbms::Join join = report.innerJoin(resource).on(report["resource_id"] == resource["id"]);
    rdbms::ASExpression condition;
    if (filter.hasResourceUID()) {
      rdbms::ASDomain object = session.domain(kObjectTable);
      join = join.innerJoin(object).on(resource["registry_object_id"] == object["id"]);
      condition = andAlso(condition, attributeEquals(object["uid"], filter.getResourceUID()));
    }
    if (filter.hasSeries()) {
      rdbms::ASDomain application = session.domain("xib_application");
      rdbms::ASDomain package = session.domain("xib_package");
      join = join.innerJoin(application)
                 .on(application["id"] == resource["app_id"])
                 .innerJoin(package)
                 .on(package["id"] == application["package_id"]);
      condition = andAlso(condition, package["series_id"] == intValue(filter.getSeries()));
    }
    if (filter.hasMinLastUpdateDelay()) {
      // now - last > delay, written as last < now - delay: 64-bit in this process, and the
      // server compares the stored number with no arithmetic that could overflow.
      const std::int64_t bound = currentEpochSeconds() - filter.getMinLastUpdateDelay();
      condition = andAlso(condition, report["last_update_timestamp"] < bigValue(bound));
    }
    std::vector<rdbms::ASAttribute> order;
    if (filter.hasMinLastUpdateDelay()) order = {report["last_update_timestamp"], report["id"]};
    ids = selectIds(session, report, join, condition, order);
  }
  DBOPattern::loadEach<ResourceUsageReportDBOImp>(context_, ids, result);
}

void ResourceUsageReportDBOImp::remove() {
  // The counter rows go with the report (the schema cascades).
  removeRow(*this, context_, "ResourceUsageReportDBOImp", kReportTable, id_);
  counters_.reset();
}

// ---- counter

ResourceUsageCounterDBOImp::ResourceUsageCounterDBOImp(const RdbmsContext& context)
    : context_(context) {}

ResourceUsageCounterDBOImp::~ResourceUsageCounterDBOImp() = default;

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
  lockRow(session, kCounterTable, "value", id);
  rdbms::ASDomain table = session.domain(kCounterTable);
  Int rowId, report, value;
  rdbms::DBVStr name(64u), unit(32u);
  BigInt limit;
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(table["id"]).bind(rowId)
                   << rdbms::ASExpression(table["report_id"]).bind(report)
                   << rdbms::ASExpression(table["counter_id"]).bind(name)
                   << rdbms::ASExpression(table["unit"]).bind(unit)
                   << rdbms::ASExpression(table["value"]).bind(value)
                   << rdbms::ASExpression(table["limit_value"]).bind(limit);
  if (!fetchFirst(cursor, table["id"] == intValue(id))) return false;
  id_ = rowId.value();
  reportId_ = intOf(report);
  counterId_ = textOf(name);
  unit_ = textOf(unit);
  value_ = intOf(value);
  limit_ = bigOf(limit);
  persistent = true;
  return true;
}

int ResourceUsageCounterDBOImp::save() {
  const std::int32_t oldId = id_;
  const bool wasPersistent = persistent;
  DBOPattern::save(
      *this, context_, "ResourceUsageCounterDBOImp", id_ < 1,
      [this](Controller::RdbmsSession& s) {
        // The row needs its report: refused before anything is written.
        if (!reportExists(s, reportId_)) {
          XIB_THROW("Usage report with id '" + std::to_string(reportId_) + "' not found.");
        }
        rdbms::ASDomain table = s.domain(kCounterTable);
        Int id, report(reportId_), value(value_);
        rdbms::DBVStr name(counterId_), unit(unit_);
        BigInt limit(static_cast<long long>(limit_));
        id.SetNull();
        rdbms::ASAttribute columns[] = {table["id"],   table["report_id"], table["counter_id"],
                                        table["unit"], table["value"],     table["limit_value"]};
        columns[0].bind(id);
        columns[1].bind(report);
        columns[2].bind(name);
        columns[3].bind(unit);
        columns[4].bind(value);
        columns[5].bind(limit);
        rdbms::ASInserter inserter = table.inserter();
        for (const rdbms::ASAttribute& column : columns) inserter << column;
        s.execute(inserter);
        id_ = id.value();
      },
      [this](Controller::RdbmsSession& s) {
        rdbms::ASDomain table = s.domain(kCounterTable);
        rdbms::ASUpdater updater = table.updater();
        updater << table["value"].assign(Int(value_))
                << table["limit_value"].assign(BigInt(static_cast<long long>(limit_)));
        updater.where(table["id"] == intValue(id_));
        s.execute(updater);
      },
      [this, oldId, wasPersistent] {
        id_ = oldId;
        persistent = wasPersistent;
      });
  return id_;
}

void ResourceUsageCounterDBOImp::find(List& result, const ResourceUsageCounterDBOFilter& filter) {
  std::vector<std::int32_t> ids;
  {
    Controller::RdbmsSession session = context_.getSession();
    rdbms::ASDomain counter = session.domain(kCounterTable);
    rdbms::ASDomain report = session.domain(kReportTable);
    const rdbms::ASExpression condition =
        filter.hasReportID() ? counter["report_id"] == intValue(filter.getReportID())
                             : rdbms::ASExpression();
    ids = selectIds(session, counter,
                    counter.innerJoin(report).on(counter["report_id"] == report["id"]), condition,
                    {counter["id"]});
  }
  DBOPattern::loadEach<ResourceUsageCounterDBOImp>(context_, ids, result);
}

void ResourceUsageCounterDBOImp::remove() {
  removeRow(*this, context_, "ResourceUsageCounterDBOImp", kCounterTable, id_);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
