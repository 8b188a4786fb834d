#include "xib/Registry/SettingsMassEncrypter.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Join.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "registry/dba_sqlweave/ResourceBackupDBOImp.h"
#include "registry/dba_sqlweave/SettingsEncrypter.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "utils/TextLength.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"
#include "xib/Util/SymmetricEncryption.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {

namespace se = Velmora::SymmetricEncryption;
using DBAccess::rows::Int;

class SettingsMassEncrypter::Impl {
 public:
  explicit Impl(const Controller::RegistryConfiguration& configuration)
      : configuration(configuration) {}
  Controller::RegistryConfiguration configuration;
};

namespace {

const char kLogPrefix[] = "[SettingMassEncrypter::encrypt]: ";
const char kProtectedPrefix[] = "$AES-128-CBC$";
const char kSchema[] = "AES-128-CBC";
constexpr std::size_t kKeySize = 16;
// The width of every setting value column: a longer protected text would not fit.
constexpr std::size_t kValueWidth = 4000;

using Names = std::set<std::string>;
using NamesByOwner = std::map<std::int32_t, Names>;
using ServiceNamesByOwner = std::map<std::int32_t, std::map<std::string, Names>>;

// The password setting ids of the registered packages, keyed by package id and by series id.
struct PasswordNames {
  NamesByOwner globalByPackage;
  NamesByOwner globalBySeries;
  ServiceNamesByOwner serviceByPackage;
  ServiceNamesByOwner serviceBySeries;
};

// The key check: a fixed text protected under the key of the registry's secrets, kept as the
// one setting of a registry object of its own (no pass selects it). A re-encryption verifies
// the current key against it before it rewrites anything; every successful run that leaves
// all secrets under one known key writes it for that key.
const char kCheckUid[] = "6b657963-6865-4b63-8b00-00000000c0de";
const char kCheckType[] = "xib.registry.key-check";
const char kCheckName[] = "key_check";
const char kCheckText[] = "Xib registry key check";

struct Keys {
  const se::EncryptionKey& newKey;
  // Set for a re-encryption: every value is decrypted with it first.
  const se::EncryptionKey* oldKey;
  // Cleared when an already protected value does not decrypt under the new key to text (an
  // encryption that skips it cannot tell which key protects it).
  mutable bool allUnderNewKey = true;
};

// One stored value as read under lock, with the columns that name its row.
struct StoredValue {
  std::int32_t owner;
  std::string name;
  bool orderIsNull;
  std::int32_t order;
  std::string value;
};

rdbms::ASExpression intValue(std::int32_t value) { return rdbms::ASExpression(Int(value)); }

std::int32_t intOf(const Int& buffer) { return buffer.IsNull() ? 0 : buffer.value(); }

bool isProtected(const std::string& text) {
  return text.compare(0, sizeof(kProtectedPrefix) - 1, kProtectedPrefix) == 0;
}

// Whether `stored` decrypts under `key` to text.
bool decryptsToText(const std::string& stored, const se::EncryptionKey& key) {
  try {
    return Util::isUtf8(se::decrypt(stored, key));
  } catch (const se::Exception&) {
    return false;
  }
}

std::string convert(const std::string& stored, const Keys& keys) {
  std::string clear;
  if (keys.oldKey != nullptr) {
    clear = se::decrypt(stored, *keys.oldKey);
    // A wrong key gets past the padding now and then; what it yields is not text.
    if (isProtected(stored) && !Util::isUtf8(clear)) {
      XIB_THROW(
          "The current encryption key does not decrypt a stored secret to text: it is not the "
          "key the registry's secrets are protected with. Nothing was changed.");
    }
  } else {
    // Protected already, under whichever key: an encryption never stacks.
    if (isProtected(stored)) {
      if (keys.allUnderNewKey && !decryptsToText(stored, keys.newKey)) {
        keys.allUnderNewKey = false;
      }
      return stored;
    }
    clear = stored;
  }
  if (keys.newKey.schema().empty()) return clear;
  return se::toString(se::encrypt(clear, keys.newKey));
}

PasswordNames collectPasswordNames(Controller::RdbmsSession& session) {
  struct PackageRow {
    std::int32_t id;
    std::string metafile;
    std::int32_t series;
  };
  std::vector<PackageRow> packages;
  {
    DBAccess::PackageTable package(session);
    DBAccess::PackageSeriesTable series(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << package.columns.id << package.columns.metafile_uri << series.columns.id;
    cursor.Project().from(
        package.table.innerJoin(series.table).on(series.columns.id == package.columns.series_id));
    cursor.Project().orderBy(package.columns.id, rdbms::OrderByExpression::ASC);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    while (cursor.Fetch() == 1) {
      packages.push_back({intOf(package.values.id), DBAccess::textOf(package.values.metafile_uri),
                          intOf(series.values.id)});
    }
    cursor.close();
  }
  PasswordNames names;
  for (const PackageRow& row : packages) {
    // An unreadable descriptor ends the run: without it nobody can tell which values are
    // secrets, and leaving some under the old key would lose them.
    const DBAccess::SettingsEncrypter passwords(Meta::getPackageInfo(row.metafile));
    if (!passwords.globalPasswords().empty()) {
      names.globalByPackage[row.id].insert(passwords.globalPasswords().begin(),
                                           passwords.globalPasswords().end());
      names.globalBySeries[row.series].insert(passwords.globalPasswords().begin(),
                                              passwords.globalPasswords().end());
    }
    for (const auto& service : passwords.servicePasswords()) {
      names.serviceByPackage[row.id][service.first].insert(service.second.begin(),
                                                           service.second.end());
      names.serviceBySeries[row.series][service.first].insert(service.second.begin(),
                                                              service.second.end());
    }
  }
  return names;
}

rdbms::ASExpression nameIsOneOf(const rdbms::ASAttribute& column, const Names& names) {
  rdbms::ASExpression any;
  for (const std::string& name : names) {
    const rdbms::ASExpression equal = DBAccess::attributeEquals(column, name);
    any = any.isEmpty() ? equal : (any || equal);
  }
  return any;
}

rdbms::ASExpression orElse(const rdbms::ASExpression& condition, const rdbms::ASExpression& more) {
  return condition.isEmpty() ? more : (condition || more);
}

// One OR term per owner: the owner's column equals it and the name is one of its passwords.
rdbms::ASExpression byOwner(const rdbms::ASAttribute& ownerColumn,
                            const rdbms::ASAttribute& nameColumn, const NamesByOwner& names) {
  rdbms::ASExpression condition;
  for (const auto& owner : names) {
    condition = orElse(
        condition, (ownerColumn == intValue(owner.first)) && nameIsOneOf(nameColumn, owner.second));
  }
  return condition;
}

// One OR term per owner and service.
rdbms::ASExpression byOwnerAndService(const rdbms::ASAttribute& ownerColumn,
                                      const rdbms::ASAttribute& serviceColumn,
                                      const rdbms::ASAttribute& nameColumn,
                                      const ServiceNamesByOwner& names) {
  rdbms::ASExpression condition;
  for (const auto& owner : names) {
    for (const auto& service : owner.second) {
      condition = orElse(condition, (ownerColumn == intValue(owner.first)) &&
                                        DBAccess::attributeEquals(serviceColumn, service.first) &&
                                        nameIsOneOf(nameColumn, service.second));
    }
  }
  return condition;
}

// Rewrites the password values of one setting table: `Table` is its row class, `owner` the
// column that names a row's owner. The rows that `condition` selects over `from` are read with
// a locking read, so nobody changes them before the commit, then each is written back by its
// owner, name and order.
template <typename Table>
class TablePass {
 public:
  TablePass(Controller::RdbmsSession& session, rdbms::ASAttribute Table::Columns::*ownerColumn,
            Int Table::Values::*ownerValue)
      : setting(session), session_(session), ownerColumn_(ownerColumn), ownerValue_(ownerValue) {
    setting.values.value.markSecret();
  }

  const rdbms::ASAttribute& owner() const { return setting.columns.*ownerColumn_; }

  void run(const rdbms::Join& from, const rdbms::ASExpression& condition, const Keys& keys) {
    if (condition.isEmpty()) return;
    for (const StoredValue& row : read(from, condition)) write(row, keys);
  }

  Table setting;

 private:
  std::vector<StoredValue> read(const rdbms::Join& from, const rdbms::ASExpression& condition) {
    rdbms::ASCursor cursor = session_.cursor();
    cursor.Project() << owner() << setting.columns.name << setting.columns.value
                     << setting.columns.order_num;
    cursor.Project().from(from);
    cursor.Project().where(condition);
    cursor.Project().orderBy(owner(), rdbms::OrderByExpression::ASC);
    cursor.Project().forUpdate(true);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    std::vector<StoredValue> rows;
    while (cursor.Fetch() == 1) {
      // A NULL value holds no secret; writing one back would turn it into a text.
      if (setting.values.value.IsNull()) continue;
      rows.push_back({intOf(setting.values.*ownerValue_), DBAccess::textOf(setting.values.name),
                      setting.values.order_num.IsNull(), intOf(setting.values.order_num),
                      setting.values.value.value()});
    }
    cursor.close();
    return rows;
  }

  void write(const StoredValue& row, const Keys& keys) {
    std::string converted;
    try {
      converted = convert(row.value, keys);
    } catch (...) {
      // Where, never what: the value is a secret.
      Util::logger().error() << kLogPrefix << "the value of setting \"" << row.name << "\" (order "
                             << (row.orderIsNull ? -1 : row.order) << ") of " << Table::TABLE
                             << " owner " << row.owner << " cannot be converted.";
      throw;
    }
    if (converted.size() > kValueWidth) {
      XIB_THROW("The protected value of setting \"" + row.name + "\" of " + Table::TABLE +
                " owner " + std::to_string(row.owner) + " would be longer than " +
                std::to_string(kValueWidth) + " characters.");
    }
    Table target(setting.table);
    rdbms::DBVStr value(converted);
    value.markSecret();
    rdbms::ASUpdater updater = target.table.updater();
    updater << target.columns.value.assign(value);
    const rdbms::ASExpression order = row.orderIsNull
                                          ? target.columns.order_num.IsNull()
                                          : (target.columns.order_num == intValue(row.order));
    updater.where((target.columns.*ownerColumn_ == intValue(row.owner)) &&
                  DBAccess::attributeEquals(target.columns.name, row.name) && order);
    session_.execute(updater);
  }

  Controller::RdbmsSession& session_;
  rdbms::ASAttribute Table::Columns::*ownerColumn_;
  Int Table::Values::*ownerValue_;
};

using ObjectSettingPass = TablePass<DBAccess::RegistryObjectSettingTable>;

ObjectSettingPass objectSettingPass(Controller::RdbmsSession& session) {
  return ObjectSettingPass(session,
                           &DBAccess::RegistryObjectSettingTable::Columns::registry_object_id,
                           &DBAccess::RegistryObjectSettingTable::Values::registry_object_id);
}

void updateResourceSettings(Controller::RdbmsSession& session, const ServiceNamesByOwner& names,
                            const Keys& keys) {
  ObjectSettingPass pass = objectSettingPass(session);
  DBAccess::ResourceTable resource(session);
  DBAccess::ApplicationTable application(session);
  pass.run(pass.setting.table.innerJoin(resource.table)
               .on(resource.columns.registry_object_id == pass.owner())
               .innerJoin(application.table)
               .on(application.columns.id == resource.columns.app_id),
           byOwnerAndService(application.columns.package_id, resource.columns.service_id,
                             pass.setting.columns.name, names),
           keys);
}

void updateApplicationSettings(Controller::RdbmsSession& session, const NamesByOwner& names,
                               const Keys& keys) {
  ObjectSettingPass pass = objectSettingPass(session);
  DBAccess::ApplicationTable application(session);
  pass.run(pass.setting.table.innerJoin(application.table)
               .on(application.columns.registry_object_id == pass.owner()),
           byOwner(application.columns.package_id, pass.setting.columns.name, names), keys);
}

void updatePackageGlobalSettings(Controller::RdbmsSession& session, const NamesByOwner& names,
                                 const Keys& keys) {
  TablePass<DBAccess::PackageGlobalSettingTable> pass(
      session, &DBAccess::PackageGlobalSettingTable::Columns::package_config_id,
      &DBAccess::PackageGlobalSettingTable::Values::package_config_id);
  DBAccess::PackageConfigurationTable configuration(session);
  pass.run(pass.setting.table.innerJoin(configuration.table)
               .on(configuration.columns.id == pass.owner()),
           byOwner(configuration.columns.series_id, pass.setting.columns.name, names), keys);
}

void updatePackageResourceSettings(Controller::RdbmsSession& session,
                                   const ServiceNamesByOwner& names, const Keys& keys) {
  TablePass<DBAccess::PackageResourceSettingTable> pass(
      session, &DBAccess::PackageResourceSettingTable::Columns::resource_config_id,
      &DBAccess::PackageResourceSettingTable::Values::resource_config_id);
  DBAccess::PackageResourceConfigurationTable resourceConfiguration(session);
  DBAccess::PackageConfigurationTable configuration(session);
  pass.run(
      pass.setting.table.innerJoin(resourceConfiguration.table)
          .on(resourceConfiguration.columns.id == pass.owner())
          .innerJoin(configuration.table)
          .on(configuration.columns.id == resourceConfiguration.columns.package_config_id),
      byOwnerAndService(configuration.columns.series_id, resourceConfiguration.columns.service_id,
                        pass.setting.columns.name, names),
      keys);
}

// A backup keeps the application's settings as they were: the global passwords of the package
// the backup names.
void updateApplicationBackupSettings(Controller::RdbmsSession& session, const NamesByOwner& names,
                                     const Keys& keys) {
  ObjectSettingPass pass = objectSettingPass(session);
  DBAccess::ApplicationBackupTable backup(session);
  pass.run(pass.setting.table.innerJoin(backup.table)
               .on(backup.columns.registry_object_id == pass.owner()),
           byOwner(backup.columns.package_id, pass.setting.columns.name, names), keys);
}

// A resource backup holds the service passwords of the package that reading it decrypts with:
// its application backup's package, or, without an application backup, the package of the
// live resource's application.
void updateResourceBackupSettings(Controller::RdbmsSession& session,
                                  const ServiceNamesByOwner& names, const Keys& keys) {
  {
    ObjectSettingPass pass = objectSettingPass(session);
    DBAccess::ResourceBackupTable backup(session);
    DBAccess::ApplicationBackupTable applicationBackup(session);
    pass.run(pass.setting.table.innerJoin(backup.table)
                 .on(backup.columns.registry_object_id == pass.owner())
                 .innerJoin(applicationBackup.table)
                 .on(applicationBackup.columns.id == backup.columns.app_backup_id),
             byOwnerAndService(applicationBackup.columns.package_id, backup.columns.service_id,
                               pass.setting.columns.name, names),
             keys);
  }
  ObjectSettingPass pass = objectSettingPass(session);
  DBAccess::ResourceBackupTable backup(session);
  DBAccess::RegistryObjectTable resourceObject(session);
  DBAccess::ResourceTable resource(session);
  DBAccess::ApplicationTable application(session);
  const rdbms::ASExpression condition = byOwnerAndService(
      application.columns.package_id, backup.columns.service_id, pass.setting.columns.name, names);
  pass.run(pass.setting.table.innerJoin(backup.table)
               .on(backup.columns.registry_object_id == pass.owner())
               .innerJoin(resourceObject.table)
               .on(resourceObject.columns.uid == backup.columns.resource_uid)
               .innerJoin(resource.table)
               .on(resource.columns.registry_object_id == resourceObject.columns.id)
               .innerJoin(application.table)
               .on(application.columns.id == resource.columns.app_id),
           condition.isEmpty() ? condition : (backup.columns.app_backup_id.IsNull() && condition),
           keys);
}

// The stored key check, locked until the run ends; none in a registry made before it.
std::optional<std::string> readKeyCheck(Controller::RdbmsSession& session) {
  rdbms::ASCursor cursor = session.asSession().toPlain().cursor(
      "SELECT s.value FROM xib_registry_object_setting s INNER JOIN xib_registry_object o ON "
      "o.id = s.registry_object_id WHERE o.uid = ? AND s.name = ? FOR UPDATE",
      {DBAccess::rows::Wide(kCheckUid), DBAccess::rows::Wide(kCheckName)});
  std::optional<std::string> check;
  if (cursor.Fetch() == 1) {
    const DBAccess::rows::Wide value(cursor[0]);
    if (!value.IsNull()) check = value.value();
  }
  cursor.close();
  return check;
}

bool keyMatches(const std::string& check, const se::EncryptionKey& key) {
  if (key.schema().empty()) return false;
  try {
    return se::decrypt(check, key) == kCheckText;
  } catch (const se::Exception&) {
    return false;
  }
}

void writeKeyCheck(Controller::RdbmsSession& session, const se::EncryptionKey& key) {
  using DBAccess::rows::Wide;
  DBAccess::runStatement(session,
                         "INSERT IGNORE INTO xib_registry_object (uid, type, enabled) VALUES "
                         "(?, ?, 'y')",
                         {Wide(kCheckUid), Wide(kCheckType)});
  DBAccess::runStatement(session,
                         "DELETE s FROM xib_registry_object_setting s INNER JOIN "
                         "xib_registry_object o ON o.id = s.registry_object_id WHERE o.uid = ?",
                         {Wide(kCheckUid)});
  DBAccess::runStatement(
      session,
      "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, order_num) "
      "SELECT id, ?, ?, 0 FROM xib_registry_object WHERE uid = ?",
      {Wide(kCheckName), Wide(se::toString(se::encrypt(kCheckText, key))), Wide(kCheckUid)});
}

void encryptAll(const Controller::RegistryConfiguration& configuration, const Keys& keys) {
  Controller::RdbmsSession session =
      Controller::newOrdinaryRdbmsSession(configuration.getStorageDescriptor());
  try {
    // Every statement of the run in one transaction: a failure anywhere leaves nothing changed.
    session.asSession().setAutoCommit(false);
    const PasswordNames names = collectPasswordNames(session);
    const std::optional<std::string> check = readKeyCheck(session);
    // Without a current key the first protected value fails the run (NoCurrentKey).
    if (check && keys.oldKey != nullptr && !keys.oldKey->schema().empty() &&
        !keyMatches(*check, *keys.oldKey)) {
      XIB_THROW(
          "The current encryption key is not the key the registry's secrets are protected with "
          "(it does not match the registry's key check). Install the registry's key before "
          "re-encrypting; nothing was changed.");
    }
    updateResourceSettings(session, names.serviceByPackage, keys);
    updateApplicationSettings(session, names.globalByPackage, keys);
    updatePackageGlobalSettings(session, names.globalBySeries, keys);
    updatePackageResourceSettings(session, names.serviceBySeries, keys);
    updateApplicationBackupSettings(session, names.globalByPackage, keys);
    updateResourceBackupSettings(session, names.serviceByPackage, keys);
    // Every secret is now under the new key (a re-encryption decrypted each one to text; an
    // encryption found the protected ones decrypting to text under it): the check follows.
    if (!keys.newKey.schema().empty() && keys.allUnderNewKey &&
        (keys.oldKey != nullptr || !check)) {
      writeKeyCheck(session, keys.newKey);
    }
    session.commit();
  } catch (const std::exception& e) {
    try {
      session.rollback();
    } catch (...) {
      // The connection goes with the session: the server discards the work all the same.
    }
    Util::logger().error() << kLogPrefix << e.what();
    throw;
  } catch (...) {
    try {
      session.rollback();
    } catch (...) {
    }
    Util::logger().error() << kLogPrefix << "Exit by unknown exception.";
    throw;
  }
}

se::EncryptionKey keyOf(const char* key, std::size_t size) {
  if (key == nullptr) XIB_THROW("No encryption key was given.");
  if (size != kKeySize) {
    XIB_THROW("An encryption key must be " + std::to_string(kKeySize) + " bytes long, not " +
              std::to_string(size) + ".");
  }
  return se::EncryptionKey(kSchema, reinterpret_cast<const std::uint8_t*>(key), size);
}

}  // namespace

SettingsMassEncrypter::SettingsMassEncrypter(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration)) {}
SettingsMassEncrypter::SettingsMassEncrypter(const SettingsMassEncrypter& other) = default;
SettingsMassEncrypter& SettingsMassEncrypter::operator=(const SettingsMassEncrypter& other) =
    default;
SettingsMassEncrypter::~SettingsMassEncrypter() = default;

void SettingsMassEncrypter::encrypt(const char* key, std::size_t size) const {
  const se::EncryptionKey newKey = keyOf(key, size);
  encryptAll(impl_->configuration, Keys{newKey, nullptr});
}

void SettingsMassEncrypter::encrypt(const char* key) const { encrypt(key, kKeySize); }

void SettingsMassEncrypter::encrypt() const {
  const se::EncryptionKey newKey = se::currentKey();
  encryptAll(impl_->configuration, Keys{newKey, nullptr});
}

void SettingsMassEncrypter::reencrypt(const char* key, std::size_t size) const {
  const se::EncryptionKey newKey = keyOf(key, size);
  const se::EncryptionKey oldKey = se::currentKey();
  encryptAll(impl_->configuration, Keys{newKey, &oldKey});
}

void SettingsMassEncrypter::reencrypt(const char* key) const { reencrypt(key, kKeySize); }

}  // namespace Registry
}  // namespace Xib
