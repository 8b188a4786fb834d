#include "registry/dba_sqlweave/PackageDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Join.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/UpgradeMatcher.h"
#include "xib/Controller/Vercmp.h"
#include "xib/Util/Exception.h"

#include <utility>
#include <vector>

namespace Xib {
namespace Registry {

PackageDBO::~PackageDBO() = default;

namespace DBAccess {

namespace {

const char kClassName[] = "PackageDBOImp";
const char kServiceTable[] = "xib_package_service";
const char kTagTable[] = "xib_registry_object_tag";

rdbms::ASExpression intValue(std::int32_t value) {
  return rdbms::ASExpression(rdbms::Buffer_t<int, int>(value));
}

rdbms::ASExpression narrowEquals(const rdbms::ASAttribute& column, const char* text) {
  return column == rdbms::ASExpression(rdbms::DBStr(std::string(text)));
}

}  // namespace

std::shared_ptr<PackageDBO> makePackageDBO(const RdbmsContext& context) {
  return std::make_shared<PackageDBOImp>(context);
}

const char PackageDBOImp::kType[] = "xib.package";

PackageDBOImp::PackageDBOImp(const RdbmsContext& context)
    : ObjectRows(context, kType, kClassName, false) {}

void PackageDBOImp::setContentRootURI(const std::string& uri) {
  contentRootURI_ = uri;
  modified = true;
}

void PackageDBOImp::setMetafileURI(const std::string& uri) {
  metafileURI_ = uri;
  modified = true;
}

void PackageDBOImp::setArchiveURI(const std::string& uri) {
  archiveURI_ = uri;
  modified = true;
}

void PackageDBOImp::setSourceURI(const std::string& uri) {
  sourceURI_ = uri;
  modified = true;
}

void PackageDBOImp::setPackageID(const std::string& id) {
  packageID_ = id;
  modified = true;
}

void PackageDBOImp::setName(const std::string& name) {
  name_ = name;
  modified = true;
}

void PackageDBOImp::setVersion(const std::string& version) {
  version_ = version;
  modified = true;
}

void PackageDBOImp::setRelease(const std::string& release) {
  release_ = release;
  modified = true;
}

void PackageDBOImp::setSpecVersion(const std::string& version) {
  specVersion_ = version;
  modified = true;
}

void PackageDBOImp::setMaster(const std::string& masterPackageID, const std::string& masterMatch) {
  masterPackageID_ = masterPackageID;
  masterMatch_ = masterMatch;
  isAddon_ = true;
  modified = true;
}

void PackageDBOImp::addService(const service_t& service) { services_[service.serviceID] = service; }

void PackageDBOImp::ensureLoaded(SeriesSlot& slot) {
  if (slot.loaded || slot.record.getId() == 0) return;
  Controller::RdbmsSession session = context_.getSession();
  slot.record.load(session);
  slot.loaded = true;
}

// The ids are known without the series' rows: only their names need a read.
std::int32_t PackageDBOImp::getSeries() { return series_.record.getId(); }

std::int32_t PackageDBOImp::getMasterSeries() { return masterSeries_.record.getId(); }

const std::string& PackageDBOImp::getCommercialName() {
  ensureLoaded(series_);
  return series_.record.getCommercialName();
}

std::int32_t PackageDBOImp::save() {
  // A failed save leaves the object as it was, so that saving it again neither updates a row
  // that was rolled back nor points at a series that was never committed.
  const SeriesSlot series = series_;
  const SeriesSlot masterSeries = masterSeries_;
  return saveRows([&] {
    series_ = series;
    masterSeries_ = masterSeries;
  });
}

void PackageDBOImp::insertRows(Controller::RdbmsSession& session) {
  // 1. The series: the one of the package ID, else the one of the 1.0 name, else a new one.
  std::int32_t seriesId = series_.record.getId();
  bool created = false;
  if (seriesId != 0) {
    // Only a series that exists may be referenced.
    PackageSeries existing(seriesId);
    if (!existing.load(session)) {
      XIB_THROW("Package series with id '" + std::to_string(seriesId) + "' not found.");
    }
  }
  // A package with an ID belongs to that ID's series only; a series known by its name holds
  // only packages without an ID, so no vendor's package joins another's series.
  if (seriesId == 0 && !packageID_.empty()) {
    seriesId = PackageSeries::findByPackageID(session, packageID_);
  }
  if (seriesId == 0 && packageID_.empty()) {
    seriesId = PackageSeries::findByXib10Name(session, name_);
  }
  if (seriesId == 0) {
    PackageSeries record;
    record.setPackageID(packageID_.empty() ? name_ : packageID_);
    record.setXib10Name(name_);
    record.setCommercialName(name_);
    // A first version imported by another process at the same moment may store the series
    // first: this version then joins it.
    bool inserted = false;
    seriesId = record.findOrInsert(session, inserted);
    if (inserted) {
      series_.record = record;
      series_.loaded = true;
      created = true;
    }
  }

  // 2. The registry object.
  const std::int32_t objectId = object_->insert(session);

  // 3. The package row; an add-on is linked to its master's series when that is stored.
  PackageTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.registry_object_id << row.columns.series_id
           << row.columns.name << row.columns.version << row.columns.release
           << row.columns.archive_uri << row.columns.metafile_uri << row.columns.content_root_uri
           << row.columns.spec_version << row.columns.is_addon << row.columns.source_uri;
  row.values.id.SetNull();
  row.values.registry_object_id = objectId;
  row.values.series_id = seriesId;
  row.values.name = name_;
  row.values.version = version_;
  row.values.release = release_;
  row.values.archive_uri = archiveURI_;
  row.values.metafile_uri = metafileURI_;
  row.values.content_root_uri = contentRootURI_;
  row.values.spec_version = specVersion_;
  row.values.is_addon = std::string(isAddon_ ? "y" : "n");
  if (sourceURI_.empty()) {
    row.values.source_uri.SetNull();
  } else {
    row.values.source_uri = sourceURI_;
  }
  std::int32_t masterSeriesId = 0;
  if (isAddon_) {
    inserter << row.columns.master_package_id << row.columns.master_match;
    row.values.master_package_id = masterPackageID_;
    row.values.master_match = masterMatch_;
    // A master not stored yet adopts the add-on when it is saved; never a dangling id.
    masterSeriesId = PackageSeries::findByPackageID(session, masterPackageID_);
    if (masterSeriesId != 0) {
      inserter << row.columns.master_series_id;
      row.values.master_series_id = masterSeriesId;
    }
  }
  session.execute(inserter);
  id_ = row.values.id.value();
  if (masterSeriesId != 0) masterSeries_ = SeriesSlot{PackageSeries(masterSeriesId), false};
  if (!created) series_ = SeriesSlot{PackageSeries(seriesId), false};

  // 4. The add-ons that waited for this master.
  if (!isAddon_ && !packageID_.empty()) {
    PackageTable addons(session);
    rdbms::ASUpdater updater = addons.table.updater();
    updater << addons.columns.master_series_id.assign(intValue(seriesId));
    updater.where(narrowEquals(addons.columns.is_addon, "y") &&
                  addons.columns.master_series_id.IsNull() &&
                  attributeEquals(addons.columns.master_package_id, packageID_));
    session.execute(updater);
  }

  // 5. The services.
  insertServices(session, services_);
}

void PackageDBOImp::insertServices(Controller::RdbmsSession& session,
                                   const std::map<std::string, service_t>& services) {
  if (services.empty()) return;
  rdbms::ASDomain table = session.domain(kServiceTable);
  rdbms::Buffer_t<int, int> package(id_);
  rdbms::DBVStr serviceID(64u), resourceType(256u), serviceClass(64u);
  rdbms::ASAttribute id = table["id"];
  rdbms::ASAttribute packageColumn = table["package_id"];
  rdbms::ASAttribute serviceColumn = table["service_id"];
  rdbms::ASAttribute typeColumn = table["resource_type"];
  rdbms::ASAttribute classColumn = table["service_class"];
  rdbms::Buffer_t<int, int> newId;
  id.bind(newId);
  packageColumn.bind(package);
  serviceColumn.bind(serviceID);
  typeColumn.bind(resourceType);
  classColumn.bind(serviceClass);
  rdbms::ASInserter inserter = table.inserter();
  inserter << id << packageColumn << serviceColumn << typeColumn << classColumn;
  for (const auto& entry : services) {
    newId.SetNull();
    serviceID = entry.second.serviceID;
    resourceType = entry.second.resourceType;
    serviceClass = entry.second.serviceClass;
    session.execute(inserter);
  }
}

void PackageDBOImp::updateRows(Controller::RdbmsSession& session) {
  // A package whose row is gone (removed elsewhere, or its insert rolled back with an outer
  // transaction) is refused before anything is written.
  {
    PackageTable row(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << row.columns.id;
    if (!fetchFirst(cursor, idEquals(row.columns.id, id_))) {
      XIB_THROW("Package with UID '" + getUID() + "' not found.");
    }
  }
  object_->update(session);

  // Only the locations change after the import.
  PackageTable row(session);
  rdbms::ASUpdater updater = row.table.updater();
  updater << row.columns.archive_uri.assign(rdbms::DBVStr(archiveURI_))
          << row.columns.metafile_uri.assign(rdbms::DBVStr(metafileURI_))
          << row.columns.content_root_uri.assign(rdbms::DBVStr(contentRootURI_));
  updater.where(idEquals(row.columns.id, id_));
  session.execute(updater);

  if (services_.empty()) return;
  // Stored services are never rewritten; the new ones are added.
  rdbms::ASDomain table = session.domain(kServiceTable);
  rdbms::DBVStr serviceID(64u);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(table["service_id"]).bind(serviceID);
  cursor.Project().where(table["package_id"] == intValue(id_));
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  std::map<std::string, service_t> missing = services_;
  while (cursor.Fetch() == 1) missing.erase(textOf(serviceID));
  insertServices(session, missing);
}

void PackageDBOImp::projectRow(rdbms::ASCursor& cursor, PackageTable& row,
                               PackageSeriesTable& series, rdbms::Join& from) {
  cursor.Project() << row.columns.id << row.columns.series_id << row.columns.master_series_id
                   << row.columns.name << row.columns.version << row.columns.release
                   << row.columns.is_addon << row.columns.archive_uri << row.columns.metafile_uri
                   << row.columns.source_uri << row.columns.content_root_uri
                   << row.columns.spec_version << series.columns.id << series.columns.xib_package_id
                   << series.columns.xib10_name << series.columns.commercial_name;
  // The series' row comes with the package's (a package always names one).
  from = from.leftJoin(series.table).on(series.columns.id == row.columns.series_id);
}

void PackageDBOImp::takeRow(PackageTable& row, PackageSeriesTable& series) {
  name_ = textOf(row.values.name);
  version_ = textOf(row.values.version);
  release_ = textOf(row.values.release);
  archiveURI_ = textOf(row.values.archive_uri);
  metafileURI_ = textOf(row.values.metafile_uri);
  contentRootURI_ = textOf(row.values.content_root_uri);
  specVersion_ = textOf(row.values.spec_version);
  isAddon_ = !row.values.is_addon.IsNull() && row.values.is_addon.value() == "y";
  sourceURI_ = textOf(row.values.source_uri);
  series_ = SeriesSlot{PackageSeries(intOf(row.values.series_id)), false};
  if (!series.values.id.IsNull()) {
    series_.record.takeRow(textOf(series.values.xib_package_id), textOf(series.values.xib10_name),
                           textOf(series.values.commercial_name));
    series_.loaded = true;
  }
  masterSeries_ = SeriesSlot{PackageSeries(intOf(row.values.master_series_id)), false};
}

bool PackageDBOImp::loadRow(Controller::RdbmsSession& session, const std::string& uid) {
  PackageSeriesTable series(session);
  const bool found = loadObjectRow(
      session, uid,
      [&series](PackageTable& row, rdbms::ASCursor& cursor, rdbms::Join& from) {
        projectRow(cursor, row, series, from);
      },
      [this, &series](PackageTable& row) { takeRow(row, series); });
  if (!found) return false;
  ensureLoaded(series_);
  packageID_ = series_.record.getPackageID();
  return true;
}

bool PackageDBOImp::load(const std::string& uid) {
  checkNotRemoved();
  return ObjectRows::load(uid);
}

namespace {

// The master a query for add-ons names: the package of that UID that is no add-on of another
// series. False without one; else its series and a matcher of its version.
bool findMaster(Controller::RdbmsSession& session, const std::string& uid, std::int32_t& series,
                Controller::UpgradeMatcher& matcher) {
  PackageSeriesTable seriesRow(session);
  PackageTable master(session);
  RegistryObjectTable object(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << seriesRow.columns.id << master.columns.version << master.columns.release;
  if (!fetchFirst(
          cursor,
          seriesRow.table.innerJoin(withObject(master, object))
              .on(seriesRow.columns.id == master.columns.series_id),
          attributeEquals(object.columns.uid, uid) && master.columns.master_series_id.IsNull())) {
    return false;
  }
  series = seriesRow.values.id.value();
  matcher =
      Controller::UpgradeMatcher(textOf(master.values.version), textOf(master.values.release));
  return true;
}

// The filter's criteria but its versions, on a package row joined to its object; `join` gets
// the series and tag tables they need.
rdbms::ASExpression filterCondition(Controller::RdbmsSession& session,
                                    const PackageDBOFilter& filter, std::int32_t masterSeries,
                                    PackageTable& row, RegistryObjectTable& object,
                                    rdbms::Join& join) {
  rdbms::ASExpression condition;
  if (filter.hasSeriesID()) {
    condition = andAlso(condition, row.columns.series_id == intValue(filter.getSeriesID()));
  } else if (filter.hasSeries()) {
    const PackageDBOFilter::SeriesKey key = filter.getSeries();
    rdbms::ASDomain series = session.domain(PackageSeriesTable::TABLE);
    join = join.innerJoin(series).on(series["id"] == row.columns.series_id);
    // The series a package of that ID and name belongs to: its ID's series, or for a package
    // without an ID the series known by its name (whose package ID is that name).
    if (!key.first.empty()) {
      condition = andAlso(condition, attributeEquals(series["xib_package_id"], key.first));
    } else {
      condition = andAlso(condition, attributeEquals(series["xib_package_id"], key.second) &&
                                         attributeEquals(series["xib10_name"], key.second));
    }
  }
  if (filter.hasUID()) {
    condition = andAlso(condition, attributeEquals(object.columns.uid, filter.getUID()));
  }
  if (filter.hasMasterUID()) {
    condition = andAlso(condition, row.columns.master_series_id == intValue(masterSeries));
  }
  for (const auto& tag : filter.getTagValues()) {
    rdbms::ASDomain tags = session.domain(kTagTable);
    join = join.innerJoin(tags).on(tags["registry_object_id"] == object.columns.id);
    condition = andAlso(condition, attributeEquals(tags["name"], tag.first) &&
                                       attributeEquals(tags["value"], tag.second));
  }
  if (filter.hasEnabled()) {
    condition =
        andAlso(condition, narrowEquals(object.columns.enabled, filter.getEnabled() ? "y" : "n"));
  }
  return condition;
}

}  // namespace

void PackageDBOImp::query(List& result, const PackageDBOFilter& filter) {
  Controller::RdbmsSession session = context_.getSession();
  std::int32_t masterSeries = 0;
  Controller::UpgradeMatcher matcher;
  if (filter.hasMasterUID() && !findMaster(session, filter.getMasterUID(), masterSeries, matcher)) {
    return;  // no master, no add-on of it
  }

  PackageTable row(session);
  RegistryObjectTable object(session);
  PackageSeriesTable ownSeries(session);
  rdbms::Join join = withObject(row, object);
  rdbms::ASCursor cursor = session.cursor();
  // Each package is read whole by this select, as its load reads it.
  cursor.Project() << object.columns.id << object.columns.uid << object.columns.type
                   << object.columns.enabled << row.columns.master_match;
  projectRow(cursor, row, ownSeries, join);
  const rdbms::ASExpression condition =
      filterCondition(session, filter, masterSeries, row, object, join);
  cursor.Project().from(join);
  if (!condition.isEmpty()) cursor.Project().where(condition);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);

  struct Candidate {
    std::int32_t series;
    std::shared_ptr<PackageDBOImp> package;
    std::string fullVersion;
  };
  std::vector<Candidate> candidates;
  // By series, the latest full version read (with getLatest).
  std::map<std::int32_t, std::string> latest;
  const bool hasMin = filter.hasMinVersion();
  const bool hasMax = filter.hasMaxVersion();
  const std::string minVersion = filter.getMinVersion();
  const std::string maxVersion = filter.getMaxVersion();
  while (cursor.Fetch() == 1) {
    const std::string full = textOf(row.values.version) + "-" + textOf(row.values.release);
    if (hasMin && Controller::vercmp(full, minVersion) < 0) continue;
    if (hasMax && Controller::vercmp(full, maxVersion) > 0) continue;
    const std::string match = textOf(row.values.master_match);
    if (filter.hasMasterUID() && !match.empty() && !matcher.matches(match)) continue;
    const std::int32_t series = row.values.series_id.value();
    auto package = std::make_shared<PackageDBOImp>(context_);
    package->takeObjectRow(object, row, ownSeries);
    candidates.push_back(Candidate{series, std::move(package), full});
    if (filter.getLatest()) {
      const auto stored = latest.find(series);
      if (stored == latest.end()) {
        latest.emplace(series, full);
      } else if (Controller::vercmp(full, stored->second) > 0) {
        stored->second = full;
      }
    }
  }

  for (Candidate& candidate : candidates) {
    if (filter.getLatest() && latest[candidate.series] != candidate.fullVersion) continue;
    // A series not read with the row (none stored) is looked up as a load would.
    candidate.package->ensureLoaded(candidate.package->series_);
    candidate.package->packageID_ = candidate.package->series_.record.getPackageID();
    result.push_back(std::move(candidate.package));
  }
}

std::string PackageDBOImp::findStoredVersion() {
  Controller::RdbmsSession session = context_.getSession();
  PackageTable row(session);
  RegistryObjectTable object(session);
  PackageSeriesTable series(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << object.columns.uid << row.columns.version << row.columns.release;
  cursor.Project().from(withObject(row, object)
                            .innerJoin(series.table)
                            .on(series.columns.id == row.columns.series_id));
  // The series of the package ID, or for a package without one the series known by its name.
  cursor.Project().where(packageID_.empty()
                             ? attributeEquals(series.columns.xib_package_id, name_) &&
                                   attributeEquals(series.columns.xib10_name, name_)
                             : attributeEquals(series.columns.xib_package_id, packageID_));
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  const std::string full = version_ + "-" + release_;
  std::string found;
  while (cursor.Fetch() == 1) {
    if (found.empty() &&
        Controller::vercmp(textOf(row.values.version) + "-" + textOf(row.values.release), full) ==
            0) {
      found = textOf(object.values.uid);
    }
  }
  return found;
}

void PackageDBOImp::takeObjectRow(RegistryObjectTable& object, PackageTable& row,
                                  PackageSeriesTable& series) {
  auto part = std::make_unique<RegistryObjectDBOImp>(context_, type_);
  part->loadFromRow(object.values.id.value(), object.values.uid.value(), object.values.type.value(),
                    !object.values.enabled.IsNull() && object.values.enabled.value() == "y");
  object_ = std::move(part);
  id_ = intOf(row.values.id);
  takeRow(row, series);
  persistent = true;
}

void PackageDBOImp::removeAll() {
  Controller::RdbmsSession session = context_.getSession();
  runGuarded(context_, session, kClassName, "removeAll", [](Controller::RdbmsSession& s) {
    deleteAllRowsAndObjects<PackageTable>(s, kType);
    PackageSeriesTable series(s);
    deleteRows(s, series.table);
  });
  session.commit();
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
