// The database objects of the registry over the row classes of TableRows.h, which describe the
// columns; this describes the rest once. Two shapes:
//  - PlainRows: a kind stored as rows of tables of its own (log entries, usage reports and
//    counters, requirements and their backups). From its interface, row class and class name
//    come the save with its restore (a failed save leaves the object as it was, so saving it
//    again writes everything), the remove of its row, the select of the ids of matching rows
//    and the load of the objects they name, and one-statement inserts and updates of a row.
//  - RegistryObjectRows: a kind stored as a registry object plus one row of a table of its own
//    (packages, applications, resources, application and resource backups). Its type adds the
//    registry-object part and its forwarding, the lookup of a row by its object's UID, the load
//    (object row and the kind's row in one statement, taken together or not at all), the select
//    of the UIDs of matching rows in row order, the remove of one row with its object and the
//    remove of all rows with their objects. ObjectRows holds the part on the heap; a kind listed
//    by the thousand (resources) holds it in place.
//
// A kind writes only what is its own: the columns its insert and update set, the joins and
// conditions of its query, what it reads besides its row, and what its rows own (settings
// copies, trees of backups, parameters, counters).
//
// Objects are used by one thread at a time; nothing here locks.
#pragma once

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/Join.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/RegistryObjectDBOImp.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Util/Exception.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

// column = id, the id bound as an int.
inline rdbms::ASExpression idEquals(const rdbms::ASAttribute& column, std::int32_t id) {
  return column == rdbms::ASExpression(rdbms::Buffer_t<int, int>(id));
}

// The value of a nullable int column; NULL reads as 0.
inline std::int32_t intOf(const rows::Int& buffer) { return buffer.IsNull() ? 0 : buffer.value(); }

// Inserts a registry-object row of `type` with a new GUID, enabled, without tags or settings;
// its id and UID.
inline std::pair<std::int32_t, std::string> insertObjectRow(Controller::RdbmsSession& session,
                                                            const char* type) {
  RegistryObjectTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.uid << row.columns.type << row.columns.enabled;
  std::string uid = createGUID();
  row.values.id.SetNull();
  row.values.uid = uid;
  row.values.type = type;
  row.values.enabled = "y";
  session.execute(inserter);
  return {row.values.id.value(), std::move(uid)};
}

// The rows of `Row`'s table joined to their registry objects.
template <typename Row>
rdbms::Join withObject(const Row& row, const RegistryObjectTable& object) {
  return row.table.innerJoin(object.table).on(row.columns.registry_object_id == object.columns.id);
}

// `from` joined to the row of `Row`'s table that `reference` names, and on to that row's
// registry object (whose UID, say, can then be projected). `inner`: inner joins (a row whose
// reference names nothing is dropped); else left joins (its referenced columns read as NULL).
template <typename From, typename Row>
rdbms::Join joinReferencedObject(const From& from, const rdbms::ASAttribute& reference,
                                 const Row& row, const RegistryObjectTable& object, bool inner) {
  const rdbms::ASExpression toRow = reference == row.columns.id;
  const rdbms::ASExpression toObject = row.columns.registry_object_id == object.columns.id;
  if (inner) return from.innerJoin(row.table).on(toRow).innerJoin(object.table).on(toObject);
  return from.leftJoin(row.table).on(toRow).leftJoin(object.table).on(toObject);
}

// Runs the projected `cursor` over `from` where `condition` holds, for its first row only; true
// when there is one (its values are then in the projected buffers).
inline bool fetchFirst(rdbms::ASCursor& cursor, const rdbms::Join& from,
                       const rdbms::ASExpression& condition) {
  cursor.Project().from(from);
  cursor.Project().where(condition);
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  return cursor.Fetch() == 1;
}

// The same over the tables of the projected columns.
inline bool fetchFirst(rdbms::ASCursor& cursor, const rdbms::ASExpression& condition) {
  cursor.Project().where(condition);
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  return cursor.Fetch() == 1;
}

