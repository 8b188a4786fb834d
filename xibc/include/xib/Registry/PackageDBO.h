// The database object of one imported package version: its registry object, its row of
// "xib_package", its series and the services it declares; and the criteria record through
// which the package browser asks it for packages.
#pragma once

#include "xib/Registry/RegistryObjectDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {

// The criteria of a package query. Copies share one criteria record; every criterion has a
// set flag, all unset at construction, and an unset criterion selects every package.
class XIB_EXPORT PackageDBOFilter {
 public:
  using SeriesKey = std::pair<std::string, std::string>;  // package ID, 1.0 name
  using TagValues = std::map<std::string, std::string>;

  // A new, empty criteria record.
  PackageDBOFilter();
  PackageDBOFilter(const PackageDBOFilter& other);
  PackageDBOFilter& operator=(const PackageDBOFilter& other);
  ~PackageDBOFilter();

  PackageDBOFilter& UID(const std::string& uid);
  // The add-ons of the master package with that UID whose master match holds for it.
  PackageDBOFilter& masterUID(const std::string& uid);
  PackageDBOFilter& enabled(bool value);
  // Per series only the highest full version of what the other criteria select.
  PackageDBOFilter& latest();
  // Inclusive bounds on the full version ("version-release"), compared with vercmp.
  PackageDBOFilter& minVersion(const std::string& fullVersion);
  PackageDBOFilter& maxVersion(const std::string& fullVersion);
  // Clears the series ID criterion.
  // The series of a package with that ID (when it has one) or, without an ID, the series known
  // by that name: another vendor's package of the same name is of another series.
  PackageDBOFilter& series(const std::string& packageID, const std::string& name);
  // Clears the series criterion.
  PackageDBOFilter& seriesID(std::int32_t id);
  // One more required tag; a second value of one name replaces the first.
  PackageDBOFilter& tagValue(const std::string& name, const std::string& value);

  bool hasUID() const;
  std::string getUID() const;
  bool hasMasterUID() const;
  std::string getMasterUID() const;
  bool hasEnabled() const;
  bool getEnabled() const;
  bool hasLatest() const;
  bool getLatest() const;
  bool hasMinVersion() const;
  std::string getMinVersion() const;
  bool hasMaxVersion() const;
  std::string getMaxVersion() const;
  bool hasSeries() const;
  SeriesKey getSeries() const;
  bool hasSeriesID() const;
  std::int32_t getSeriesID() const;
  // True when at least one tag value is set.
  bool hasTagValues() const;
  TagValues getTagValues() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT PackageDBO : public RegistryObjectDBO {
 public:
  // One service the package declares.
  struct service_t {
    std::string serviceID;
    std::string serviceClass;
    std::string resourceType;
  };
  using List = std::vector<std::shared_ptr<PackageDBO>>;

  ~PackageDBO() override;

  virtual const std::string& getContentRootURI() const = 0;
  virtual void setContentRootURI(const std::string& uri) = 0;
  virtual const std::string& getMetafileURI() const = 0;
  virtual void setMetafileURI(const std::string& uri) = 0;
  virtual const std::string& getArchiveURI() const = 0;
  virtual void setArchiveURI(const std::string& uri) = 0;
  virtual const std::string& getSourceURI() const = 0;
  virtual void setSourceURI(const std::string& uri) = 0;
  // The id of the package's series, of its master's series (0 for none); read on demand.
  virtual std::int32_t getSeries() = 0;
  virtual std::int32_t getMasterSeries() = 0;
  virtual const std::string& getPackageID() const = 0;
  virtual void setPackageID(const std::string& id) = 0;
  virtual const std::string& getName() const = 0;
  virtual void setName(const std::string& name) = 0;
  // The series' commercial name; read on demand.
  virtual const std::string& getCommercialName() = 0;
  virtual const std::string& getVersion() const = 0;
  virtual void setVersion(const std::string& version) = 0;
  virtual const std::string& getRelease() const = 0;
  virtual void setRelease(const std::string& release) = 0;
  virtual std::string getSpecVersion() const = 0;
  virtual void setSpecVersion(const std::string& version) = 0;
  virtual bool isAddon() const = 0;
  // Makes the package an add-on of the packages with that package ID whose version meets
  // `masterMatch`.
  virtual void setMaster(const std::string& masterPackageID, const std::string& masterMatch) = 0;
  // Replaces a service of the same ID that is not stored yet.
  virtual void addService(const service_t& service) = 0;
  // Inserts a package never stored, else writes its locations and its new services. Returns
  // the package's row id.
  virtual std::int32_t save() = 0;
  virtual bool load(const std::string& uid) = 0;
  // Appends one loaded object per matching package; the list is not cleared.
  virtual void query(List& result, const PackageDBOFilter& filter) = 0;
  // The UID of a stored package of this one's series (as PackageDBOFilter::series selects it
  // for this package's ID and name) whose full version vercmp finds equal to this one's; empty
  // when there is none. One select of the series' UIDs, versions and releases.
  virtual std::string findStoredVersion() = 0;
  virtual void remove() = 0;
  // Every package, its registry object and every package series.
  virtual void removeAll() = 0;
};

}  // namespace Registry
}  // namespace Xib
