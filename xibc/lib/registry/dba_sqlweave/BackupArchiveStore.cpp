/*
 * Copies application backups between the registry database and the in-memory
 * application_backup_info. Capture reads the backup row with its package, then the package
 * configuration, the settings and the resources; extraction checks the structure and inserts the
 * same tree as new rows within one transaction. Both directions first resolve the package, because
 * its metadata tells which settings are passwords: those are clear text in the structure and
 * protected in the database. The helpers work on the session their caller passes in, and rows are
 * tied together by row ids that hold for one database, so extraction rebuilds the links from UIDs.
 */
#include "xib/Registry/DBAccess/BackupArchiveStore.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Join.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "registry/dba_sqlweave/SettingsEncrypter.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "utils/TextLength.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/Transaction.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Registry/PasswordSettings.h"
#include "xib/Util/Exception.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

using details::application_backup_info;
using details::package_backup_info;
using details::password_setting_names;
using details::resource_backup_info;
using details::resource_configuration_info;
using details::resource_requirement_backup_info;
using details::setting_backup_info;
using Session = Controller::RdbmsSession;

constexpr auto kAscending = rdbms::OrderByExpression::ASC;

// An empty text is stored as NULL.
void setOrNull(rows::Wide& buffer, const std::string& text) {
  if (text.empty()) {
    buffer.SetNull();
  } else {
    buffer = text;
  }
}

