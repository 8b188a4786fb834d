/*
 * Stores and reads the part that registry objects have in common: the object row, its tags and its
 * properties. Setters change only memory and mark what changed; insert and update then write it on
 * the session the caller passes. Tags and properties are read on first use and kept until a load
 * or a reset. Since an update replaces them as a whole, it first locks the object row, the same
 * row that lockRegistryObjectRow locks for code that must read the settings before changing them.
 */
#include "registry/dba_sqlweave/RegistryObjectDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/PasswordSettings.h"
#include "xib/Util/Exception.h"

#include <list>
#include <utility>

namespace Xib {
namespace Registry {

RegistryObjectDBO::~RegistryObjectDBO() = default;

namespace DBAccess {

namespace {

const char kObjectTable[] = "xib_registry_object";
const char kTagTable[] = "xib_registry_object_tag";
const char kSettingTable[] = "xib_registry_object_setting";

// The counterpart of load, which takes only "y" as enabled; NULL or other text reads as disabled.
const char* enabledText(bool enabled) { return enabled ? "y" : "n"; }

// Every value fits its column, checked before a row is written.
void checkPropertiesFit(const PropertySet& properties) {
  for (const Property& property : properties) {
    for (unsigned i = 0; i < property.size(); ++i) {
      checkSettingFits(property.getName(), property.getValue(i),
                       isProtectedPasswordValue(property.getValue(i)));
    }
  }
}

// Runs a locking read of the rows of registry object `uid` on `session`; a wait for rows that
// another transaction holds, which the server ends after registryLockWaitSeconds, fails saying
// so (the transaction stays open: the caller's failure rolls it back).
rdbms::ASCursor lockingRead(const Controller::Registry::StorageDescriptor& descriptor,
                            Controller::RdbmsSession& session, const std::string& sql,
                            const std::list<rdbms::base_buffer>& values, const std::string& uid) {
  try {
    rdbms::ASCursor cursor = session.asSession().toPlain().cursor(sql, values);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    return cursor;
  } catch (const std::exception& failure) {
    // Only an ended lock wait gets the new message; other failures pass on unchanged.
    if (!Controller::lockWaitEnded(failure)) throw;
    XIB_THROW(Controller::rowsHeldMessage("registry object '" + uid + "'", descriptor));
  }
}

// Locks the object's row until the end of the session's transaction: the saves of its tags and
// settings, which write those whole, wait for one another, and for a settings store that read
// the settings it starts from under that lock (lockRegistryObjectRow).
void lockObjectRow(const Controller::Registry::StorageDescriptor& descriptor,
                   Controller::RdbmsSession& session, std::int32_t id, const std::string& uid) {
  // The row itself is not needed, so the cursor is closed at once: the lock belongs to the
  // transaction, not to the cursor. No error is raised when the row no longer exists.
  lockingRead(descriptor, session,
              std::string("SELECT id FROM ") + kObjectTable + " WHERE id = ? FOR UPDATE",
              {rows::Int(id)}, uid)
      .close();
}

// Gathers the rows of a cursor over settings (name, value and UUID, in the order of their names
// and then of their values) into properties.
class PropertyRows {
 public:
  // Relies on rows of one name being adjacent. For (a,1), (a,2), (b,3) the first two build
  // property a with two values, and the third stores a and starts b. Unsorted rows would start a
  // second property of the same name. The UUID is taken from the first row of a name, and a NULL
  // value becomes an empty string.
  void add(const std::string& name, const rdbms::base_buffer& value,
           const rdbms::base_buffer& uuid) {
    if (!any_ || current_.getName() != name) {
      if (any_) loaded_.insert(current_);
      current_ = Property(name);
      if (!uuid.IsNull()) current_.setUUID(rows::Wide(uuid).value());
      any_ = true;
    }
    current_.appendValue(value.IsNull() ? std::string() : rows::Wide(value).value());
  }
  // The last property is still pending here, because add stores a property only when the next name
  // arrives.
  PropertySet take() {
    if (any_) loaded_.insert(current_);
    any_ = false;
    return std::move(loaded_);
  }

