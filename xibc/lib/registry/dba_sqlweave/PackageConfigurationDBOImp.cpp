/*
 * Keeps a package configuration in memory and in the database: its own row, its global settings,
 * and per service a resource configuration with settings of its own. Loading fills the row's
 * fields and the resource configurations; settings are mostly read on first use, and a collection
 * already read or set is not read again. The loaded and modified marks of those collections steer
 * saving: an unread one is left alone, a changed one has its rows deleted and written anew. An id
 * of 0 stands for "not stored yet" in a resource configuration and for "no series" in the series.
 * A save remembers ids, UID and series beforehand so that a failure can restore them.
 */
#include "registry/dba_sqlweave/PackageConfigurationDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/GUID.h"
#include "xib/Registry/PackageDBO.h"
#include "xib/Registry/PasswordSettings.h"
#include "xib/Util/Exception.h"

#include <utility>

namespace Xib {
namespace Registry {

PackageConfigurationDBO::~PackageConfigurationDBO() = default;

namespace DBAccess {

namespace {

const char kClassName[] = "PackageConfigurationDBOImp";

using SettingSet = PackageConfigurationDBO::SettingSet;
using Settings = PackageConfigurationDBOImp::Settings;

// Setting values are written and read through one column for every kind of setting; the
// column cannot tell a password from the rest, so none of its values reaches a log line.
void hideValues(rdbms::DBVStr& value) { value.markSecret(); }

// Rows ordered by name, then order_num, grouped into settings: each call takes one row.
class SettingGrouper {
 public:
  // Returns the finished setting when `name` starts a new one.
  bool add(const std::string& name, const std::string& value, Setting* finished) {
    // For the rows (a,1), (a,2), (b,3) the calls return false, false, true; the third hands out a
    // with both values and keeps b open. The last setting has no following name to close it, so
    // the caller must call finish() after the last row. Rows of one name have to be adjacent, or
    // the setting would be handed out in pieces.
    bool done = false;
    if (current_ && current_->getName() != name) {
      *finished = *current_;
      done = true;
      current_.reset();
    }
    if (!current_) current_.reset(new Setting(name));
    current_->appendValue(value);
    return done;
  }
  bool finish(Setting* finished) {
    // Nothing is open when no row was added or finish() already ran, so an empty result adds no
    // setting and a second call does no harm.
    if (!current_) return false;
    *finished = *current_;
    current_.reset();
    return true;
  }

 private:
  std::unique_ptr<Setting> current_;
};

// The rows of a table of settings (name, value, order_num: one row per value) that one owner
// holds: `Row` is the table's row class, `Owner` and `OwnerValue` its column naming the owner
// and that column's buffer.
template <typename Row, rdbms::ASAttribute Row::Columns::*Owner, rows::Int Row::Values::*OwnerValue>
struct SettingRows {
  // The settings of `owner`.
  static SettingSet read(Controller::RdbmsSession& session, std::int32_t owner) {
    Row row(session);
    // Marked before the statement runs, so the buffer is already secret when the first value
    // arrives in it.
    hideValues(row.values.value);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << row.columns.name << row.columns.value;
    cursor.Project().where(idEquals(row.columns.*Owner, owner));
    // The grouper relies on this order: name keeps the rows of one setting together, order_num
    // restores the sequence of its values.
    cursor.Project().orderBy(row.columns.name, rdbms::OrderByExpression::ASC);
    cursor.Project().orderBy(row.columns.order_num, rdbms::OrderByExpression::ASC);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    SettingSet settings;
    SettingGrouper grouper;
    // The name is a placeholder: the object is inserted only after add() or finish() has
    // overwritten it.
    Setting finished("-");
    while (cursor.Fetch() == 1) {
      if (grouper.add(textOf(row.values.name), textOf(row.values.value), &finished)) {
        settings.insert(finished);
      }
    }
    if (grouper.finish(&finished)) settings.insert(finished);
    return settings;
  }

