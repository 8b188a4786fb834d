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

#include <sstream>

namespace Xib {
namespace Registry {

RegistryObjectDBO::~RegistryObjectDBO() = default;

namespace DBAccess {

namespace {

const char kObjectTable[] = "xib_registry_object";
const char kTagTable[] = "xib_registry_object_tag";
const char kSettingTable[] = "xib_registry_object_setting";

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

// Locks the object's row until the end of the session's transaction: the saves of its tags and
// settings, which write those whole, wait for one another, and for a settings store that read
// the settings it starts from under that lock (lockRegistryObjectRow).
void lockObjectRow(Controller::RdbmsSession& session, const std::string& condition,
                   const rdbms::base_buffer& value) {
  rdbms::ASCursor cursor = session.asSession().toPlain().cursor(
      std::string("SELECT id FROM ") + kObjectTable + " WHERE " + condition + " FOR UPDATE",
      {value});
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  cursor.close();
}

}  // namespace

void lockRegistryObjectRow(const Controller::Registry::StorageDescriptor& descriptor,
                           const std::string& uid) {
  Controller::RdbmsSession session = Controller::getRdbmsSession(descriptor);
  const std::string normal = normalGUID(uid);
  lockObjectRow(session, "uid = ?", rows::Wide(normal));
  // A transaction that read before (a caller's) reads from its first read's snapshot: its
  // settings must still be the stored ones, else a store would write the older ones back.
  const std::string digest =
      std::string(
          "SELECT CONCAT(COUNT(*), '/', IFNULL(BIT_XOR(CRC32(CONCAT_WS(CHAR(31), s.name, "
          "s.order_num, IFNULL(s.value, ''), IFNULL(s.uuid, ''), ISNULL(s.value), "
          "ISNULL(s.uuid)))), 0)) FROM ") +
      kSettingTable + " s INNER JOIN " + kObjectTable +
      " o ON o.id = s.registry_object_id WHERE o.uid = ?";
  const auto read = [&session, &normal](const std::string& sql) {
    rdbms::ASCursor cursor = session.asSession().toPlain().cursor(sql, {rows::Wide(normal)});
    std::ostringstream text;
    if (cursor.Fetch() == 1) text << cursor[0];
    cursor.close();
    return text.str();
  };
  const std::string seen = read(digest);
  if (seen != read(digest + " LOCK IN SHARE MODE")) {
    XIB_THROW("the settings of registry object '" + normal +
              "' were stored by another process or handle after this registry transaction "
              "began reading; nothing more is stored in it: roll it back and run it again");
  }
}

bool RegistryObjectDBOImp::knownBare() const {
  if (insertedBare_ == 0) return false;
  const std::shared_ptr<Controller::TransactionContext> transactions =
      Controller::getTransactionContextPointer(context_.getStorageDescriptor());
  return transactions == insertedBareOn_.lock() && transactions->generation() <= insertedBare_ + 1;
}

RegistryObjectDBOImp::RegistryObjectDBOImp(const RdbmsContext& context, const std::string& type)
    : context_(context), type_(type) {}

RegistryObjectDBOImp::~RegistryObjectDBOImp() = default;

void RegistryObjectDBOImp::enable() {
  enabled_ = true;
  enabledModified_ = modified = true;
}

void RegistryObjectDBOImp::disable() {
  enabled_ = false;
  enabledModified_ = modified = true;
}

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
    cursor.Project().orderBy(rows.columns.name, rdbms::OrderByExpression::ASC);
    cursor.Project().orderBy(rows.columns.order_num, rdbms::OrderByExpression::ASC);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    PropertySet loaded;
    Property current;
    bool any = false;
    while (cursor.Fetch() == 1) {
      const std::string& name = rows.values.name.value();
      if (!any || current.getName() != name) {
        if (any) loaded.insert(current);
        current = Property(name);
        if (!rows.values.uuid.IsNull()) current.setUUID(rows.values.uuid.value());
        any = true;
      }
      current.appendValue(rows.values.value.IsNull() ? std::string() : rows.values.value.value());
    }
    if (any) loaded.insert(current);
    properties_.setLoaded(std::move(loaded));
  }
  return properties_.get();
}

void RegistryObjectDBOImp::addProperty(const Property& property) {
  // A set keeps the member already present under the name.
  properties_.add(property.clone());
  modified = true;
}

void RegistryObjectDBOImp::setProperties(const PropertySet& properties) {
  properties_.clear();
  for (const Property& property : properties) properties_.add(property.clone());
  modified = true;
}

void RegistryObjectDBOImp::clearProperties() {
  properties_.clear();
  modified = true;
}

void RegistryObjectDBOImp::setUID(const std::string& uid) {
  if (!isValidGUID(uid)) XIB_THROW("Invalid UUID '" + uid + "'.");
  uid_ = normalGUID(uid);
}

std::int32_t RegistryObjectDBOImp::insert(Controller::RdbmsSession& session) {
  checkNotRemoved();
  if (properties_.isLoaded()) checkPropertiesFit(properties_.get());
  RegistryObjectTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.uid << row.columns.type << row.columns.enabled;
  row.values.id.SetNull();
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
  batches.finish();
}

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

std::int32_t RegistryObjectDBOImp::update(Controller::RdbmsSession& session) {
  checkPersistent();
  if (properties_.isModified()) checkPropertiesFit(properties_.get());
  if (tags_.isModified() || properties_.isModified()) {
    lockObjectRow(session, "id = ?", rows::Int(id_));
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
    if (!properties_.get().empty()) insertedBare_ = 0;
    insertProperties(session);
  }
  persistent = true;
  return id_;
}

void RegistryObjectDBOImp::remove(Controller::RdbmsSession& session) {
  checkPersistent();
  rdbms::ASDomain table = session.domain(kObjectTable);
  deleteRows(session, table, table["id"] == rdbms::ASExpression(rdbms::Buffer_t<int, int>(id_)));
  removed = true;
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