 private:
  PropertySet loaded_;
  Property current_;
  bool any_ = false;
};

}  // namespace

// Locks the object's row and its setting rows and returns the stored properties. The lock lasts no
// longer than the transaction on the session obtained here, so the caller must do its dependent
// writes within that transaction. Throws when no object has the UID.
PropertySet lockRegistryObjectRow(const Controller::Registry::StorageDescriptor& descriptor,
                                  const std::string& uid) {
  Controller::RdbmsSession session = Controller::getRdbmsSession(descriptor);
  const std::string normal = normalGUID(uid);
  // One locking read of the object's row and of its settings' rows: a locking read reads the
  // latest committed rows, not the transaction's snapshot, and they stay so until its end.
  rdbms::ASCursor cursor = lockingRead(
      descriptor, session,
      std::string("SELECT o.id, s.name, s.value, s.uuid FROM ") + kObjectTable + " o LEFT JOIN " +
          kSettingTable +
          " s ON s.registry_object_id = o.id WHERE o.uid = ? ORDER BY s.name, s.order_num FOR "
          "UPDATE",
      {rows::Wide(normal)}, normal);
  bool found = false;
  PropertyRows gathered;
  while (cursor.Fetch() == 1) {
    // The left join returns one row with a NULL name for an object without settings. That row
    // proves that the object exists but adds no property, so the result is an empty set and not an
    // error.
    found = true;
    rdbms::base_buffer value = cursor[2];
    value.markSecret();
    if (!cursor[1].IsNull()) gathered.add(rows::Wide(cursor[1]).value(), value, cursor[3]);
  }
  cursor.close();
  if (!found) XIB_THROW("registry object '" + normal + "' is not stored (it was removed)");
  return gathered.take();
}

// The generation is a count kept per transaction context, so it is compared only when the calling
// thread's context is the one the insert ran on. With 7 recorded at the insert, generations 7 and
// 8 still count as bare and 9 does not. A false answer only costs an extra delete; a wrong true
// would leave old setting rows beside the new ones.
bool RegistryObjectDBOImp::knownBare() const {
  if (insertedBare_ == 0) return false;
  const std::shared_ptr<Controller::TransactionContext> transactions =
      Controller::getTransactionContextPointer(context_.getStorageDescriptor());
  return transactions == insertedBareOn_.lock() && transactions->generation() <= insertedBare_ + 1;
}

RegistryObjectDBOImp::RegistryObjectDBOImp(const RdbmsContext& context, const std::string& type)
    : context_(context), type_(type) {}

RegistryObjectDBOImp::~RegistryObjectDBOImp() = default;

// The separate flag lets update write the enabled column only when it was set, while "modified"
// marks the object as a whole.
void RegistryObjectDBOImp::enable() {
  enabled_ = true;
  enabledModified_ = modified = true;
}

void RegistryObjectDBOImp::disable() {
  enabled_ = false;
  enabledModified_ = modified = true;
}

// Queries the database on the first call and returns the kept collection afterwards. The query has
// no ORDER BY, so the order of the tags is not defined. A NULL value is returned as an empty
// string.
const RegistryObjectDBOImp::Tags& RegistryObjectDBOImp::getTags() {
  checkPersistent();
  if (!tags_.isLoaded()) {
    Controller::RdbmsSession session = context_.getSession();
    rdbms::ASDomain table = session.domain(kTagTable);
    rdbms::ASCursor cursor = session.cursor();
    rdbms::DBVStr name(64u), value(256u);
    cursor.Project() << rdbms::ASExpression(table["name"]).bind(name)
                     << rdbms::ASExpression(table["value"]).bind(value);
    cursor.Project().where(table["registry_object_id"] ==
                           rdbms::ASExpression(rdbms::Buffer_t<int, int>(id_)));
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    Tags loaded;
    while (cursor.Fetch() == 1) {
      loaded.emplace_back(name.value(), value.IsNull() ? std::string() : value.value());
    }
    tags_.setLoaded(std::move(loaded));
  }
  return tags_.get();
}

void RegistryObjectDBOImp::addTag(const Tag& tag) {
  tags_.add(tag);
  modified = true;
}

void RegistryObjectDBOImp::setTags(const Tags& tags) {
  tags_.clear();
  for (const Tag& tag : tags) tags_.add(tag);
  modified = true;
}

void RegistryObjectDBOImp::clearTags() {
  tags_.clear();
  modified = true;
}

const PropertySet& RegistryObjectDBOImp::getProperties() {
  checkPersistent();
  if (!properties_.isLoaded()) {
    Controller::RdbmsSession session = context_.getSession();
    RegistryObjectSettingTable rows(session);
    // Property values may be passwords (in clear while no key is installed).
    rows.values.value.markSecret();
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << rows.columns.name << rows.columns.value << rows.columns.uuid;
    cursor.Project().where(rows.columns.registry_object_id ==
                           rdbms::ASExpression(rdbms::Buffer_t<int, int>(id_)));
    // PropertyRows needs the rows grouped by name, and order_num restores the order in which the
    // values of one property were written.
    cursor.Project().orderBy(rows.columns.name, rdbms::OrderByExpression::ASC);
    cursor.Project().orderBy(rows.columns.order_num, rdbms::OrderByExpression::ASC);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    PropertyRows loaded;
    while (cursor.Fetch() == 1) {
      loaded.add(rows.values.name.value(), rows.values.value, rows.values.uuid);
    }
    properties_.setLoaded(loaded.take());
  }
  return properties_.get();
}

void RegistryObjectDBOImp::addProperty(const Property& property) {
  // A set keeps the member already present under the name.
  properties_.add(property.clone());
  modified = true;
}

// Replaces the whole set. The properties are cloned, so the stored ones are separate from the
// caller's.
void RegistryObjectDBOImp::setProperties(const PropertySet& properties) {
  properties_.clear();
  for (const Property& property : properties) properties_.add(property.clone());
  modified = true;
}

void RegistryObjectDBOImp::clearProperties() {
  properties_.clear();
  modified = true;
}

// Stores the normalized form, the same form that lockRegistryObjectRow searches for. Invalid text
// throws and leaves the previous UID.
void RegistryObjectDBOImp::setUID(const std::string& uid) {
  if (!isValidGUID(uid)) XIB_THROW("Invalid UUID '" + uid + "'.");
  uid_ = normalGUID(uid);
}

// Values are checked before the first statement, so one that is too long fails without a row being
// written. The object row must come first, because the tag and setting rows refer to its id.
std::int32_t RegistryObjectDBOImp::insert(Controller::RdbmsSession& session) {
  checkNotRemoved();
  if (properties_.isLoaded()) checkPropertiesFit(properties_.get());
  RegistryObjectTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.uid << row.columns.type << row.columns.enabled;
  // A NULL id lets the database assign one, which is read back from the same buffer after the
  // execute.
  row.values.id.SetNull();
  // Kept in a local until the row is written: if the insert throws, a generated UID does not stay
  // in the object.
  const std::string uid = uid_.empty() ? createGUID() : uid_;
  row.values.uid = uid;
  row.values.type = type_;
  row.values.enabled = enabledText(enabled_);
  session.execute(inserter);
  id_ = row.values.id.value();
  uid_ = uid;
  insertTags(session);
  insertProperties(session);
  insertedBare_ = 0;
  // Records the transaction only for an object without properties, so that a soon following update
  // can skip deleting setting rows that cannot exist.
  if (properties_.get().empty()) {
    const std::shared_ptr<Controller::TransactionContext> transactions =
        Controller::getTransactionContextPointer(context_.getStorageDescriptor());
    insertedBare_ = transactions->generation();
    insertedBareOn_ = transactions;
  }
  persistent = true;
  return id_;
}

void RegistryObjectDBOImp::insertTags(Controller::RdbmsSession& session) {
  insertNamedValues(session, kTagTable, "tag", "registry_object_id", id_, tags_.get(), 64u, 256u);
}

// Writes one row per value, numbered from 0: a property with values x and y gives order_num 0 and
// 1 under the same name and UUID. A property without values writes no row and is therefore absent
// after the next load.
void RegistryObjectDBOImp::insertProperties(Controller::RdbmsSession& session) {
  const PropertySet& properties = properties_.get();
  if (properties.empty()) return;
  RegistryObjectSettingTable row(session);
  row.values.value.markSecret();
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.registry_object_id << row.columns.name << row.columns.value
           << row.columns.order_num << row.columns.uuid;
  row.values.registry_object_id = id_;
  RowBatches batches(session, inserter);
  for (const Property& property : properties) {
    // The row buffers keep their contents between rows, so name and UUID are set once per property
    // and the UUID must be set to NULL explicitly, or the previous property's would be repeated.
    row.values.name = property.getName();
    if (property.getUUID().empty()) {
      row.values.uuid.SetNull();
    } else {
      row.values.uuid = property.getUUID();
    }
    for (unsigned i = 0; i < property.size(); ++i) {
      row.values.order_num = static_cast<int>(i);
      row.values.value = property.getValue(i);
      batches.add(property.getValue(i).size());
    }
  }
  // Sends the rows still waiting in the last batch; without it they would not be stored.
  batches.finish();
}

// Returns false with the object unchanged when no row matches. Otherwise tags and properties kept
// from before are dropped and read again on their next use.
bool RegistryObjectDBOImp::load(Controller::RdbmsSession& session, const std::string& uid) {
  RegistryObjectTable row(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.id << row.columns.uid << row.columns.type << row.columns.enabled;
  if (!fetchFirst(cursor, attributeEquals(row.columns.uid, uid))) return false;
  id_ = row.values.id.value();
  uid_ = row.values.uid.value();
  type_ = row.values.type.value();
  enabled_ = !row.values.enabled.IsNull() && row.values.enabled.value() == "y";
  tags_.reset();
  properties_.reset();
  // A loaded object may have setting rows, so an earlier mark no longer holds.
  insertedBare_ = 0;
  persistent = true;
  return true;
}

void RegistryObjectDBOImp::loadFromRow(std::int32_t id, const std::string& uid,
                                       const std::string& type, bool enabled) {
  id_ = id;
  uid_ = uid;
  type_ = type;
  enabled_ = enabled;
  // The given value is the stored one, so a pending enable or disable is dropped.
  enabledModified_ = false;
  tags_.reset();
  properties_.reset();
  insertedBare_ = 0;
  persistent = true;
}

void RegistryObjectDBOImp::updateEnabled(Controller::RdbmsSession& session) {
  rdbms::ASDomain table = session.domain(kObjectTable);
  rdbms::ASUpdater updater = table.updater();
  updater << table["enabled"].assign(rdbms::DBStr(std::string(enabledText(enabled_))));
  updater.where(table["id"] == rdbms::ASExpression(rdbms::Buffer_t<int, int>(id_)));
  session.execute(updater);
}

void RegistryObjectDBOImp::deleteChildren(Controller::RdbmsSession& session, const char* name) {
  rdbms::ASDomain table = session.domain(name);
  deleteRows(session, table,
             table["registry_object_id"] == rdbms::ASExpression(rdbms::Buffer_t<int, int>(id_)));
}

// Writes only what changed. Changed tags or properties are replaced as a whole: if tags a and b
// became b and c, both old rows are deleted and two new ones inserted. UID and type are not
// written here; they reach the row only at the insert.
std::int32_t RegistryObjectDBOImp::update(Controller::RdbmsSession& session) {
  checkPersistent();
  if (properties_.isModified()) checkPropertiesFit(properties_.get());
  // The lock must precede the deletes, or two concurrent saves could mix their rows. A change of
  // the enabled flag alone does not need it, as it is a single update of one column.
  if (tags_.isModified() || properties_.isModified()) {
    lockObjectRow(context_.getStorageDescriptor(), session, id_, uid_);
  }
  if (enabledModified_) updateEnabled(session);
  if (tags_.isModified()) {
    deleteChildren(session, kTagTable);
    insertTags(session);
  }
  if (properties_.isModified()) {
    // A failed transaction may take back rows written here: the object counts as holding
    // rows from the first that it wrote.
    if (!knownBare()) deleteChildren(session, kSettingTable);
    // An empty set writes no rows, so the mark may stay in that case.
    if (!properties_.get().empty()) insertedBare_ = 0;
    insertProperties(session);
  }
  persistent = true;
  return id_;
}

// Deletes the object's row by id and issues no statement for its tags or settings. The object is
// marked as removed only after the delete has returned, so a failure leaves it unmarked.
void RegistryObjectDBOImp::remove(Controller::RdbmsSession& session) {
  checkPersistent();
  rdbms::ASDomain table = session.domain(kObjectTable);
  deleteRows(session, table, table["id"] == rdbms::ASExpression(rdbms::Buffer_t<int, int>(id_)));
  removed = true;
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
