#include "registry/dba_sqlweave/PackageConfigurationDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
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

using Int = rdbms::Buffer_t<int, int>;
using Settings = PackageConfigurationDBOImp::Settings;

rdbms::ASExpression intValue(std::int32_t value) { return rdbms::ASExpression(Int(value)); }

// Setting values are written and read through one column for every kind of setting; the
// column cannot tell a password from the rest, so none of its values reaches a log line.
void hideValues(rdbms::DBVStr& value) { value.markSecret(); }

// Rows ordered by name, then order_num, grouped into settings: each call takes one row.
class SettingGrouper {
 public:
  // Returns the finished setting when `name` starts a new one.
  bool add(const std::string& name, const std::string& value, Setting* finished) {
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
    if (!current_) return false;
    *finished = *current_;
    current_.reset();
    return true;
  }

 private:
  std::unique_ptr<Setting> current_;
};

// Replaces the content and marks the collection loaded and changed.
void replaceAll(Settings& collection, const PackageConfigurationDBO::SettingSet& settings) {
  collection.clear();
  for (const Setting& setting : settings) collection.add(setting);
}

}  // namespace

PackageConfigurationDBOImp::PackageConfigurationDBOImp(const RdbmsContext& context)
    : context_(context) {}

PackageConfigurationDBOImp::~PackageConfigurationDBOImp() = default;

