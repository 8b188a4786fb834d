#include "registry/dba_sqlweave/ResourceLogDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASInserter.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Join.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "xib/Controller/GUID.h"
#include "xib/Util/Exception.h"

#include <string>

namespace Xib {
namespace Registry {

ResourceLogDBOFilter::~ResourceLogDBOFilter() = default;
ResourceLogDBOFilterImp::~ResourceLogDBOFilterImp() = default;
ResourceLogDBO::~ResourceLogDBO() = default;

namespace DBAccess {

namespace {

const char kClassName[] = "ResourceDBOLogImp";
const char kLogTable[] = "xib_resource_log";
const char kParamTable[] = "xib_log_param";

using Int = rdbms::Buffer_t<int, int>;

rdbms::ASExpression intValue(std::int32_t value) { return rdbms::ASExpression(Int(value)); }

// What a DATETIME holds: 0001-01-01 00:00:00 to 9999-12-31 23:59:59 UTC.
constexpr std::int64_t kFirstTime = -62135596800LL;
constexpr std::int64_t kLastTime = 253402300799LL;

bool resourceExists(Controller::RdbmsSession& session, std::int32_t id) {
  rdbms::ASDomain resource = session.domain("xib_resource");
  Int found;
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(resource["id"]).bind(found);
  return fetchFirst(cursor, resource["id"] == intValue(id));
}

}  // namespace

std::shared_ptr<ResourceLogDBO> makeResourceLogDBO(const RdbmsContext& context) {
  return std::make_shared<ResourceLogDBOImp>(context);
}

ResourceLogDBOImp::ResourceLogDBOImp(const RdbmsContext& context) : context_(context) {}

ResourceLogDBOImp::~ResourceLogDBOImp() = default;

void ResourceLogDBOImp::setLogUID(const std::string& uid) {
  if (!isValidGUID(uid)) {
    throw Util::Exception("Registry\\dba_sqlweave\\ResourceLogDBOImp", 71,
                          "Invalid UUID '" + uid + "'.");
  }
  uid_ = uid;
  modified = true;
}

void ResourceLogDBOImp::setContent(const std::string& content) {
  content_ = content;
  modified = true;
}

void ResourceLogDBOImp::setResourceID(int id) {
  resourceId_ = id;
  modified = true;
}

void ResourceLogDBOImp::setResourceUID(const std::string& uid) {
  resourceUID_ = uid;
  modified = true;
}

void ResourceLogDBOImp::setSeverity(int severity) {
  severity_ = severity;
  modified = true;
}

void ResourceLogDBOImp::setLogTime(const std::int64_t& seconds) {
  logTime_ = seconds;
  modified = true;
}

void ResourceLogDBOImp::insert(Controller::RdbmsSession& session) {
  checkNotRemoved();
  // The entry needs its resource: refused before anything is written.
  if (!resourceExists(session, resourceId_)) {
    XIB_THROW("Resource with id '" + std::to_string(resourceId_) + "' not found.");
  }
  const std::string uid = uid_.empty() ? createGUID() : uid_;
  rdbms::ASDomain table = session.domain(kLogTable);
  Int id, resource(resourceId_), severity(severity_);
  rdbms::DBVStr uidValue(uid), content(content_);
  rdbms::TimestampBuffer time(static_cast<long long>(logTime_));
  id.SetNull();
  rdbms::ASAttribute columns[] = {table["id"],       table["resource_id"], table["uid"],
                                  table["severity"], table["content"],     table["log_time"]};
  columns[0].bind(id);
  columns[1].bind(resource);
  columns[2].bind(uidValue);
  columns[3].bind(severity);
  columns[4].bind(content);
  columns[5].bind(time);
  rdbms::ASInserter inserter = table.inserter();
  for (const rdbms::ASAttribute& column : columns) inserter << column;
  session.execute(inserter);
  const std::int32_t newId = id.value();

  insertNamedValues(session, kParamTable, "resource_log_id", newId, parameters_, 64u, 4000u);
  id_ = newId;
  uid_ = uid;
}

int ResourceLogDBOImp::save() {
  const std::int32_t oldId = id_;
  const std::string oldUid = uid_;
  Controller::RdbmsSession session = context_.getSession();
  if (id_ == 0) {
    try {
      runGuarded(context_, session, kClassName, "save",
                 [this](Controller::RdbmsSession& s) { insert(s); });
    } catch (...) {
      id_ = oldId;
      uid_ = oldUid;
      throw;
    }
  }
  try {
    session.commit();
  } catch (...) {
    id_ = oldId;
    uid_ = oldUid;
    throw;
  }
  persistent = true;
  return id_;
}

bool ResourceLogDBOImp::load(const std::string& uid) {
  Controller::RdbmsSession session = context_.getSession();
  rdbms::ASDomain table = session.domain(kLogTable);
  Int id, resource, severity;
  rdbms::DBVStr uidValue(36u), content(4000u);
  rdbms::TimestampBuffer time;
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(table["id"]).bind(id)
                   << rdbms::ASExpression(table["resource_id"]).bind(resource)
                   << rdbms::ASExpression(table["uid"]).bind(uidValue)
                   << rdbms::ASExpression(table["severity"]).bind(severity)
                   << rdbms::ASExpression(table["content"]).bind(content)
                   << rdbms::ASExpression(table["log_time"]).bind(time);
  if (!fetchFirst(cursor, attributeEquals(table["uid"], uid))) return false;
  id_ = id.value();
  resourceId_ = resource.IsNull() ? 0 : resource.value();
  uid_ = textOf(uidValue);
  severity_ = severity.IsNull() ? 5 : severity.value();
  content_ = textOf(content);
  logTime_ = time.IsNull() ? 0 : time.value();

  rdbms::ASDomain params = session.domain(kParamTable);
  rdbms::DBVStr name(64u), value(4000u);
  rdbms::ASCursor paramCursor = session.cursor();
  paramCursor.Project() << rdbms::ASExpression(params["name"]).bind(name)
                        << rdbms::ASExpression(params["value"]).bind(value);
  paramCursor.Project().where(params["resource_log_id"] == intValue(id_));
  paramCursor.execute(rdbms::ASCursor::FETCH_ALL);
  while (paramCursor.Fetch() == 1) parameters_.emplace_back(textOf(name), textOf(value));
  persistent = true;
  return true;
}

void ResourceLogDBOImp::remove() {
  // The parameter rows first, then the entry.
  DBOPattern::remove(*this, context_, kClassName, [this](Controller::RdbmsSession& s) {
    rdbms::ASDomain params = s.domain(kParamTable);
    deleteRows(s, params, params["resource_log_id"] == intValue(id_));
    rdbms::ASDomain table = s.domain(kLogTable);
    deleteRows(s, table, table["id"] == intValue(id_));
  });
}

void ResourceLogDBOImp::removeAll() {
  Controller::RdbmsSession session = context_.getSession();
  rdbms::ASDomain params = session.domain(kParamTable);
  deleteRows(session, params);
  rdbms::ASDomain table = session.domain(kLogTable);
  deleteRows(session, table);
  session.commit();
}

void ResourceLogDBOImp::find(List& result, const std::shared_ptr<ResourceLogDBOFilter>& filter) {
  if (!filter) XIB_THROW("A resource log query needs a filter.");
  Controller::RdbmsSession session = context_.getSession();
  rdbms::ASDomain log = session.domain(kLogTable);
  rdbms::ASDomain params = session.domain(kParamTable);
  rdbms::Join join = log.leftJoin(params).on(log["id"] == params["resource_log_id"]);
  rdbms::ASExpression condition;
  if (filter->getLogUID()) {
    condition = andAlso(condition, attributeEquals(log["uid"], *filter->getLogUID()));
  }
  if (filter->getResourceUID()) {
    rdbms::ASDomain resource = session.domain("xib_resource");
    rdbms::ASDomain object = session.domain("xib_registry_object");
    join = join.innerJoin(resource)
               .on(resource["id"] == log["resource_id"])
               .innerJoin(object)
               .on(resource["registry_object_id"] == object["id"]);
    condition = andAlso(condition, attributeEquals(object["uid"], *filter->getResourceUID()));
  }
  // Both bounds strict, compared as times (bound timestamps, never texts). A bound beyond what
  // a stored time can be either excludes nothing or leaves nothing to find.
  if (const auto& from = filter->getLogTimeFrom()) {
    if (*from >= kLastTime) return;
    if (*from >= kFirstTime) {
      condition = andAlso(condition, log["log_time"] > rdbms::ASExpression(rdbms::TimestampBuffer(
                                                           static_cast<long long>(*from))));
    }
  }
  if (const auto& to = filter->getLogTimeTo()) {
    if (*to <= kFirstTime) return;
    if (*to <= kLastTime) {
      condition = andAlso(condition, log["log_time"] < rdbms::ASExpression(rdbms::TimestampBuffer(
                                                           static_cast<long long>(*to))));
    }
  }
  if (const auto severity = filter->getSeverity()) {
    condition = andAlso(condition, log["severity"] == intValue(static_cast<int>(*severity)));
  }

  Int id, resource, severity;
  rdbms::DBVStr uid(36u), content(4000u), name(64u), value(4000u);
  rdbms::TimestampBuffer time;
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(log["id"]).bind(id)
                   << rdbms::ASExpression(log["resource_id"]).bind(resource)
                   << rdbms::ASExpression(log["uid"]).bind(uid)
                   << rdbms::ASExpression(log["severity"]).bind(severity)
                   << rdbms::ASExpression(log["content"]).bind(content)
                   << rdbms::ASExpression(log["log_time"]).bind(time)
                   << rdbms::ASExpression(params["name"]).bind(name)
                   << rdbms::ASExpression(params["value"]).bind(value);
  cursor.Project().from(join);
  if (!condition.isEmpty()) cursor.Project().where(condition);
  // By entry, so each entry's rows come together and it is listed once.
  cursor.Project().orderBy(log["id"], rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);

  std::shared_ptr<ResourceLogDBOImp> current;
  const auto close = [&result, &current] {
    if (!current) return;
    current->markPersistent();
    result.push_back(current);
    current.reset();
  };
  while (cursor.Fetch() == 1) {
    if (!current || current->id_ != id.value()) {
      close();
      current = std::make_shared<ResourceLogDBOImp>(context_);
      current->id_ = id.value();
      current->resourceId_ = resource.IsNull() ? 0 : resource.value();
      current->uid_ = textOf(uid);
      current->severity_ = severity.IsNull() ? 5 : severity.value();
      current->content_ = textOf(content);
      current->logTime_ = time.IsNull() ? 0 : time.value();
    }
    // An entry without parameters has one row with NULL parameter columns (left join).
    if (!name.IsNull()) current->parameters_.emplace_back(name.value(), textOf(value));
  }
  close();
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
