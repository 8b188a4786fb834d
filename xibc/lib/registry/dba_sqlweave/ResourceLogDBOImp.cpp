/*
 * Stores and reads resource log entries, each one row plus any number of name and value parameter
 * rows that carry the entry's id. That id fixes the order of work: an insert writes the entry
 * before its parameters, and a removal deletes the parameters before the entry. load reads the two
 * tables in two statements, while find reads both in one joined select and folds the rows back
 * into entries. An entry with a non-zero id counts as stored and is not written again.
 */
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
const char kParamTable[] = "xib_log_param";

// What a DATETIME holds: 0001-01-01 00:00:00 to 9999-12-31 23:59:59 UTC.
constexpr std::int64_t kFirstTime = -62135596800LL;
// Both limits are seconds from 1970-01-01 UTC. find tests the filter's bounds against them first,
// so a bound outside the range is never turned into a timestamp.
constexpr std::int64_t kLastTime = 253402300799LL;

}  // namespace

std::shared_ptr<ResourceLogDBO> makeResourceLogDBO(const RdbmsContext& context) {
  return std::make_shared<ResourceLogDBOImp>(context);
}

ResourceLogDBOImp::ResourceLogDBOImp(const RdbmsContext& context)
    : PlainRows(context, kClassName) {}

ResourceLogDBOImp::~ResourceLogDBOImp() = default;

// The check comes before the assignment, so a refused UID leaves the old one in place. An entry
// that never gets a UID is given a new one by insertRows.
void ResourceLogDBOImp::setLogUID(const std::string& uid) {
  if (!isValidGUID(uid)) {
    throw Util::Exception("Registry\\dba_sqlweave\\ResourceLogDBOImp", 71,
                          "Invalid UUID '" + uid + "'.");
  }
  uid_ = uid;
  modified = true;
}

// Any length is accepted here; the limit of 4000 is enforced when the entry is inserted.
void ResourceLogDBOImp::setContent(const std::string& content) {
  content_ = content;
  modified = true;
}

// Whether the resource exists is checked by insertRows, not here.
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

// Whole seconds from 1970-01-01 UTC, as the limits that find uses.
void ResourceLogDBOImp::setLogTime(const std::int64_t& seconds) {
  logTime_ = seconds;
  modified = true;
}

// The checks on the content and the resource come before the first write. The object's own id and
// UID are assigned last, so an exception from any step before leaves both as they were.
void ResourceLogDBOImp::insertRows(Controller::RdbmsSession& session) {
  checkTextFits("The content of a resource log entry", content_, 4000);
  requireRow<ResourceTable>(session, resourceId_, "Resource");
  const std::string uid = uid_.empty() ? createGUID() : uid_;
  ResourceLogTable row(session);
  row.values.resource_id = resourceId_;
  row.values.uid = uid;
  row.values.severity = severity_;
  row.values.content = content_;
  row.values.log_time = static_cast<long long>(logTime_);
  const std::int32_t newId =
      insertRow(session, row, row.columns.resource_id, row.columns.uid, row.columns.severity,
                row.columns.content, row.columns.log_time);
  // The parameter rows need the id just created. The limits 64 and 4000 match the sizes of the
  // name and value buffers in load and find, so change them together.
  insertNamedValues(session, kParamTable, "log parameter", "resource_log_id", newId, parameters_,
                    64u, 4000u);
  id_ = newId;
  uid_ = uid;
}

int ResourceLogDBOImp::save() {
  // An entry with an id is stored already: the save only commits.
  if (id_ != 0) {
    // Nothing is inserted, so changes made to a stored entry through the setters do not reach the
    // database.
    context_.getSession().commit();
    persistent = true;
    return id_;
  }
  // insertRows may replace an empty uid_ with a created one; the callback given to saveRows puts
  // the former value back.
  const std::string oldUid = uid_;
  return saveRows([this, oldUid] { uid_ = oldUid; });
}

// The fallbacks for NULL, severity 5 and time 0, equal the initial values of the fields.
// parameters_ is left alone, since the parameters come from other rows.
void ResourceLogDBOImp::takeRow(const ResourceLogTable& row) {
  id_ = row.values.id.value();
  resourceId_ = intOf(row.values.resource_id);
  uid_ = textOf(row.values.uid);
  severity_ = row.values.severity.IsNull() ? 5 : row.values.severity.value();
  content_ = textOf(row.values.content);
  logTime_ = row.values.log_time.IsNull() ? 0 : row.values.log_time.value();
}

bool ResourceLogDBOImp::load(const std::string& uid) {
  Controller::RdbmsSession session = context_.getSession();
  ResourceLogTable row(session);
  rdbms::ASCursor cursor = session.cursor();
  row.projectColumns(cursor);
  // A UID that is not found returns before any field has changed.
  if (!fetchFirst(cursor, attributeEquals(row.columns.uid, uid))) return false;
  takeRow(row);

  rdbms::ASDomain params = session.domain(kParamTable);
  rdbms::DBVStr name(64u), value(4000u);
  rdbms::ASCursor paramCursor = session.cursor();
  paramCursor.Project() << rdbms::ASExpression(params["name"]).bind(name)
                        << rdbms::ASExpression(params["value"]).bind(value);
  // Uses the id that takeRow has just set, so the entry must be taken before this query is built.
  paramCursor.Project().where(idEquals(params["resource_log_id"], id_));
  paramCursor.execute(rdbms::ASCursor::FETCH_ALL);
  // The entry's parameters only: none of what this object held before.
  parameters_.clear();
  while (paramCursor.Fetch() == 1) parameters_.emplace_back(textOf(name), textOf(value));
  persistent = true;
  return true;
}

