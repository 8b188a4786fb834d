// The criteria records of the package and package service queries.
#include "xib/Registry/PackageDBO.h"
#include "xib/Registry/PackageServiceDBO.h"

namespace Xib {
namespace Registry {

// Nearly every value has its own flag, because an empty string, 0 or false can be a criterion in
// itself. Tag values need none: an empty map means no tag criterion.
struct PackageDBOFilter::Impl {
  std::string uid;
  bool hasUID = false;
  std::string masterUID;
  bool hasMasterUID = false;
  bool enabled = false;
  bool hasEnabled = false;
  bool latest = false;
  bool hasLatest = false;
  std::string minVersion;
  bool hasMinVersion = false;
  std::string maxVersion;
  bool hasMaxVersion = false;
  SeriesKey series;
  bool hasSeries = false;
  std::int32_t seriesID = 0;
  bool hasSeriesID = false;
  TagValues tagValues;
};

PackageDBOFilter::PackageDBOFilter() : impl_(std::make_shared<Impl>()) {}
// A copy shares the record with its original, so setting a criterion on either changes both. Start
// from a new filter to vary a query.
PackageDBOFilter::PackageDBOFilter(const PackageDBOFilter& other) = default;
PackageDBOFilter& PackageDBOFilter::operator=(const PackageDBOFilter& other) = default;
PackageDBOFilter::~PackageDBOFilter() = default;

// Like the other setters, returns this same filter so that calls can be chained. On a temporary
// the reference is valid only until the end of the full expression, which is enough to pass the
// chain to a query.
PackageDBOFilter& PackageDBOFilter::UID(const std::string& uid) {
  impl_->uid = uid;
  impl_->hasUID = true;
  return *this;
}

PackageDBOFilter& PackageDBOFilter::masterUID(const std::string& uid) {
  impl_->masterUID = uid;
  impl_->hasMasterUID = true;
  return *this;
}

// enabled(false) is a criterion of its own and differs from never calling this: the value is false
// in both cases, but only the call sets hasEnabled.
PackageDBOFilter& PackageDBOFilter::enabled(bool value) {
  impl_->enabled = value;
  impl_->hasEnabled = true;
  return *this;
}

// Takes no argument, so the criterion is either absent or true, and no setter withdraws it.
PackageDBOFilter& PackageDBOFilter::latest() {
  impl_->latest = true;
  impl_->hasLatest = true;
  return *this;
}

// The two version bounds are independent, and either may be set alone. PackageConfiguration sets
// both to the same full version to find one package.
PackageDBOFilter& PackageDBOFilter::minVersion(const std::string& fullVersion) {
  impl_->minVersion = fullVersion;
  impl_->hasMinVersion = true;
  return *this;
}

PackageDBOFilter& PackageDBOFilter::maxVersion(const std::string& fullVersion) {
  impl_->maxVersion = fullVersion;
  impl_->hasMaxVersion = true;
  return *this;
}

// A series is named either by package ID and name or by its number, never both; the later call
// wins. After series("a", "b") and then seriesID(7), hasSeries() is false and getSeriesID() gives
// 7.
PackageDBOFilter& PackageDBOFilter::series(const std::string& packageID, const std::string& name) {
  impl_->series = SeriesKey(packageID, name);
  impl_->hasSeries = true;
  impl_->seriesID = 0;
  impl_->hasSeriesID = false;
  return *this;
}

// Clears the key as well as its flag, so getSeries() cannot return a leftover from an earlier
// series() call.
PackageDBOFilter& PackageDBOFilter::seriesID(std::int32_t id) {
  impl_->seriesID = id;
  impl_->hasSeriesID = true;
  impl_->series = SeriesKey();
  impl_->hasSeries = false;
  return *this;
}

// Different names add up, while a repeated name replaces its value: "a" set to "1" and then to "2"
// leaves one entry, "2".
PackageDBOFilter& PackageDBOFilter::tagValue(const std::string& name, const std::string& value) {
  impl_->tagValues[name] = value;
  return *this;
}

// Ask the has method before its getter: a getter for an unset criterion returns the default, such
// as an empty string or 0, which looks like a real value.
bool PackageDBOFilter::hasUID() const { return impl_->hasUID; }
std::string PackageDBOFilter::getUID() const { return impl_->uid; }
bool PackageDBOFilter::hasMasterUID() const { return impl_->hasMasterUID; }
std::string PackageDBOFilter::getMasterUID() const { return impl_->masterUID; }
bool PackageDBOFilter::hasEnabled() const { return impl_->hasEnabled; }
bool PackageDBOFilter::getEnabled() const { return impl_->enabled; }
bool PackageDBOFilter::hasLatest() const { return impl_->hasLatest; }
bool PackageDBOFilter::getLatest() const { return impl_->latest; }
bool PackageDBOFilter::hasMinVersion() const { return impl_->hasMinVersion; }
std::string PackageDBOFilter::getMinVersion() const { return impl_->minVersion; }
bool PackageDBOFilter::hasMaxVersion() const { return impl_->hasMaxVersion; }
std::string PackageDBOFilter::getMaxVersion() const { return impl_->maxVersion; }
bool PackageDBOFilter::hasSeries() const { return impl_->hasSeries; }
PackageDBOFilter::SeriesKey PackageDBOFilter::getSeries() const { return impl_->series; }
bool PackageDBOFilter::hasSeriesID() const { return impl_->hasSeriesID; }
std::int32_t PackageDBOFilter::getSeriesID() const { return impl_->seriesID; }
bool PackageDBOFilter::hasTagValues() const { return !impl_->tagValues.empty(); }
PackageDBOFilter::TagValues PackageDBOFilter::getTagValues() const { return impl_->tagValues; }

// These three criteria are independent: setting one leaves the other two as they were, unlike the
// two series forms above.
struct PackageServiceDBOFilter::Impl {
  std::int32_t series = 0;
  bool hasSeries = false;
  std::string packageUID;
  bool hasPackageUID = false;
  std::string serviceID;
  bool hasServiceID = false;
};

PackageServiceDBOFilter::PackageServiceDBOFilter() : impl_(std::make_shared<Impl>()) {}
// Here too, copies share one record and see each other's changes.
PackageServiceDBOFilter::PackageServiceDBOFilter(const PackageServiceDBOFilter& other) = default;
PackageServiceDBOFilter& PackageServiceDBOFilter::operator=(const PackageServiceDBOFilter& other) =
    default;
PackageServiceDBOFilter::~PackageServiceDBOFilter() = default;

PackageServiceDBOFilter& PackageServiceDBOFilter::series(std::int32_t id) {
  impl_->series = id;
  impl_->hasSeries = true;
  return *this;
}

PackageServiceDBOFilter& PackageServiceDBOFilter::packageUID(const std::string& uid) {
  impl_->packageUID = uid;
  impl_->hasPackageUID = true;
  return *this;
}

PackageServiceDBOFilter& PackageServiceDBOFilter::serviceID(const std::string& id) {
  impl_->serviceID = id;
  impl_->hasServiceID = true;
  return *this;
}

bool PackageServiceDBOFilter::hasSeries() const { return impl_->hasSeries; }
std::int32_t PackageServiceDBOFilter::getSeries() const { return impl_->series; }
bool PackageServiceDBOFilter::hasPackageUID() const { return impl_->hasPackageUID; }
std::string PackageServiceDBOFilter::getPackageUID() const { return impl_->packageUID; }
bool PackageServiceDBOFilter::hasServiceID() const { return impl_->hasServiceID; }
std::string PackageServiceDBOFilter::getServiceID() const { return impl_->serviceID; }

}  // namespace Registry
}  // namespace Xib