std::int32_t PackageConfigurationDBOImp::lookUpSeries(Controller::RdbmsSession& session) const {
  PackageTable package(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << package.columns.series_id;
  if (!fetchFirst(cursor, package.columns.registry_object_id == object.columns.id &&
                              attributeEquals(object.columns.uid, packageUID_)) ||
      package.values.series_id.IsNull()) {
    return 0;
  }
  return package.values.series_id.value();
}

void PackageConfigurationDBOImp::setPackageUID(const std::string& packageUID) {
  packageUID_ = packageUID;
  Controller::RdbmsSession session = context_.getSession();
  series_ = Series();
  series_.id = lookUpSeries(session);
  modified = true;
}

void PackageConfigurationDBOImp::loadSeries() {
  if (series_.loaded || series_.id == 0) return;
  Controller::RdbmsSession session = context_.getSession();
  PackageSeriesTable row(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.xib_package_id << row.columns.xib10_name;
  if (fetchFirst(cursor, row.columns.id == intValue(series_.id))) {
    series_.packageID = textOf(row.values.xib_package_id);
    series_.xib10Name = textOf(row.values.xib10_name);
  }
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
  loadSeries();
  PackageDBO::List packages;
  makePackageDBO(context_)->query(packages,
                                  PackageDBOFilter().series(series_.packageID, series_.xib10Name));
  return packages;
}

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

void PackageConfigurationDBOImp::loadGlobalSettings() {
  Controller::RdbmsSession session = context_.getSession();
  PackageGlobalSettingTable row(session);
  hideValues(row.values.value);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.name << row.columns.value;
  cursor.Project().where(row.columns.package_config_id == intValue(id_));
  cursor.Project().orderBy(row.columns.name, rdbms::OrderByExpression::ASC);
  cursor.Project().orderBy(row.columns.order_num, rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  SettingGrouper grouper;
  Setting finished("-");
  while (cursor.Fetch() == 1) {
    if (grouper.add(textOf(row.values.name), textOf(row.values.value), &finished)) {
      globalSettings_.add(finished);
    }
  }
  if (grouper.finish(&finished)) globalSettings_.add(finished);
}

void PackageConfigurationDBOImp::loadResourceSettings(resource_config_t& config) {
  Controller::RdbmsSession session = context_.getSession();
  PackageResourceSettingTable row(session);
  PackageResourceConfigurationTable owner(session);
  hideValues(row.values.value);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.name << row.columns.value;
  cursor.Project().where(row.columns.resource_config_id == owner.columns.id &&
                         owner.columns.package_config_id == intValue(id_) &&
                         attributeEquals(owner.columns.service_id, config.serviceID));
  cursor.Project().orderBy(row.columns.name, rdbms::OrderByExpression::ASC);
  cursor.Project().orderBy(row.columns.order_num, rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  SettingSet loaded;
  SettingGrouper grouper;
  Setting finished("-");
  while (cursor.Fetch() == 1) {
    if (grouper.add(textOf(row.values.name), textOf(row.values.value), &finished)) {
      loaded.insert(finished);
    }
  }
  if (grouper.finish(&finished)) loaded.insert(finished);
  replaceAll(config.settings, loaded);
}

void PackageConfigurationDBOImp::loadAllResourceSettings() {
  Controller::RdbmsSession session = context_.getSession();
  PackageResourceSettingTable row(session);
  PackageResourceConfigurationTable owner(session);
  hideValues(row.values.value);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.name << row.columns.value << owner.columns.service_id
                   << owner.columns.resource_type << owner.columns.id;
  cursor.Project().where(row.columns.resource_config_id == owner.columns.id &&
                         owner.columns.package_config_id == intValue(id_));
  cursor.Project().orderBy(owner.columns.service_id, rdbms::OrderByExpression::ASC);
  cursor.Project().orderBy(row.columns.name, rdbms::OrderByExpression::ASC);
  cursor.Project().orderBy(row.columns.order_num, rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  resource_config_t* current = nullptr;
  SettingGrouper grouper;
  Setting finished("-");
  while (cursor.Fetch() == 1) {
    const std::string serviceID = textOf(owner.values.service_id);
    if (!current || current->serviceID != serviceID) {
      if (current && grouper.finish(&finished)) current->settings.add(finished);
      current = &resourceConfigs_[serviceID];
      current->id = owner.values.id.value();
      current->serviceID = serviceID;
      current->resourceType = textOf(owner.values.resource_type);
    }
    if (grouper.add(textOf(row.values.name), textOf(row.values.value), &finished)) {
      current->settings.add(finished);
    }
  }
  if (current && grouper.finish(&finished)) current->settings.add(finished);
}

void PackageConfigurationDBOImp::getGlobalSettings(SettingSet& settings) {
  if (!globalSettings_.isLoaded()) loadGlobalSettings();
  for (const Setting& setting : globalSettings_.get()) settings.insert(setting.clone());
}

void PackageConfigurationDBOImp::setGlobalSettings(const SettingSet& settings) {
  globalSettings_.clear();
  for (const Setting& setting : settings) globalSettings_.add(setting.clone());
  modified = true;
}

void PackageConfigurationDBOImp::getResourceSettings(const std::string& serviceID,
                                                     SettingSet& settings) {
  auto entry = resourceConfigs_.find(serviceID);
  if (entry == resourceConfigs_.end()) return;
  if (!entry->second.settings.isLoaded()) loadResourceSettings(entry->second);
  for (const Setting& setting : entry->second.settings.get()) settings.insert(setting.clone());
}

void PackageConfigurationDBOImp::setResourceSettings(const std::string& serviceID,
                                                     const SettingSet& settings) {
  resource_config_t& config = resourceConfigs_[serviceID];
  config.serviceID = serviceID;
  config.settings.clear();
  for (const Setting& setting : settings) config.settings.add(setting.clone());
  modified = true;
}

void PackageConfigurationDBOImp::mergeGlobalSettings(const SettingSet& settings) {
  if (!globalSettings_.isLoaded()) loadGlobalSettings();
  SettingSet merged = globalSettings_.get();
  // A set keeps the element already present under a name.
  merged.insert(settings.begin(), settings.end());
  replaceAll(globalSettings_, merged);
}

void PackageConfigurationDBOImp::mergeResourceSettings(const std::string& serviceID,
                                                       const SettingSet& settings) {
  auto entry = resourceConfigs_.find(serviceID);
  if (entry == resourceConfigs_.end()) return;
  resource_config_t& config = entry->second;
  if (!config.settings.isLoaded()) loadResourceSettings(config);
  SettingSet merged = config.settings.get();
  const std::size_t before = merged.size();
  merged.insert(settings.begin(), settings.end());
  if (merged.size() == before) return;
  replaceAll(config.settings, merged);
  modified = true;
}

void PackageConfigurationDBOImp::preloadAllSettings() {
  loadGlobalSettings();
  loadAllResourceSettings();
}

void PackageConfigurationDBOImp::loadPackageServices(Controller::RdbmsSession& session) {
  if (packageServices_.isLoaded() || packageUID_.empty()) return;
  rdbms::ASDomain services = session.domain("xib_package_service");
  PackageTable package(session);
  rdbms::DBVStr serviceID(64u), resourceType(256u);
  rdbms::ASCursor cursor = session.cursor();
  cursor.DistinctProject() << rdbms::ASExpression(services["service_id"]).bind(serviceID)
                           << rdbms::ASExpression(services["resource_type"]).bind(resourceType);
  cursor.Project().where(package.columns.id == services["package_id"] &&
                         package.columns.series_id == intValue(series_.id));
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  std::vector<package_service_t> loaded;
  while (cursor.Fetch() == 1) loaded.push_back({textOf(serviceID), textOf(resourceType)});
  packageServices_.setLoaded(std::move(loaded));
}

void PackageConfigurationDBOImp::writeGlobalSettings(Controller::RdbmsSession& session) {
  if (!globalSettings_.isLoaded()) return;
  PackageGlobalSettingTable row(session);
  hideValues(row.values.value);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.package_config_id << row.columns.name << row.columns.value
           << row.columns.order_num;
  row.values.package_config_id = id_;
  for (const Setting& setting : globalSettings_.get()) {
    row.values.name = setting.getName();
    for (unsigned i = 0; i < setting.size(); ++i) {
      row.values.value = setting.getValue(i);
      row.values.order_num = static_cast<int>(i);
      session.execute(inserter);
    }
  }
}

void PackageConfigurationDBOImp::writeResourceSettings(Controller::RdbmsSession& session,
                                                       const resource_config_t& config) {
  if (!config.settings.isLoaded()) return;
  PackageResourceSettingTable row(session);
  hideValues(row.values.value);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.resource_config_id << row.columns.name << row.columns.value
           << row.columns.order_num;
  row.values.resource_config_id = config.id;
  for (const Setting& setting : config.settings.get()) {
    row.values.name = setting.getName();
    for (unsigned i = 0; i < setting.size(); ++i) {
      row.values.value = setting.getValue(i);
      row.values.order_num = static_cast<int>(i);
      session.execute(inserter);
    }
  }
}

void PackageConfigurationDBOImp::rewriteGlobalSettings(Controller::RdbmsSession& session) {
  if (!globalSettings_.isModified()) return;
  PackageGlobalSettingTable row(session);
  deleteRows(session, row.table, row.columns.package_config_id == intValue(id_));
  writeGlobalSettings(session);
}

void PackageConfigurationDBOImp::rewriteResourceSettings(Controller::RdbmsSession& session,
                                                         const resource_config_t& config) {
  if (!config.settings.isModified()) return;
  PackageResourceSettingTable row(session);
  deleteRows(session, row.table, row.columns.resource_config_id == intValue(config.id));
  writeResourceSettings(session, config);
}

void PackageConfigurationDBOImp::saveResourceConfigs(Controller::RdbmsSession& session) {
  loadPackageServices(session);
  std::map<std::string, std::string> types;
  for (const package_service_t& service : packageServices_.get()) {
    types[service.serviceID] = service.resourceType;
  }
  for (auto& entry : resourceConfigs_) {
    resource_config_t& config = entry.second;
    if (config.id != 0) {
      rewriteResourceSettings(session, config);
      continue;
    }
    auto type = types.find(config.serviceID);
    const std::string resourceType = type == types.end() ? std::string() : type->second;
    PackageResourceConfigurationTable row(session);
    rdbms::ASInserter inserter = row.table.inserter();
    inserter << row.columns.id << row.columns.package_config_id << row.columns.service_id
             << row.columns.resource_type;
    row.values.id.SetNull();
    row.values.package_config_id = id_;
    row.values.service_id = config.serviceID;
    row.values.resource_type = resourceType;
    session.execute(inserter);
    config.id = row.values.id.value();
    config.resourceType = resourceType;
    writeResourceSettings(session, config);
  }
}

void PackageConfigurationDBOImp::checkSettingsFit() const {
  const auto check = [](const auto& settings) {
    for (const Setting& setting : settings) {
      for (unsigned i = 0; i < setting.size(); ++i) {
        checkSettingFits(setting.getName(), setting.getValue(i),
                         isProtectedPasswordValue(setting.getValue(i)));
      }
    }
  };
  check(globalSettings_.get());
  for (const auto& entry : resourceConfigs_) check(entry.second.settings.get());
}

void PackageConfigurationDBOImp::insert(Controller::RdbmsSession& session) {
  checkSettingsFit();
  const std::int32_t seriesID = lookUpSeries(session);
  // The series is a foreign key: a configuration without one could be stored but never
  // used, so it is refused before anything is written.
  if (seriesID == 0) {
    if (packageUID_.empty()) XIB_THROW("The package configuration names no package.");
    XIB_THROW("There is no package with UID '" + packageUID_ + "'.");
  }
  PackageConfigurationTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.uid << row.columns.series_id << row.columns.is_primary;
  const std::string uid = createGUID();
  row.values.id.SetNull();
  row.values.uid = uid;
  row.values.series_id = seriesID;
  row.values.is_primary = std::string(isPrimary_ ? "y" : "n");
  session.execute(inserter);
  id_ = row.values.id.value();
  uid_ = uid;
  series_ = Series();
  series_.id = seriesID;
  writeGlobalSettings(session);
  saveResourceConfigs(session);
}

void PackageConfigurationDBOImp::update(Controller::RdbmsSession& session) {
  checkSettingsFit();
  rewriteGlobalSettings(session);
  saveResourceConfigs(session);
}

std::int32_t PackageConfigurationDBOImp::save() {
  // A rolled-back save must leave the object as it was, so that saving it again inserts the
  // rows that the rollback took away.
  const std::int32_t id = id_;
  const std::string uid = uid_;
  const Series series = series_;
  std::map<std::string, std::int32_t> configIDs;
  for (const auto& entry : resourceConfigs_) configIDs[entry.first] = entry.second.id;
  const auto restore = [&] {
    id_ = id;
    uid_ = uid;
    series_ = series;
    for (auto& entry : resourceConfigs_) {
      auto previous = configIDs.find(entry.first);
      entry.second.id = previous == configIDs.end() ? 0 : previous->second;
    }
  };
  DBOPattern::save(
      *this, context_, kClassName, id_ < 1, [this](Controller::RdbmsSession& s) { insert(s); },
      [this](Controller::RdbmsSession& s) { update(s); }, restore);
  return id_;
}

bool PackageConfigurationDBOImp::load(const std::string& uid) {
  Controller::RdbmsSession session = context_.getSession();
  // The configuration's row with its resource configurations, one row each (the
  // configuration's columns repeated; one row with empty ones when it has none).
  PackageConfigurationTable row(session);
  PackageResourceConfigurationTable config(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.id << row.columns.uid << row.columns.series_id
                   << row.columns.is_primary << config.columns.service_id
                   << config.columns.resource_type << config.columns.id;
  cursor.Project().from(
      row.table.leftJoin(config.table).on(config.columns.package_config_id == row.columns.id));
  cursor.Project().where(attributeEquals(row.columns.uid, uid));
  cursor.Project().orderBy(config.columns.id, rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  if (cursor.Fetch() != 1) return false;
  id_ = row.values.id.value();
  uid_ = textOf(row.values.uid);
  isPrimary_ = !row.values.is_primary.IsNull() && row.values.is_primary.value() == "y";
  series_ = Series();
  series_.id = row.values.series_id.IsNull() ? 0 : row.values.series_id.value();
  // Nothing read for a configuration loaded earlier into this object is kept: a save would
  // write it over this configuration's settings, or over the earlier one's rows.
  globalSettings_.reset();
  resourceConfigs_.clear();
  packageServices_.reset();
  do {
    if (config.values.id.IsNull()) continue;
    const std::string serviceID = textOf(config.values.service_id);
    resource_config_t& entry = resourceConfigs_[serviceID];
    entry.id = config.values.id.value();
    entry.serviceID = serviceID;
    entry.resourceType = textOf(config.values.resource_type);
  } while (cursor.Fetch() == 1);
  persistent = true;
  return true;
}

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
  if (cursor.Fetch() != 1) return false;
  id_ = rows::Int(cursor[0]).value();
  uid_ = textOf(rows::Wide(cursor[1]));
  const rows::Int series(cursor[2]);
  const rows::Wide primary(cursor[3]);
  isPrimary_ = !primary.IsNull() && primary.value() == "y";
  series_ = Series();
  series_.id = series.IsNull() ? 0 : series.value();
  // As load: nothing read for a configuration loaded earlier into this object is kept.
  resourceConfigs_.clear();
  packageServices_.reset();
  SettingGrouper grouper;
  Setting finished("-");
  SettingSet global;
  do {
    const rows::Int configId(cursor[4]);
    if (!configId.IsNull()) {
      const std::string serviceID = textOf(rows::Wide(cursor[5]));
      resource_config_t& entry = resourceConfigs_[serviceID];
      entry.id = configId.value();
      entry.serviceID = serviceID;
      entry.resourceType = textOf(rows::Wide(cursor[6]));
    }
    rows::Wide name(cursor[7]);
    if (name.IsNull()) continue;
    rows::Wide value(cursor[8]);
    hideValues(value);
    if (grouper.add(textOf(name), textOf(value), &finished)) global.insert(finished);
  } while (cursor.Fetch() == 1);
  if (grouper.finish(&finished)) global.insert(finished);
  globalSettings_.setLoaded(std::move(global));
  persistent = true;
  return true;
}

void PackageConfigurationDBOImp::query(
    std::vector<std::shared_ptr<PackageConfigurationDBO>>& result,
    const PackageConfigurationDBOFilter& filter) {
  std::vector<std::string> uids;
  {
    Controller::RdbmsSession session = context_.getSession();
    PackageConfigurationTable row(session);
    rdbms::ASExpression condition;
    if (filter.hasUID()) {
      const std::string uid = filter.getUID();
      condition = attributeEquals(row.columns.uid, uid);
    }
    if (filter.hasSeries()) {
      rdbms::ASExpression series = row.columns.series_id == intValue(filter.getSeries());
      condition = andAlso(condition, series);
    }
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << row.columns.uid;
    if (!condition.isEmpty()) cursor.Project().where(condition);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    uids = DBOPattern::fetchKeys(cursor, [&row] { return textOf(row.values.uid); });
  }
  DBOPattern::loadEach<PackageConfigurationDBOImp>(context_, uids, result);
}

void PackageConfigurationDBOImp::remove() {
  DBOPattern::remove(*this, context_, kClassName, [this](Controller::RdbmsSession& s) {
    PackageConfigurationTable row(s);
    deleteRows(s, row.table, attributeEquals(row.columns.uid, uid_));
  });
}

void PackageConfigurationDBOImp::removeAll() {
  Controller::RdbmsSession session = context_.getSession();
  PackageConfigurationTable row(session);
  deleteRows(session, row.table);
  session.commit();
}

std::shared_ptr<PackageConfigurationDBO> makePackageConfigurationDBO(const RdbmsContext& context) {
  return std::make_shared<PackageConfigurationDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