void ResourceLogDBOImp::remove() {
  // The parameter rows first, then the entry.
  removeRow([this](Controller::RdbmsSession& s) {
    rdbms::ASDomain params = s.domain(kParamTable);
    deleteRows(s, params, idEquals(params["resource_log_id"], id_));
  });
}

// Empties both tables, whatever this object holds. One commit covers both deletes.
void ResourceLogDBOImp::removeAll() {
  Controller::RdbmsSession session = context_.getSession();
  rdbms::ASDomain params = session.domain(kParamTable);
  deleteRows(session, params);
  deleteRows(session, ResourceLogTable(session).table);
  session.commit();
}

void ResourceLogDBOImp::find(List& result, const std::shared_ptr<ResourceLogDBOFilter>& filter) {
  // Refused before a session is opened; a filter without any criteria is valid and lists every
  // entry.
  if (!filter) XIB_THROW("A resource log query needs a filter.");
  Controller::RdbmsSession session = context_.getSession();
  ResourceLogTable row(session);
  rdbms::ASDomain params = session.domain(kParamTable);
  // A left join, so that entries without parameters are found too.
  rdbms::Join join = row.table.leftJoin(params).on(row.columns.id == params["resource_log_id"]);
  rdbms::ASExpression condition;
  if (filter->getLogUID()) {
    condition = andAlso(condition, attributeEquals(row.columns.uid, *filter->getLogUID()));
  }
  // The resource and its registry object are joined only when the filter names a resource UID. As
  // inner joins they would otherwise drop entries whose resource row is gone.
  if (filter->getResourceUID()) {
    ResourceTable resource(session);
    RegistryObjectTable object(session);
    join = join.innerJoin(resource.table)
               .on(resource.columns.id == row.columns.resource_id)
               .innerJoin(object.table)
               .on(resource.columns.registry_object_id == object.columns.id);
    condition = andAlso(condition, attributeEquals(object.columns.uid, *filter->getResourceUID()));
  }
  // Both bounds strict, compared as times (bound timestamps, never texts). A bound beyond what
  // a stored time can be either excludes nothing or leaves nothing to find.
  if (const auto& from = filter->getLogTimeFrom()) {
    // No stored time can be later than the last one, so the list is returned as it came. A bound
    // before kFirstTime adds no condition. With from 100 and to 102, an entry at 101 is found,
    // those at 100 and 102 are not.
    if (*from >= kLastTime) return;
    if (*from >= kFirstTime) {
      condition =
          andAlso(condition, row.columns.log_time > rdbms::ASExpression(rdbms::TimestampBuffer(
                                                        static_cast<long long>(*from))));
    }
  }
  if (const auto& to = filter->getLogTimeTo()) {
    // The mirror case: nothing is earlier than the first time, and a bound after kLastTime adds no
    // condition.
    if (*to <= kFirstTime) return;
    if (*to <= kLastTime) {
      condition = andAlso(
          condition, row.columns.log_time <
                         rdbms::ASExpression(rdbms::TimestampBuffer(static_cast<long long>(*to))));
    }
  }
  if (const auto severity = filter->getSeverity()) {
    condition = andAlso(condition, idEquals(row.columns.severity, static_cast<int>(*severity)));
  }

  // The cursor writes each fetched parameter into these two buffers, so they must live until the
  // last fetch.
  rdbms::DBVStr name(64u), value(4000u);
  rdbms::ASCursor cursor = session.cursor();
  row.projectColumns(cursor);
  cursor.Project() << rdbms::ASExpression(params["name"]).bind(name)
                   << rdbms::ASExpression(params["value"]).bind(value);
  cursor.Project().from(join);
  if (!condition.isEmpty()) cursor.Project().where(condition);
  // By entry, so each entry's rows come together and it is listed once.
  cursor.Project().orderBy(row.columns.id, rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);

  std::shared_ptr<ResourceLogDBOImp> current;
  // Hands the entry being collected to the result, marked as stored; does nothing when there is
  // none.
  const auto close = [&result, &current] {
    if (!current) return;
    current->markPersistent();
    result.push_back(current);
    current.reset();
  };
  while (cursor.Fetch() == 1) {
    // A new id ends the entry before it. Rows (7, a), (7, b), (9, NULL) give two entries: 7 with
    // two parameters and 9 with none.
    if (!current || current->id_ != row.values.id.value()) {
      close();
      current = std::make_shared<ResourceLogDBOImp>(context_);
      current->takeRow(row);
    }
    // An entry without parameters has one row with NULL parameter columns (left join).
    if (!name.IsNull()) current->parameters_.emplace_back(name.value(), textOf(value));
  }
  // The loop closes an entry only when the next one begins, so the last is added here. Without any
  // rows this does nothing.
  close();
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