// Yields the names of the settings to treat as passwords, global ones and those grouped by
// service. The row of the package supplies just the path of its metafile; the names themselves
// come from the package metadata. A package id without a row throws, since no setting could be
// classified without it.
password_setting_names collectPasswordSettings(Session& session, std::int32_t packageId) {
  std::string path;
  {
    // The block limits the cursor and its table buffers to this one lookup, so they are gone
    // before the package metadata is loaded.
    PackageTable package(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << package.columns.metafile_uri;
    cursor.Project().where(idEquals(package.columns.id, packageId));
    cursor.execute(rdbms::ASCursor::FETCH_FIRST);
    if (cursor.Fetch() != 1) {
      XIB_THROW("Failed to find package with ID " + std::to_string(packageId));
    }
    path = textOf(package.values.metafile_uri);
    cursor.close();
  }
  const SettingsEncrypter encrypter(Meta::getPackageInfo(path));
  password_setting_names names;
  names.global_settings = encrypter.globalPasswords();
  names.service_settings = encrypter.servicePasswords();
  return names;
}

// The first package whose series and version match, 0 when none does.
std::int32_t findPackageId(Session& session, const package_backup_info& info) {
  // One query serves both ways to name a series; the flag picks which column identifies it.
  // Version and release must match in either case, so another release of the same package does not
  // count as found. No order is given, so if several rows match, the database decides which one
  // comes first.
  auto lookUp = [&session, &info](bool bySeriesId) {
    PackageTable package(session);
    PackageSeriesTable series(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << package.columns.id;
    cursor.Project().from(
        package.table.innerJoin(series.table).on(series.columns.id == package.columns.series_id));
    const rdbms::ASExpression named =
        bySeriesId ? attributeEquals(series.columns.xib_package_id, info.package_id)
                   : attributeEquals(series.columns.xib10_name, info.name);
    cursor.Project().where(named && attributeEquals(package.columns.version, info.version) &&
                           attributeEquals(package.columns.release, info.release));
    cursor.execute(rdbms::ASCursor::FETCH_FIRST);
    return cursor.Fetch() == 1 ? intOf(package.values.id) : 0;
  };
  // The series id is tried first and the name is the fallback. With package_id "p1" and name
  // "Shop", a series row with id "p1" wins; if none has the wanted version and release, the series
  // named "Shop" is tried. An empty package_id skips straight to the name, because there is
  // nothing to identify the series by.
  if (!info.package_id.empty()) {
    const std::int32_t id = lookUp(true);
    if (id > 0) return id;
  }
  return lookUp(false);
}

// ---- capture ---------------------------------------------------------------------------------

// The value as the archive carries it: clear text for password settings.
std::string archived(const std::string& stored, bool password) {
  // Counterpart of protectPasswordValue in insertSettings: what is revealed here is protected
  // again when the archive is extracted.
  return password ? revealPasswordValue(stored) : stored;
}

// Runs `cursor` with its settings in name and then order, after what it already orders by.
template <typename SettingRow>
void executeInSettingOrder(rdbms::ASCursor& cursor, const SettingRow& setting) {
  // These sort keys are appended to those the caller has already set. In captureResources the
  // resource id comes first, which makes the full order id, name, order_num. A caller with a key
  // of its own must therefore add it before calling this.
  cursor.Project().orderBy(setting.columns.name, kAscending);
  cursor.Project().orderBy(setting.columns.order_num, kAscending);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
}

// The setting the cursor fetched into `setting`, as the archive carries it; `isPassword(name)`
// tells a password setting.
template <typename SettingRow, typename IsPassword>
setting_backup_info fetchedSetting(const SettingRow& setting, IsPassword isPassword) {
  // The caller's cursor must have projected name, value and order_num into this row. The uid is
  // left empty here; callers that also select uuid fill it in afterwards.
  setting_backup_info s;
  s.name = textOf(setting.values.name);
  s.value = archived(textOf(setting.values.value), isPassword(s.name));
  s.order_num = intOf(setting.values.order_num);
  return s;
}

// Finds the configuration through the application the backup belongs to, not through the backup
// itself, so it records what that application uses at the time of the capture. If the application
// has no row or no configuration, the UID and the lists stay empty and this is no error.
void capturePackageConfiguration(Session& session, const password_setting_names& passwords,
                                 bool withContent, application_backup_info& info) {
  std::int32_t configurationId = 0;
  {
    PackageConfigurationTable configuration(session);
    ApplicationTable application(session);
    RegistryObjectTable object(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << configuration.columns.uid << configuration.columns.id;
    cursor.Project().from(configuration.table.innerJoin(application.table)
                              .on(application.columns.package_config_id == configuration.columns.id)
                              .innerJoin(object.table)
                              .on(object.columns.id == application.columns.registry_object_id));
    cursor.Project().where(attributeEquals(object.columns.uid, normalGUID(info.app_uid)));
    cursor.execute(rdbms::ASCursor::FETCH_FIRST);
    // Set before the fetch, so it records what the caller asked for and not what was found:
    // complete can be true while uid is empty.
    info.package_config_info.complete = withContent;
    if (cursor.Fetch() == 1) {
      configurationId = intOf(configuration.values.id);
      info.package_config_info.uid = textOf(configuration.values.uid);
    }
  }
  // The id is still 0 when the query above found nothing. Without content the UID alone is enough,
  // and the setting queries are skipped.
  if (configurationId < 1 || !withContent) return;

  {
    PackageGlobalSettingTable setting(session);
    // Marked before any row is fetched, because this column holds password values next to ordinary
    // ones.
    setting.values.value.markSecret();
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << setting.columns.name << setting.columns.value << setting.columns.order_num;
    cursor.Project().where(idEquals(setting.columns.package_config_id, configurationId));
    executeInSettingOrder(cursor, setting);
    while (cursor.Fetch() == 1) {
      // Package-wide settings are matched against the global password names; the settings of a
      // service further down are matched against the names of that service, so one name can be a
      // password in one place and plain text in another.
      info.package_config_info.settings.push_back(fetchedSetting(
          setting, [&passwords](const std::string& name) { return passwords.isGlobal(name); }));
    }
  }
  std::vector<resource_configuration_info>& configurations =
      info.package_config_info.resource_configurations;
  {
    // The configurations are collected before their settings, because the next query needs an
    // entry for each service to attach its rows to.
    PackageResourceConfigurationTable configuration(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << configuration.columns.service_id << configuration.columns.resource_type;
    cursor.Project().where(idEquals(configuration.columns.package_config_id, configurationId));
    cursor.Project().orderBy(configuration.columns.service_id, kAscending);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    while (cursor.Fetch() == 1) {
      resource_configuration_info c;
      c.service_id = textOf(configuration.values.service_id);
      c.resource_type = textOf(configuration.values.resource_type);
      configurations.push_back(std::move(c));
    }
  }
  {
    PackageResourceSettingTable setting(session);
    PackageResourceConfigurationTable configuration(session);
    setting.values.value.markSecret();
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << setting.columns.name << setting.columns.value << setting.columns.order_num
                     << configuration.columns.service_id;
    cursor.Project().from(setting.table.innerJoin(configuration.table)
                              .on(configuration.columns.id == setting.columns.resource_config_id));
    cursor.Project().where(idEquals(configuration.columns.package_config_id, configurationId));
    // The order is by setting name across the whole package configuration, so rows of different
    // services are mixed. If "web" and "mail" both have "host" and "port", the two "host" rows
    // come before the two "port" rows. Within each service the settings still end up sorted by
    // name and order_num.
    executeInSettingOrder(cursor, setting);
    while (cursor.Fetch() == 1) {
      const std::string service = textOf(configuration.values.service_id);
      // The service id links a setting to its entry, since resource_configuration_info gets no row
      // id here. The search restarts for each row because consecutive rows may belong to different
      // services.
      for (resource_configuration_info& c : configurations) {
        if (c.service_id != service) continue;
        c.settings.push_back(fetchedSetting(setting, [&](const std::string& name) {
          return passwords.isOfService(service, name);
        }));
        break;
      }
    }
  }
}

// Settings hang on a registry object and not on the backup row, so the query goes from the backup
// through its object to the settings. They count as package-wide settings and are checked against
// the global password names.
void captureBackupSettings(Session& session, std::int32_t backupId,
                           const password_setting_names& passwords, application_backup_info& info) {
  RegistryObjectSettingTable setting(session);
  RegistryObjectTable object(session);
  ApplicationBackupTable backup(session);
  setting.values.value.markSecret();
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << setting.columns.name << setting.columns.value << setting.columns.uuid
                   << setting.columns.order_num;
  cursor.Project().from(setting.table.innerJoin(object.table)
                            .on(object.columns.id == setting.columns.registry_object_id)
                            .innerJoin(backup.table)
                            .on(backup.columns.registry_object_id == object.columns.id));
  cursor.Project().where(idEquals(backup.columns.id, backupId));
  executeInSettingOrder(cursor, setting);
  while (cursor.Fetch() == 1) {
    setting_backup_info s = fetchedSetting(
        setting, [&passwords](const std::string& name) { return passwords.isGlobal(name); });
    // Unlike the settings of the package configuration, these carry a UID, and insertSettings
    // writes it back on extraction.
    s.uid = textOf(setting.values.uuid);
    info.settings.push_back(std::move(s));
  }
}

// Returns a pointer into info.resources, or null if the id is absent. The pointer holds until the
// vector grows or shrinks, so captureResources calls this after its first loop has added the
// resources.
resource_backup_info* resourceWithId(application_backup_info& info, std::int32_t id) {
  for (resource_backup_info& resource : info.resources) {
    if (resource.id == id) return &resource;
  }
  return nullptr;
}

// Works in three passes: the resources, then their requirements, then their settings. The first
// pass must come first, because the other two find the owner of each row by the id it stored.
void captureResources(Session& session, std::int32_t backupId,
                      const password_setting_names& passwords, application_backup_info& info) {
  {
    ResourceBackupTable resource(session);
    RegistryObjectTable object(session);
    // The parent is a row of the same table, so it needs a second instance of both the resource
    // and the object table; otherwise the columns of a resource and of its parent could not be
    // told apart in the query.
    ResourceBackupTable parent(resource.table);
    RegistryObjectTable parentObject(object.table);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << resource.columns.id << resource.columns.resource_uid
                     << resource.columns.ext_backup_id << object.columns.uid
                     << parentObject.columns.uid << resource.columns.parent_resource_uid
                     << resource.columns.service_id;
    cursor.Project().from(joinReferencedObject(withObject(resource, object),
                                               resource.columns.parent_resource_backup_id, parent,
                                               parentObject, false));
    cursor.Project().where(idEquals(resource.columns.app_backup_id, backupId));
    cursor.Project().orderBy(resource.columns.id, kAscending);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    while (cursor.Fetch() == 1) {
      resource_backup_info r;
      // The row id serves to match requirements and settings during this capture. Extraction links
      // resources by uid instead, because their rows get new ids there.
      r.id = intOf(resource.values.id);
      r.resource_uid = textOf(resource.values.resource_uid);
      r.ext_backup_id = textOf(resource.values.ext_backup_id);
      r.uid = textOf(object.values.uid);
      // The two parent fields have different sources: parent_uid is read from the registry object
      // of the parent's backup, parent_resource_uid from the resource's own row. Extraction uses
      // the first to rebuild the link and stores the second as it is.
      r.parent_uid = textOf(parentObject.values.uid);
      r.parent_resource_uid = textOf(resource.values.parent_resource_uid);
      r.service_id = textOf(resource.values.service_id);
      info.resources.push_back(std::move(r));
    }
  }
  {
    ResourceRequirementBackupTable requirement(session);
    ResourceBackupTable resource(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << resource.columns.id << requirement.columns.uid << requirement.columns.type
                     << requirement.columns.requirement_id << requirement.columns.ext_backup_id
                     << requirement.columns.branch;
    cursor.Project().from(requirement.table.innerJoin(resource.table)
                              .on(resource.columns.id == requirement.columns.resource_backup_id));
    cursor.Project().where(idEquals(resource.columns.app_backup_id, backupId));
    cursor.Project().orderBy(resource.columns.id, kAscending);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    while (cursor.Fetch() == 1) {
      resource_backup_info* owner = resourceWithId(info, intOf(resource.values.id));
      // A requirement whose resource was not collected in the first pass has no place in the
      // structure and is passed over.
      if (!owner) continue;
      resource_requirement_backup_info r;
      r.uid = textOf(requirement.values.uid);
      r.type = textOf(requirement.values.type);
      r.requirement_id = textOf(requirement.values.requirement_id);
      r.ext_backup_id = textOf(requirement.values.ext_backup_id);
      r.branch = textOf(requirement.values.branch);
      owner->requirements.push_back(std::move(r));
    }
  }
  {
    RegistryObjectSettingTable setting(session);
    RegistryObjectTable object(session);
    ResourceBackupTable resource(session);
    setting.values.value.markSecret();
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << resource.columns.id << setting.columns.name << setting.columns.value
                     << setting.columns.uuid << setting.columns.order_num;
    cursor.Project().from(setting.table.innerJoin(object.table)
                              .on(object.columns.id == setting.columns.registry_object_id)
                              .innerJoin(resource.table)
                              .on(resource.columns.registry_object_id == object.columns.id));
    cursor.Project().where(idEquals(resource.columns.app_backup_id, backupId));
    // Added before executeInSettingOrder appends its own keys, so the settings of one resource
    // arrive together and sorted by name and order_num.
    cursor.Project().orderBy(resource.columns.id, kAscending);
    executeInSettingOrder(cursor, setting);
    while (cursor.Fetch() == 1) {
      resource_backup_info* owner = resourceWithId(info, intOf(resource.values.id));
      if (!owner) continue;
      // Whether the name is a password depends on the service of the owning resource, which is why
      // the owner is looked up before the setting is built.
      setting_backup_info s = fetchedSetting(setting, [owner, &passwords](const std::string& name) {
        return passwords.isOfService(owner->service_id, name);
      });
      s.uid = textOf(setting.values.uuid);
      owner->settings.push_back(std::move(s));
    }
  }
}

// ---- extraction ------------------------------------------------------------------------------

void insertSettings(Session& session, std::int32_t objectId,
                    const std::vector<setting_backup_info>& settings,
                    const std::set<std::string>& passwords) {
  if (settings.empty()) return;
  // One row buffer and one inserter serve the whole list: each pass overwrites the buffer and
  // executes again. The object id is the same for every setting, so it is set once before the
  // loop.
  RegistryObjectSettingTable row(session);
  row.values.value.markSecret();
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.registry_object_id << row.columns.name << row.columns.value
           << row.columns.order_num << row.columns.uuid;
  row.values.registry_object_id = objectId;
  for (const setting_backup_info& setting : settings) {
    row.values.name = setting.name;
    // The password names must be the same set that checkSettingsFit was given, otherwise the
    // length checked there is not the length stored here.
    row.values.value =
        passwords.count(setting.name) != 0 ? protectPasswordValue(setting.value) : setting.value;
    row.values.order_num = setting.order_num;
    // Has to write the buffer in both cases: after a setting with a UID, one without must reset it
    // to NULL, or it would be stored with the UID of the setting before it.
    setOrNull(row.values.uuid, setting.uid);
    session.execute(inserter);
  }
}

// Returns a reference to avoid copying the set. For a known service it points into the passwords
// argument, which must outlive the result; for an unknown one it points to a static empty set, so
// no setting of that service counts as a password.
const std::set<std::string>& servicePasswords(const password_setting_names& passwords,
                                              const std::string& service) {
  static const std::set<std::string> kNone;
  auto it = passwords.service_settings.find(service);
  return it == passwords.service_settings.end() ? kNone : it->second;
}

// Every setting of the archive fits its column as it will be stored: checked before the first
// row is written.
void checkSettingsFit(const std::vector<setting_backup_info>& settings,
                      const std::set<std::string>& passwords) {
  for (const setting_backup_info& setting : settings) {
    const bool password = passwords.count(setting.name) != 0;
    // A password is stored protected (its clear bytes are kept exactly); any other value as
    // text.
    Util::checkSettingText(setting.name, password ? std::string() : setting.value);
    // The length is that of the stored form, not of the value in the archive: the protected length
    // for a password, UTF-16 units for other text. A character outside the basic plane takes two
    // such units, so one letter followed by one such character counts as 3.
    checkSettingFits(
        setting.name,
        password ? protectedPasswordLength(setting.value) : Util::utf16Length(setting.value),
        password);
  }
}

// Writes the backup object with its settings, then the backup row, then each resource with its
// settings and requirements, and finally the parent links. It opens no transaction itself and
// relies on the caller's to undo the rows if a later step throws. The content of
// package_config_info is not read here.
std::string insertArchive(Session& session, const application_backup_info& info) {
  const package_backup_info& package = info.package_info;
  const std::int32_t packageId = findPackageId(session, package);
  // The package has to be registered in this database: the backup row refers to it by id, and its
  // metadata decides which settings get protected.
  if (packageId == 0) {
    XIB_THROW("Failed to find '" + package.name + "' package in '" + package.package_id +
              "' series with version '" + package.version + "' and release '" + package.release +
              "'.");
  }
  // The names come from the package found in this database and not from the archive, which carries
  // no password marks of its own.
  const password_setting_names passwords = collectPasswordSettings(session, packageId);
  checkSettingsFit(info.settings, passwords.global_settings);
  for (const resource_backup_info& resource : info.resources) {
    checkSettingsFit(resource.settings, servicePasswords(passwords, resource.service_id));
  }

  // The returned pair holds the row id, which settings and backup row refer to, and the UID, which
  // becomes the result of this function.
  const auto backupObject = insertObjectRow(session, "xib.application.backup");
  insertSettings(session, backupObject.first, info.settings, passwords.global_settings);
  std::int32_t backupId = 0;
  {
    ApplicationBackupTable row(session);
    rdbms::ASInserter inserter = row.table.inserter();
    inserter << row.columns.id << row.columns.registry_object_id << row.columns.app_uid
             << row.columns.package_id << row.columns.ext_backup_id;
    // The id goes in as NULL and the generated value is read back from the same buffer after the
    // insert. The resource rows need that value as app_backup_id.
    row.values.id.SetNull();
    row.values.registry_object_id = backupObject.first;
    // Stored in normal form, because capturePackageConfiguration normalizes the UID it searches by
    // and both sides should agree on one spelling.
    row.values.app_uid = normalGUID(info.app_uid);
    row.values.package_id = packageId;
    setOrNull(row.values.ext_backup_id, info.ext_backup_id);
    session.execute(inserter);
    backupId = row.values.id.value();
  }

  // Maps the UID a resource has in the archive to the id of its new row. insertObjectRow is not
  // given the archive's UID, so this map is what connects the two when the parents are linked.
  std::map<std::string, std::int32_t> rowOfResource;
  for (const resource_backup_info& resource : info.resources) {
    const auto object = insertObjectRow(session, "xib.resource.backup");
    insertSettings(session, object.first, resource.settings,
                   servicePasswords(passwords, resource.service_id));
    std::int32_t resourceId = 0;
    {
      ResourceBackupTable row(session);
      rdbms::ASInserter inserter = row.table.inserter();
      inserter << row.columns.id << row.columns.registry_object_id << row.columns.app_backup_id
               << row.columns.resource_uid << row.columns.service_id << row.columns.ext_backup_id
               << row.columns.parent_resource_uid << row.columns.parent_resource_backup_id;
      row.values.id.SetNull();
      row.values.registry_object_id = object.first;
      row.values.app_backup_id = backupId;
      row.values.resource_uid = normalGUID(resource.resource_uid);
      row.values.service_id = resource.service_id;
      setOrNull(row.values.ext_backup_id, resource.ext_backup_id);
      setOrNull(row.values.parent_resource_uid, normalGUID(resource.parent_resource_uid));
      // Left NULL for now, since a parent may come later in the list and have no row id yet.
      row.values.parent_resource_backup_id.SetNull();
      session.execute(inserter);
      resourceId = row.values.id.value();
    }
    // The key is normalized, as are the lookups below, so different spellings of one GUID meet. If
    // two resources share a UID, the later one replaces the earlier in the map.
    rowOfResource[normalGUID(resource.uid)] = resourceId;
    if (resource.requirements.empty()) continue;
    ResourceRequirementBackupTable row(session);
    rdbms::ASInserter inserter = row.table.inserter();
    inserter << row.columns.id << row.columns.resource_backup_id << row.columns.uid
             << row.columns.type << row.columns.requirement_id << row.columns.ext_backup_id
             << row.columns.branch;
    row.values.resource_backup_id = resourceId;
    for (const resource_requirement_backup_info& requirement : resource.requirements) {
      // Reset for each requirement, because the insert before it may have left its generated id in
      // the buffer, and the next row needs one of its own.
      row.values.id.SetNull();
      row.values.uid = normalGUID(requirement.uid);
      row.values.type = requirement.type;
      row.values.requirement_id = requirement.requirement_id;
      setOrNull(row.values.ext_backup_id, requirement.ext_backup_id);
      setOrNull(row.values.branch, requirement.branch);
      session.execute(inserter);
    }
  }

  // The parent links, once every resource backup has its row.
  for (const resource_backup_info& resource : info.resources) {
    // For example, resource A with parent B is inserted as row 41 and B as row 42; this pass then
    // sets parent_resource_backup_id of row 41 to 42. An empty parent_uid marks a top-level
    // resource, whose link stays NULL.
    if (resource.parent_uid.empty()) continue;
    auto self = rowOfResource.find(normalGUID(resource.uid));
    auto parent = rowOfResource.find(normalGUID(resource.parent_uid));
    // A parent that is not part of the archive has no row to point to. The link then stays NULL,
    // while parent_resource_uid still names the parent resource.
    if (self == rowOfResource.end() || parent == rowOfResource.end()) continue;
    ResourceBackupTable row(session);
    rdbms::ASUpdater updater = row.table.updater();
    updater << row.columns.parent_resource_backup_id.assign(
        rdbms::Buffer_t<int, int>(parent->second));
    // Limits the update to the one row of this resource; without the condition every resource
    // backup in the table would get this parent.
    updater.where(idEquals(row.columns.id, self->second));
    session.execute(updater);
  }
  // This is the UID of the newly created backup object, by which the caller can refer to the
  // restored backup.
  return backupObject.second;
}

}  // namespace

// The uid names the registry object of the backup, not the application; the application's UID is
// read from the backup row. Throws if the backup cannot be found. Passwords are in clear text in
// the result, so the caller has to handle it as secret data.
application_backup_info captureApplicationBackup(
    const Controller::Registry::StorageDescriptor& storage, const std::string& uid,
    bool withPackageConfiguration) {
  Session session = Controller::getRdbmsSession(storage);
  application_backup_info info;
  std::int32_t backupId = 0, packageId = 0;
  {
    ApplicationBackupTable backup(session);
    RegistryObjectTable object(session);
    PackageTable package(session);
    PackageSeriesTable series(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << backup.columns.id << backup.columns.app_uid << backup.columns.ext_backup_id
                     << package.columns.version << package.columns.release
                     << series.columns.xib_package_id << series.columns.xib10_name
                     << package.columns.id;
    // All joins are inner joins, so a backup whose package or series row is absent yields no
    // result and ends in the same error as an unknown UID.
    cursor.Project().from(backup.table.innerJoin(object.table)
                              .on(object.columns.id == backup.columns.registry_object_id)
                              .innerJoin(package.table)
                              .on(package.columns.id == backup.columns.package_id)
                              .innerJoin(series.table)
                              .on(series.columns.id == package.columns.series_id));
    // An unfinished backup (being taken, or left by one that ended) is no backup to archive.
    cursor.Project().where(attributeEquals(object.columns.uid, normalGUID(uid)) &&
                           attributeEquals(object.columns.enabled, "y"));
    cursor.execute(rdbms::ASCursor::FETCH_FIRST);
    if (cursor.Fetch() != 1) XIB_THROW("Failed to find application backup with UID " + uid);
    backupId = intOf(backup.values.id);
    packageId = intOf(package.values.id);
    info.app_uid = textOf(backup.values.app_uid);
    info.ext_backup_id = textOf(backup.values.ext_backup_id);
    info.package_info.package_id = textOf(series.values.xib_package_id);
    info.package_info.name = textOf(series.values.xib10_name);
    info.package_info.version = textOf(package.values.version);
    info.package_info.release = textOf(package.values.release);
  }
  // Needed before any setting is read, because each capture step below uses these names to decide
  // which values to reveal.
  const password_setting_names passwords = collectPasswordSettings(session, packageId);
  // Without an application UID there is nothing to look the configuration up by, and
  // package_config_info keeps its initial state.
  if (!info.app_uid.empty()) {
    capturePackageConfiguration(session, passwords, withPackageConfiguration, info);
  }
  captureBackupSettings(session, backupId, passwords, info);
  captureResources(session, backupId, passwords, info);
  return info;
}

// Runs the same lookup as the extraction, so a caller can find out beforehand whether the package
// is present. Returns its row id, or 0 if there is none, where extraction throws.
std::int32_t findArchivePackage(const Controller::Registry::StorageDescriptor& storage,
                                const package_backup_info& package) {
  Session session = Controller::getRdbmsSession(storage);
  return findPackageId(session, package);
}

// Stores the archive as a new backup and returns the UID of its registry object. Throws if the
// parent links are invalid, the package is not found or a setting does not fit its column.
std::string extractApplicationBackup(const Controller::Registry::StorageDescriptor& storage,
                                     const application_backup_info& info) {
  // Parent links that loop would make rows that can never be removed: refused before the
  // first row.
  std::vector<std::string> messages;
  details::validateResourceParents(info, messages);
  if (!messages.empty()) {
    std::string text;
    // The messages are joined one per line into a single exception, so the user sees every
    // reported problem at once and not just the first.
    for (const std::string& message : messages) text += message + "\n";
    XIB_THROW(text);
  }
  // One transaction: the restored backup is there whole or not at all.
  Controller::Transaction transaction(storage);
  // Taken after the transaction on the same storage has been opened, so that the inserts belong to
  // it.
  Session session = Controller::getRdbmsSession(storage);
  const std::string uid = insertArchive(session, info);
  // Reached when every row and parent link has been written; an exception from insertArchive
  // leaves the function before this point, and nothing is committed.
  transaction.commit();
  return uid;
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