// The id of the row of `Row`'s table whose registry object has `uid` (the first, should there
// be more); 0 without one. An empty UID names no object and asks nothing.
template <typename Row>
std::int32_t rowIdByObjectUID(Controller::RdbmsSession& session, const std::string& uid) {
  if (uid.empty()) return 0;
  Row row(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.id;
  return fetchFirst(cursor, withObject(row, object), attributeEquals(object.columns.uid, uid))
             ? intOf(row.values.id)
             : 0;
}

// The UIDs of the registry objects of the rows of `Row`'s table, in row id order. `narrow(join,
// condition, row, object)` may join more tables to `join` (which starts as the rows joined to
// their objects) and add to `condition` (empty: every row); tables it joins must outlive the
// call, so it takes them as row classes the caller made on `session`.
template <typename Row, typename Narrow>
std::vector<std::string> objectUIDsInRowOrder(Controller::RdbmsSession& session, Narrow narrow) {
  Row row(session);
  RegistryObjectTable object(session);
  rdbms::Join join = withObject(row, object);
  rdbms::ASExpression condition;
  narrow(join, condition, row, object);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << object.columns.uid;
  cursor.Project().from(join);
  if (!condition.isEmpty()) cursor.Project().where(condition);
  cursor.Project().orderBy(row.columns.id, rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  return DBOPattern::fetchKeys(cursor, [&object] { return object.values.uid.value(); });
}

// Deletes the rows of `table` where `condition` holds (empty: every row) on `session`; the
// number of rows deleted.
inline unsigned deleteRows(Controller::RdbmsSession& session, const rdbms::ASDomain& table,
                           const rdbms::ASExpression& condition = rdbms::ASExpression()) {
  rdbms::ASDeleter deleter = table.deleter();
  if (!condition.isEmpty()) deleter.where(condition);
  return session.execute(deleter);
}

// Deletes every row of `Row`'s table, then every registry object of `type` (with their tags and
// settings, which the schema cascades), on `session`, neither committing nor rolling back.
template <typename Row>
void deleteAllRowsAndObjects(Controller::RdbmsSession& session, const char* type) {
  deleteRows(session, Row(session).table);
  RegistryObjectTable object(session);
  deleteRows(session, object.table, attributeEquals(object.columns.type, type));
}

// The name and value rows a row owns (tags, log parameters): one row of `table` per pair of
// `pairs`, `owner` in its column `ownerColumn`, name and value bound `nameWidth` and `valueWidth`
// characters wide; one statement per pair. A pair that does not fit is refused before any row
// is written, with a message naming the pair's `kind`, its name and the limit.
template <typename Pairs>
void insertNamedValues(Controller::RdbmsSession& session, const char* table, const char* kind,
                       const char* ownerColumn, std::int32_t owner, const Pairs& pairs,
                       unsigned nameWidth, unsigned valueWidth) {
  if (pairs.empty()) return;
  for (const auto& pair : pairs) {
    checkNamedValueFits(kind, pair.first, pair.second, nameWidth, valueWidth);
  }
  rdbms::ASDomain domain = session.domain(table);
  rdbms::Buffer_t<int, int> ownerValue(owner);
  rdbms::DBVStr name(nameWidth), value(valueWidth);
  rdbms::ASAttribute columns[] = {domain[ownerColumn], domain["name"], domain["value"]};
  columns[0].bind(ownerValue);
  columns[1].bind(name);
  columns[2].bind(value);
  rdbms::ASInserter inserter = domain.inserter();
  for (const rdbms::ASAttribute& column : columns) inserter << column;
  for (const auto& pair : pairs) {
    name = pair.first;
    value = pair.second;
    session.execute(inserter);
  }
}

// Rows sent by one multi-row INSERT per batch through `inserter`: the caller sets the buffers
// bound to its columns, then add() keeps that row. One round trip for the usual handful of rows,
// bounded in rows (a few statement texts, each prepared once per connection) and in bytes (the
// server's packet limit).
class RowBatches {
 public:
  RowBatches(Controller::RdbmsSession& session, rdbms::ASInserter& inserter)
      : session_(session), inserter_(inserter) {}
  RowBatches(const RowBatches&) = delete;
  RowBatches& operator=(const RowBatches&) = delete;

  // Keeps the row now in the buffers, whose values take `bytes`; the rows kept before it go
  // first when it would take them past the byte bound.
  void add(std::size_t bytes) {
    if (inserter_.rowCount() > 0 && bytes_ + bytes > kBytesPerStatement) send();
    inserter_.addRow();
    bytes_ += bytes;
    if (inserter_.rowCount() == kRowsPerStatement) send();
  }
  // Sends the rows still kept.
  void finish() {
    if (inserter_.rowCount() > 0) send();
  }

 private:
  static constexpr std::size_t kRowsPerStatement = 16;
  static constexpr std::size_t kBytesPerStatement = 1u << 20;

  void send() {
    session_.execute(inserter_);
    bytes_ = 0;
  }

  Controller::RdbmsSession& session_;
  rdbms::ASInserter& inserter_;
  std::size_t bytes_ = 0;
};

// The ids of the rows of `Row`'s table. `narrow(cursor, condition, row)` may set what the
// cursor selects from (the table joined to others) and its order, and add to `condition`
// (empty: every row); tables it joins must outlive the call, so it takes them as row classes the
// caller made on `session`.
template <typename Row, typename Narrow>
std::vector<std::int32_t> rowIds(Controller::RdbmsSession& session, Narrow narrow) {
  Row row(session);
  rdbms::ASExpression condition;
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.id;
  narrow(cursor, condition, row);
  if (!condition.isEmpty()) cursor.Project().where(condition);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  return DBOPattern::fetchKeys(cursor, [&row] { return intOf(row.values.id); });
}

// Refuses, with "<what> with id '<id>' not found.", a row that names row `id` of `Row`'s table
// when there is none: before anything is written, as the row could never be read back whole.
template <typename Row>
void requireRow(Controller::RdbmsSession& session, std::int32_t id, const char* what) {
  Row row(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.id;
  if (!fetchFirst(cursor, idEquals(row.columns.id, id))) {
    XIB_THROW(std::string(what) + " with id '" + std::to_string(id) + "' not found.");
  }
}

// Inserts one row of `row`'s table with a new id: its id column and `columns` (attributes of
// `row`, whose values the caller set in `row.values`), in one statement; the new id.
template <typename Row, typename... Columns>
std::int32_t insertRow(Controller::RdbmsSession& session, Row& row, const Columns&... columns) {
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id;
  (void)std::initializer_list<int>{((void)(inserter << columns), 0)...};
  row.values.id.SetNull();
  session.execute(inserter);
  return row.values.id.value();
}

// Sets `assignments` (column.assign(value) of `row`'s table) on its row `id`, in one statement.
template <typename Row, typename... Assignments>
void updateRow(Controller::RdbmsSession& session, Row& row, std::int32_t id,
               const Assignments&... assignments) {
  rdbms::ASUpdater updater = row.table.updater();
  (void)std::initializer_list<int>{((void)(updater << assignments), 0)...};
  updater.where(idEquals(row.columns.id, id));
  session.execute(updater);
}

// A kind stored as rows of tables of its own, without a registry object (log entries, usage
// reports and counters, requirements and their backups): `Interface` is its public interface,
// `Row` the row class of its main table (void: none of ours). From them come the save with its
// restore, the remove of the row by its id and the load of the objects of a select.
template <typename Interface, typename Row = void>
class PlainRows : public Interface, public DBObject {
 protected:
  PlainRows(const RdbmsContext& context, const char* className)
      : context_(context), className_(className) {}
  ~PlainRows() override = default;

  // The save (DBOPattern::save: a new object when its id is below 1): a failure puts the id
  // and the persistent flag back, then the kind's own state (restoreAfterFailedSave, then
  // `restoreOwn` if given), so that saving again writes everything.
  std::int32_t saveRows(const std::function<void()>& restoreOwn = nullptr) {
    const std::int32_t oldId = id_;
    const bool oldPersistent = persistent;
    DBOPattern::save(
        *this, context_, className_, oldId < 1,
        [this](Controller::RdbmsSession& s) { insertRows(s); },
        [this](Controller::RdbmsSession& s) { updateRows(s); },
        [this, oldId, oldPersistent, &restoreOwn] {
          restoreAfterFailedSave(oldId < 1);
          id_ = oldId;
          persistent = oldPersistent;
          if (restoreOwn) restoreOwn();
        });
    return id_;
  }

  // The kind's insert and update on the save's session (inside runGuarded).
  virtual void insertRows(Controller::RdbmsSession& session) = 0;
  virtual void updateRows(Controller::RdbmsSession& session) = 0;
  // What a failed save puts back besides the id and the flags; `wasNew`: it was a first save.
  virtual void restoreAfterFailedSave(bool /*wasNew*/) {}

  // Removes the stored object (DBOPattern::remove): `work` deletes its rows.
  void removeRows(const DBOPattern::Work& work) {
    DBOPattern::remove(*this, context_, className_, work);
  }

  // Removes the stored object: `before` deletes what its row owns, then its row goes.
  void removeRow(const DBOPattern::Work& before = nullptr) {
    removeRows([this, &before](Controller::RdbmsSession& s) {
      if (before) before(s);
      Row row(s);
      deleteRows(s, row.table, idEquals(row.columns.id, id_));
    });
  }

  // Appends the objects with `keys` to `result`, each loaded after the select is done, so no
  // two statements of the session are open at once.
  template <typename Imp, typename List, typename Key>
  void loadAll(List& result, const std::vector<Key>& keys) {
    DBOPattern::loadEach<Imp>(context_, keys, result);
  }

  // Appends a new object of the kind to `result`, stored (persistent), for the caller to fill
  // from a row a select of whole objects just fetched.
  template <typename Imp, typename List>
  Imp& appendStored(List& result) {
    auto object = std::make_shared<Imp>(context_);
    object->persistent = true;
    result.push_back(object);
    return *object;
  }

  // First, beside the flags of DBObject: objects listed by the thousand stay small.
  std::int32_t id_ = 0;
  RdbmsContext context_;
  const char* const className_;
};

// The registry-object part of a kind and what comes of it, whichever way the kind holds its
// part (part()). `Interface` is the kind's public interface (a RegistryObjectDBO), `Row` its
// row class.
template <typename Interface, typename Row>
class RegistryObjectRows : public PlainRows<Interface, Row> {
  using Base = PlainRows<Interface, Row>;

 public:
  const std::string& getUID() const override { return part().getUID(); }
  const std::string& getType() const override { return part().getType(); }
  void setType(const std::string& type) override { part().setType(type); }
  bool isEnabled() const override { return part().isEnabled(); }
  void enable() override { part().enable(); }
  void disable() override { part().disable(); }
  const typename Interface::Tags& getTags() override { return part().getTags(); }
  void addTag(const typename Interface::Tag& tag) override { part().addTag(tag); }
  void setTags(const typename Interface::Tags& tags) override { part().setTags(tags); }
  void clearTags() override { part().clearTags(); }
  const PropertySet& getProperties() override { return part().getProperties(); }
  void addProperty(const Property& property) override { part().addProperty(property); }
  void setProperties(const PropertySet& properties) override { part().setProperties(properties); }
  void clearProperties() override { part().clearProperties(); }

  // Inserts a new object, updates a stored one, and commits (DBOPattern::save).
  std::int32_t save() override { return this->saveRows(); }

  // Reads the object with `uid`; false (the object as it was) when there is none of this kind.
  bool load(const std::string& uid) override {
    Controller::RdbmsSession session = this->context_.getSession();
    const bool found = loadRow(session, uid);
    if (found) this->persistent = true;
    return found;
  }

  // Removes the stored object: its row and its registry object.
  void remove() override { removeRowAndObject(); }
  // Removes every object of the kind with its row, and commits.
  void removeAll() override { removeAllRowsAndObjects(); }

  std::int32_t getId() const { return this->id_; }

 protected:
  RegistryObjectRows(const RdbmsContext& context, const char* type, const char* className)
      : Base(context, className), type_(type) {}
  ~RegistryObjectRows() override = default;

  // The kind's registry-object part.
  virtual RegistryObjectDBOImp& part() = 0;
  virtual const RegistryObjectDBOImp& part() const = 0;
  // Gives the part the values of its row, read by the load; the part holds nothing of an
  // object read before.
  virtual void takeObjectRow(std::int32_t id, const std::string& uid, const std::string& type,
                             bool enabled) = 0;

  // Reads the object with `uid` and the kind's row; false leaves the object as it was.
  virtual bool loadRow(Controller::RdbmsSession& session, const std::string& uid) = 0;

  // The load skeleton, one statement: the kind's row joined to its registry object with `uid`.
  // `select(row, cursor, from)` projects what the kind reads besides the object's columns (its
  // row is in `row`) and may join more tables to `from` (the row joined to its object);
  // `take(row)` reads the fetched buffers. The object part is replaced only with a row: the UID of
  // another kind of object (or of nothing) leaves this object as it was.
  template <typename Select, typename Take>
  bool loadObjectRow(Controller::RdbmsSession& session, const std::string& uid, Select select,
                     Take take) {
    Row row(session);
    RegistryObjectTable object(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << object.columns.id << object.columns.uid << object.columns.type
                     << object.columns.enabled;
    rdbms::Join from = withObject(row, object);
    select(row, cursor, from);
    if (!fetchFirst(cursor, from, attributeEquals(object.columns.uid, uid))) return false;
    takeObjectRow(object.values.id.value(), object.values.uid.value(), object.values.type.value(),
                  !object.values.enabled.IsNull() && object.values.enabled.value() == "y");
    this->id_ = intOf(row.values.id);
    take(row);
    return true;
  }

  // Removes the stored object: `before` deletes what its row owns, then its row and its object
  // go (DBOPattern::remove).
  void removeRowAndObject(const DBOPattern::Work& before = nullptr) {
    this->removeRows([this, &before](Controller::RdbmsSession& s) {
      if (before) before(s);
      Row row(s);
      deleteRows(s, row.table, idEquals(row.columns.id, this->id_));
      part().remove(s);
    });
  }

  // Removes every object of the kind: `before` deletes what the rows own, then the rows and
  // their objects go, and the session commits.
  void removeAllRowsAndObjects(const DBOPattern::Work& before = nullptr) {
    Controller::RdbmsSession session = this->context_.getSession();
    if (before) before(session);
    deleteAllRowsAndObjects<Row>(session, type_);
    session.commit();
  }

  // For kinds whose properties are the copied settings only: refuses a change of them with
  // Xib::Util::Exception naming the class and `operation`.
  [[noreturn]] void refuseChange(const char* operation) const {
    XIB_THROW(std::string(this->className_) + "::" + operation + " is not implemented.");
  }

  const char* const type_;
};

// A kind that holds its registry-object part on the heap, replaced as a whole by a successful
// load. `freshObjectOnFailedInsert`: a failed first save also starts the part anew (for kinds
// whose part holds nothing the caller set before the save).
template <typename Interface, typename Row>
class ObjectRows : public RegistryObjectRows<Interface, Row> {
 protected:
  ObjectRows(const RdbmsContext& context, const char* type, const char* className,
             bool freshObjectOnFailedInsert)
      : RegistryObjectRows<Interface, Row>(context, type, className),
        object_(std::make_unique<RegistryObjectDBOImp>(context, type)),
        freshObjectOnFailedInsert_(freshObjectOnFailedInsert) {}
  ~ObjectRows() override = default;

  RegistryObjectDBOImp& part() override { return *object_; }
  const RegistryObjectDBOImp& part() const override { return *object_; }
  void takeObjectRow(std::int32_t id, const std::string& uid, const std::string& type,
                     bool enabled) override {
    auto part = std::make_unique<RegistryObjectDBOImp>(this->context_, this->type_);
    part->loadFromRow(id, uid, type, enabled);
    object_ = std::move(part);
  }
  void restoreAfterFailedSave(bool wasNew) override {
    if (wasNew && freshObjectOnFailedInsert_) {
      object_ = std::make_unique<RegistryObjectDBOImp>(this->context_, this->type_);
    }
  }

  std::unique_ptr<RegistryObjectDBOImp> object_;
  const bool freshObjectOnFailedInsert_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