  // Writes the settings of `owner` when they were read or set (several rows per statement).
  static void insert(Controller::RdbmsSession& session, std::int32_t owner,
                     const Settings& settings) {
    // Settings that were not read are unknown rather than empty, so there is nothing to write for
    // them.
    if (!settings.isLoaded() || settings.get().empty()) return;
    Row row(session);
    hideValues(row.values.value);
    rdbms::ASInserter inserter = row.table.inserter();
    inserter << row.columns.*Owner << row.columns.name << row.columns.value
             << row.columns.order_num;
    // The owner is the same for all rows, so its buffer is filled once; the others are refilled as
    // the loops advance.
    row.values.*OwnerValue = owner;
    RowBatches batches(session, inserter);
    for (const Setting& setting : settings.get()) {
      row.values.name = setting.getName();
      // One row per value: a setting with the values x and y becomes two rows with order_num 0 and
      // 1. A setting without values produces no row, so a later read does not return it.
      for (unsigned i = 0; i < setting.size(); ++i) {
        row.values.value = setting.getValue(i);
        row.values.order_num = static_cast<int>(i);
        batches.add(setting.getValue(i).size());
      }
    }
    batches.finish();
  }

  // Replaces the stored settings of `owner` when they changed.
  static void rewrite(Controller::RdbmsSession& session, std::int32_t owner,
                      const Settings& settings) {
    // Unread and unchanged settings stop here, which keeps their stored rows from being deleted.
    if (!settings.isModified()) return;
    Row row(session);
    // Deleting first clears values that no longer exist, for example the third row of a setting
    // that shrank to two values. When the new set is empty, insert() returns at once and the
    // delete alone is the result. Both steps use the caller's session.
    deleteRows(session, row.table, idEquals(row.columns.*Owner, owner));
    insert(session, owner, settings);
  }
};

using GlobalSettingRows =
    SettingRows<PackageGlobalSettingTable, &PackageGlobalSettingTable::Columns::package_config_id,
                &PackageGlobalSettingTable::Values::package_config_id>;
using ResourceSettingRows = SettingRows<PackageResourceSettingTable,
                                        &PackageResourceSettingTable::Columns::resource_config_id,
                                        &PackageResourceSettingTable::Values::resource_config_id>;

// Replaces the content and marks the collection loaded and changed.
void replaceAll(Settings& collection, const SettingSet& settings) {
  // The collection is emptied before `settings` is walked, so `settings` must not be the
  // collection's own content; the merge methods pass a separate set.
  collection.clear();
  for (const Setting& setting : settings) collection.add(setting);
}

}  // namespace

PackageConfigurationDBOImp::PackageConfigurationDBOImp(const RdbmsContext& context)
    : PlainRows(context, kClassName) {}

PackageConfigurationDBOImp::~PackageConfigurationDBOImp() = default;

// Finds the series through the package whose registry object carries packageUID_. The result is 0
// when no such package exists, and callers take 0 as "no series".
std::int32_t PackageConfigurationDBOImp::lookUpSeries(Controller::RdbmsSession& session) const {
  PackageTable package(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << package.columns.series_id;
  if (!fetchFirst(cursor, package.columns.registry_object_id == object.columns.id &&
                              attributeEquals(object.columns.uid, packageUID_))) {
    return 0;
  }
  return intOf(package.values.series_id);
}

void PackageConfigurationDBOImp::setPackageUID(const std::string& packageUID) {
  packageUID_ = packageUID;
  Controller::RdbmsSession session = context_.getSession();
  // Drops the names read for the former series along with its id; otherwise loadSeries() would see
  // them as loaded and getPackages() would filter by the wrong series.
  series_ = Series();
  series_.id = lookUpSeries(session);
  modified = true;
}

void PackageConfigurationDBOImp::loadSeries() {
  // With id 0 there is no row to read, and `loaded` stays false so that a series set later is
  // still read.
  if (series_.loaded || series_.id == 0) return;
  Controller::RdbmsSession session = context_.getSession();
  PackageSeriesTable row(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.xib_package_id << row.columns.xib10_name;
  if (fetchFirst(cursor, idEquals(row.columns.id, series_.id))) {
    series_.packageID = textOf(row.values.xib_package_id);
    series_.xib10Name = textOf(row.values.xib10_name);
  }
  // Set even when no row was found, so a missing series is not queried again on each call.
  series_.loaded = true;
}

std::int32_t PackageConfigurationDBOImp::getSeries() {
  // The id alone: the series' row is read only for what it names.
  return series_.id;
}

std::shared_ptr<PackageDBO> PackageConfigurationDBOImp::getPackage() {
  std::shared_ptr<PackageDBO> package = makePackageDBO(context_);
  package->load(packageUID_);
  return package;
}

std::vector<std::shared_ptr<PackageDBO>> PackageConfigurationDBOImp::getPackages() {
  checkPersistent();
  // The filter below takes the series' names rather than its id, so the series row has to be read
  // first.
  loadSeries();
  PackageDBO::List packages;
  makePackageDBO(context_)->query(packages,
                                  PackageDBOFilter().series(series_.packageID, series_.xib10Name));
  return packages;
}

// Walks the same map as getResourceTypes(), in service ID order, so equal positions in the two
// results belong to the same resource configuration as long as the map is unchanged between the
// calls.
std::vector<std::string> PackageConfigurationDBOImp::getServiceIDs() const {
  std::vector<std::string> ids;
  for (const auto& entry : resourceConfigs_) ids.push_back(entry.first);
  return ids;
}

std::vector<std::string> PackageConfigurationDBOImp::getResourceTypes() const {
  std::vector<std::string> types;
  for (const auto& entry : resourceConfigs_) types.push_back(entry.second.resourceType);
  return types;
}

// Reads the rows of all resource configurations in one pass and splits them where the service
// changes. A resource configuration without setting rows does not appear in the result; its
// settings stay unread and readResourceSettings() fetches them on demand.
void PackageConfigurationDBOImp::loadAllResourceSettings(Controller::RdbmsSession& session) {
  PackageResourceSettingTable row(session);
  PackageResourceConfigurationTable owner(session);
  hideValues(row.values.value);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.name << row.columns.value << owner.columns.service_id
                   << owner.columns.resource_type << owner.columns.id;
  cursor.Project().where(row.columns.resource_config_id == owner.columns.id &&
                         idEquals(owner.columns.package_config_id, id_));
  // The service comes first in the order because a change of service closes the current set; the
  // grouper then needs name and order_num within it.
  cursor.Project().orderBy(owner.columns.service_id, rdbms::OrderByExpression::ASC);
  cursor.Project().orderBy(row.columns.name, rdbms::OrderByExpression::ASC);
  cursor.Project().orderBy(row.columns.order_num, rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  // Settings already read or set are kept as they are.
  resource_config_t* current = nullptr;
  SettingSet settings;
  SettingGrouper grouper;
  Setting finished("-");
  // Ends one service: takes the setting still open, gives the set to its resource configuration
  // unless that one already has settings, and starts an empty set. On the first row `current` is
  // null and nothing has been gathered, so the call has no effect.
  const auto close = [&] {
    if (grouper.finish(&finished)) settings.insert(finished);
    if (current && !current->settings.isLoaded()) current->settings.setLoaded(std::move(settings));
    settings = SettingSet();
  };
  while (cursor.Fetch() == 1) {
    const std::string serviceID = textOf(owner.values.service_id);
    if (!current || current->serviceID != serviceID) {
      // Must come before the new service's first add(): if two neighbouring services both had a
      // setting named a, the grouper would see no change of name and join their values.
      close();
      takeResourceConfig(owner.values.id.value(), serviceID, textOf(owner.values.resource_type));
      // The pointer stays valid while further services are added, because inserting into a
      // std::map does not move its elements.
      current = &resourceConfigs_[serviceID];
    }
    if (grouper.add(textOf(row.values.name), textOf(row.values.value), &finished)) {
      settings.insert(finished);
    }
  }
  // No further row announces the end of the last service, so it is closed here.
  close();
}

void PackageConfigurationDBOImp::readGlobalSettings(Controller::RdbmsSession& session) {
  if (!globalSettings_.isLoaded()) globalSettings_.setLoaded(GlobalSettingRows::read(session, id_));
}

void PackageConfigurationDBOImp::readGlobalSettings() {
  if (globalSettings_.isLoaded()) return;
  Controller::RdbmsSession session = context_.getSession();
  readGlobalSettings(session);
}

void PackageConfigurationDBOImp::readResourceSettings(resource_config_t& config) {
  // A resource configuration created by setResourceSettings() counts as loaded, so its id of 0 is
  // not queried.
  if (config.settings.isLoaded()) return;
  Controller::RdbmsSession session = context_.getSession();
  config.settings.setLoaded(ResourceSettingRows::read(session, config.id));
}

void PackageConfigurationDBOImp::getGlobalSettings(SettingSet& settings) {
  readGlobalSettings();
  // Adds to what the caller's set already holds; the set receives clones instead of the held
  // settings.
  for (const Setting& setting : globalSettings_.get()) settings.insert(setting.clone());
}

void PackageConfigurationDBOImp::setGlobalSettings(const SettingSet& settings) {
  // Replaces the settings without reading the stored ones. Clearing marks the collection loaded
  // and changed, so even an empty `settings` makes the next save delete the stored rows.
  globalSettings_.clear();
  for (const Setting& setting : settings) globalSettings_.add(setting.clone());
  modified = true;
}

void PackageConfigurationDBOImp::getResourceSettings(const std::string& serviceID,
                                                     SettingSet& settings) {
  auto entry = resourceConfigs_.find(serviceID);
  // For an unknown service the caller's set is left as it was.
  if (entry == resourceConfigs_.end()) return;
  readResourceSettings(entry->second);
  for (const Setting& setting : entry->second.settings.get()) settings.insert(setting.clone());
}

void PackageConfigurationDBOImp::setResourceSettings(const std::string& serviceID,
                                                     const SettingSet& settings) {
  // Creates the entry when the service is new. Its id is then 0, which makes saveResourceConfigs()
  // insert a row for it instead of rewriting settings.
  resource_config_t& config = resourceConfigs_[serviceID];
  config.serviceID = serviceID;
  config.settings.clear();
  for (const Setting& setting : settings) config.settings.add(setting.clone());
  modified = true;
}

// Adds only settings whose names are missing: merging a=9 and b=2 into a stored a=1 gives a=1 and
// b=2. The stored settings are read first because the save replaces all rows, and unread ones
// would be lost.
void PackageConfigurationDBOImp::mergeGlobalSettings(const SettingSet& settings) {
  readGlobalSettings();
  SettingSet merged = globalSettings_.get();
  // A set keeps the element already present under a name.
  merged.insert(settings.begin(), settings.end());
  replaceAll(globalSettings_, merged);
}

void PackageConfigurationDBOImp::mergeResourceSettings(const std::string& serviceID,
                                                       const SettingSet& settings) {
  auto entry = resourceConfigs_.find(serviceID);
  // Unlike setResourceSettings(), a merge creates no resource configuration: settings for an
  // unknown service are ignored.
  if (entry == resourceConfigs_.end()) return;
  resource_config_t& config = entry->second;
  readResourceSettings(config);
  SettingSet merged = config.settings.get();
  const std::size_t before = merged.size();
  merged.insert(settings.begin(), settings.end());
  // Inserting into the set does not replace elements, so an equal size proves that nothing was
  // added, and the stored rows need no rewrite.
  if (merged.size() == before) return;
  replaceAll(config.settings, merged);
  modified = true;
}

void PackageConfigurationDBOImp::preloadAllSettings() {
  // Both reads on one session.
  Controller::RdbmsSession session = context_.getSession();
  readGlobalSettings(session);
  loadAllResourceSettings(session);
}

void PackageConfigurationDBOImp::loadPackageServices(Controller::RdbmsSession& session) {
  // Read once per loaded configuration; without a package UID the list stays unread and empty.
  if (packageServices_.isLoaded() || packageUID_.empty()) return;
  rdbms::ASDomain services = session.domain("xib_package_service");
  PackageTable package(session);
  rdbms::DBVStr serviceID(64u), resourceType(256u);
  rdbms::ASCursor cursor = session.cursor();
  // Several packages of one series can list the same service with the same type; DISTINCT reduces
  // these to one row. Both buffers are refilled by each fetch, so the loop copies their text out
  // before the next one.
  cursor.DistinctProject() << rdbms::ASExpression(services["service_id"]).bind(serviceID)
                           << rdbms::ASExpression(services["resource_type"]).bind(resourceType);
  cursor.Project().where(package.columns.id == services["package_id"] &&
                         idEquals(package.columns.series_id, series_.id));
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  std::vector<package_service_t> loaded;
  while (cursor.Fetch() == 1) loaded.push_back({textOf(serviceID), textOf(resourceType)});
  packageServices_.setLoaded(std::move(loaded));
}

void PackageConfigurationDBOImp::saveResourceConfigs(Controller::RdbmsSession& session) {
  loadPackageServices(session);
  std::map<std::string, std::string> types;
  for (const package_service_t& service : packageServices_.get()) {
    // If the series lists a service with two different types, the one fetched last is kept.
    types[service.serviceID] = service.resourceType;
  }
  for (auto& entry : resourceConfigs_) {
    resource_config_t& config = entry.second;
    // A stored resource configuration keeps its row; only its settings are rewritten, and only if
    // they changed.
    if (config.id != 0) {
      ResourceSettingRows::rewrite(session, config.id, config.settings);
      continue;
    }
    auto type = types.find(config.serviceID);
    // A service that the series does not list is stored with an empty resource type.
    const std::string resourceType = type == types.end() ? std::string() : type->second;
    PackageResourceConfigurationTable row(session);
    row.values.package_config_id = id_;
    row.values.service_id = config.serviceID;
    row.values.resource_type = resourceType;
    // The new id is needed as the owner of the setting rows inserted below, and it makes the next
    // save take the branch for stored ones.
    config.id = insertRow(session, row, row.columns.package_config_id, row.columns.service_id,
                          row.columns.resource_type);
    config.resourceType = resourceType;
    ResourceSettingRows::insert(session, config.id, config.settings);
  }
}

void PackageConfigurationDBOImp::checkSettingsFit() const {
  const auto check = [](const auto& settings) {
    for (const Setting& setting : settings) {
      // Each value is checked separately, as it gets a row of its own, and the check is told
      // whether that value is a protected password.
      for (unsigned i = 0; i < setting.size(); ++i) {
        checkSettingFits(setting.getName(), setting.getValue(i),
                         isProtectedPasswordValue(setting.getValue(i)));
      }
    }
  };
  check(globalSettings_.get());
  for (const auto& entry : resourceConfigs_) check(entry.second.settings.get());
}

void PackageConfigurationDBOImp::insertRows(Controller::RdbmsSession& session) {
  checkSettingsFit();
  // Looked up again from the package UID instead of using series_.id, so the insert relies on what
  // the database holds at the time of the save.
  const std::int32_t seriesID = lookUpSeries(session);
  // The series is a foreign key: a configuration without one could be stored but never
  // used, so it is refused before anything is written.
  if (seriesID == 0) {
    if (packageUID_.empty()) XIB_THROW("The package configuration names no package.");
    XIB_THROW("There is no package with UID '" + packageUID_ + "'.");
  }
  PackageConfigurationTable row(session);
  const std::string uid = createGUID();
  row.values.uid = uid;
  row.values.series_id = seriesID;
  // Reading takes "y" alone as primary; a null or another value counts as not primary.
  row.values.is_primary = std::string(isPrimary_ ? "y" : "n");
  // The id must be known before the settings and resource configurations are written, since their
  // rows refer to it.
  id_ = insertRow(session, row, row.columns.uid, row.columns.series_id, row.columns.is_primary);
  uid_ = uid;
  series_ = Series();
  // Has to precede saveResourceConfigs(), which looks for the services of this series when it
  // chooses the resource types.
  series_.id = seriesID;
  GlobalSettingRows::insert(session, id_, globalSettings_);
  saveResourceConfigs(session);
}

void PackageConfigurationDBOImp::updateRows(Controller::RdbmsSession& session) {
  checkSettingsFit();
  GlobalSettingRows::rewrite(session, id_, globalSettings_);
  // Runs even when the global settings are unchanged, because a service may have been added or its
  // settings changed.
  saveResourceConfigs(session);
}

std::int32_t PackageConfigurationDBOImp::save() {
  // A failed save also puts back what the insert set and the ids of the resource
  // configurations, so that saving again inserts the rows that the rollback took away.
  const std::string uid = uid_;
  const Series series = series_;
  std::map<std::string, std::int32_t> configIDs;
  // Taken before saveRows(), since saveResourceConfigs() assigns ids while it works. If a new
  // entry got id 12 and the save then failed, the entry goes back to 0 and is inserted again next
  // time.
  for (const auto& entry : resourceConfigs_) configIDs[entry.first] = entry.second.id;
  saveRows([&] {
    uid_ = uid;
    series_ = series;
    for (auto& entry : resourceConfigs_) {
      auto previous = configIDs.find(entry.first);
      entry.second.id = previous == configIDs.end() ? 0 : previous->second;
    }
  });
  // Stored as they are now: the next save writes only what changes until then.
  globalSettings_.markSaved();
  for (auto& entry : resourceConfigs_) entry.second.settings.markSaved();
  return id_;
}

void PackageConfigurationDBOImp::takeConfiguration(std::int32_t id, const std::string& uid,
                                                   std::int32_t seriesID, bool isPrimary) {
  id_ = id;
  uid_ = uid;
  isPrimary_ = isPrimary;
  series_ = Series();
  series_.id = seriesID;
  // Back to unread, so the next access queries by the new id_.
  globalSettings_.reset();
  resourceConfigs_.clear();
  packageServices_.reset();
}

void PackageConfigurationDBOImp::takeResourceConfig(std::int32_t id, const std::string& serviceID,
                                                    const std::string& resourceType) {
  // Reuses an existing entry and leaves its settings alone, which loadAllResourceSettings() needs
  // for services whose settings were already read or set.
  resource_config_t& entry = resourceConfigs_[serviceID];
  entry.id = id;
  entry.serviceID = serviceID;
  entry.resourceType = resourceType;
}

template <typename Condition, typename Next>
void PackageConfigurationDBOImp::selectWhole(Controller::RdbmsSession& session, Condition condition,
                                             Next next) {
  PackageConfigurationTable row(session);
  PackageResourceConfigurationTable config(session);
  rdbms::ASCursor cursor = session.cursor();
  row.projectColumns(cursor);
  cursor.Project() << config.columns.service_id << config.columns.resource_type
                   << config.columns.id;
  cursor.Project().from(
      row.table.leftJoin(config.table).on(config.columns.package_config_id == row.columns.id));
  // The condition is built from this `row`, so that it names the same table object as the select.
  const rdbms::ASExpression where = condition(row);
  if (!where.isEmpty()) cursor.Project().where(where);
  // Keeps the rows of one configuration adjacent; otherwise next() would be called again for a
  // configuration already taken.
  cursor.Project().orderBy(row.columns.id, rdbms::OrderByExpression::ASC);
  cursor.Project().orderBy(config.columns.id, rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  PackageConfigurationDBOImp* current = nullptr;
  while (cursor.Fetch() == 1) {
    // Configuration 5 with resource configurations 10 and 11, then 7 with none, arrive as (5,10),
    // (5,11), (7,null): next() is called for the first and third row. `current` starts as null, so
    // an id left in a reused object is not mistaken for the row's.
    if (!current || current->id_ != row.values.id.value()) {
      current = next();
      if (!current) return;
      current->takeConfiguration(
          row.values.id.value(), textOf(row.values.uid), intOf(row.values.series_id),
          !row.values.is_primary.IsNull() && row.values.is_primary.value() == "y");
      current->persistent = true;
    }
    // A null id comes from the left join and means that the configuration has no resource
    // configuration.
    if (config.values.id.IsNull()) continue;
    current->takeResourceConfig(config.values.id.value(), textOf(config.values.service_id),
                                textOf(config.values.resource_type));
  }
}

bool PackageConfigurationDBOImp::load(const std::string& uid) {
  Controller::RdbmsSession session = context_.getSession();
  bool found = false;
  selectWhole(
      session,
      [&uid](const PackageConfigurationTable& row) {
        return attributeEquals(row.columns.uid, uid);
      },
      [this, &found]() -> PackageConfigurationDBOImp* {
        // Refuses a second configuration, which ends the select. If nothing matches, this is not
        // called at all and the object keeps its former state.
        if (found) return nullptr;
        found = true;
        return this;
      });
  return found;
}

// Reads the configuration, its resource configurations and its global settings in one statement.
// The two-row table k separates the lists: with 3 resource configurations and 4 global setting
// rows the result has 3 + 4 = 7 rows, where joining both directly would give 12. Resource settings
// are not part of it and stay unread.
bool PackageConfigurationDBOImp::loadOfApplication(const std::string& applicationUID) {
  Controller::RdbmsSession session = context_.getSession();
  // Every resource configuration (r), then every global setting (g) in name and value order,
  // each on a row of its own with the configuration's columns; a part with none gives one row
  // without it. One text for every call: prepared once per connection.
  rdbms::ASCursor cursor = session.asSession().toPlain().cursor(
      "SELECT c.id, c.uid, c.series_id, c.is_primary, r.id, r.service_id, r.resource_type,"
      " g.name, g.value FROM xib_application a"
      " INNER JOIN xib_registry_object o ON o.id = a.registry_object_id"
      " INNER JOIN xib_package_configuration c ON c.id = a.package_config_id"
      " CROSS JOIN (SELECT 0 AS part UNION ALL SELECT 1) k"
      " LEFT JOIN xib_package_resource_configuration r"
      " ON k.part = 0 AND r.package_config_id = c.id"
      " LEFT JOIN xib_package_global_setting g ON k.part = 1 AND g.package_config_id = c.id"
      " WHERE o.uid = ? ORDER BY k.part, r.id, g.name, g.order_num",
      {rows::Wide(applicationUID)});
  // The joins to the application and its configuration are inner ones, so no row means that either
  // is missing; the object is then unchanged.
  if (cursor.Fetch() != 1) return false;
  const rows::Wide primary(cursor[3]);
  // Read from the first row alone, as these columns repeat on the others. It clears the former
  // content and so must run before the loop adds resource configurations.
  takeConfiguration(rows::Int(cursor[0]).value(), textOf(rows::Wide(cursor[1])),
                    intOf(rows::Int(cursor[2])), !primary.IsNull() && primary.value() == "y");
  SettingGrouper grouper;
  Setting finished("-");
  SettingSet global;
  // The first row is already fetched and may carry data, hence the test at the end.
  do {
    const rows::Int configId(cursor[4]);
    if (!configId.IsNull()) {
      takeResourceConfig(configId.value(), textOf(rows::Wide(cursor[5])),
                         textOf(rows::Wide(cursor[6])));
    }
    rows::Wide name(cursor[7]);
    // In a do-while loop `continue` goes to the condition, so the next row is still fetched. Rows
    // of the resource part and an empty settings part have no name.
    if (name.IsNull()) continue;
    rows::Wide value(cursor[8]);
    hideValues(value);
    if (grouper.add(textOf(name), textOf(value), &finished)) global.insert(finished);
  } while (cursor.Fetch() == 1);
  if (grouper.finish(&finished)) global.insert(finished);
  // Set even when empty: the settings are then known to be none, and a later access runs no query.
  globalSettings_.setLoaded(std::move(global));
  persistent = true;
  return true;
}

void PackageConfigurationDBOImp::query(
    std::vector<std::shared_ptr<PackageConfigurationDBO>>& result,
    const PackageConfigurationDBOFilter& filter) {
  Controller::RdbmsSession session = context_.getSession();
  const auto condition = [&filter](const PackageConfigurationTable& row) {
    // Stays empty when the filter names neither UID nor series, and selectWhole() then adds no
    // WHERE clause and returns all configurations.
    rdbms::ASExpression condition;
    if (filter.hasUID()) condition = attributeEquals(row.columns.uid, filter.getUID());
    if (filter.hasSeries()) {
      condition = andAlso(condition, idEquals(row.columns.series_id, filter.getSeries()));
    }
    return condition;
  };
  // Each configuration is read whole by the select: one statement for the whole list.
  selectWhole(session, condition,
              [this, &result] { return &appendStored<PackageConfigurationDBOImp>(result); });
}

// The configuration's row goes; the schema takes its settings and resource configurations.
void PackageConfigurationDBOImp::remove() { removeRow(); }

void PackageConfigurationDBOImp::removeAll() {
  Controller::RdbmsSession session = context_.getSession();
  // No condition is passed, so the delete covers the whole table and not just this object's row.
  deleteRows(session, PackageConfigurationTable(session).table);
  // The session is opened here and not handed in by a save, so the method commits the delete
  // itself.
  session.commit();
}

std::shared_ptr<PackageConfigurationDBO> makePackageConfigurationDBO(const RdbmsContext& context) {
  return std::make_shared<PackageConfigurationDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
