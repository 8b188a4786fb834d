// The registry's record of one imported package version, its accessor, its browser with the
// browser's filter, and the reading of a package's descriptor.
//
// A Package is a handle: copies share one record (held by its database object), used by one
// thread at a time. Its values reach the database only through save.
#pragma once

#include "xib/Meta/PackageInfo.h"
#include "xib/Registry/PackageDBO.h"
#include "xib/Registry/RegistryObject.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Controller {
class RegistryConfiguration;
}  // namespace Controller

namespace Registry {

class XIB_EXPORT Package : public RegistryObject {
 public:
  // A new, empty package of the configuration's registry.
  explicit Package(const Controller::RegistryConfiguration& configuration);
  // A new package filled from a descriptor: identity, version, packaging-standard version, master
  // (an add-on when the descriptor names one) and every declared service.
  Package(const Controller::RegistryConfiguration& configuration, const Meta::PackageInfo& info);
  // Wraps a database object (a browser's result).
  Package(const Controller::RegistryConfiguration& configuration,
          const std::shared_ptr<PackageDBO>& dbo);
  Package(const Package& other);
  Package& operator=(const Package& other);
  ~Package() override;

  const std::string& getUID() const override;
  const std::string& getType() const override;
  Tags getTags() const override;
  void addTags(const Tags& tags) override;
  void setTags(const Tags& tags) override;
  void clearTags() override;
  bool isEnabled() const override;

  const std::string& getPackageID() const;
  const std::string& getName() const;
  const std::string& getVersion() const;
  const std::string& getRelease() const;
  // Version, "-", release.
  std::string getFullVersion() const;
  std::string getSpecVersion() const;
  const std::string& getContentRootURI() const;
  const std::string& getArchiveURI() const;
  const std::string& getMetafileURI() const;
  const std::string& getSourceURI() const;
  const std::string& getCommercialName() const;
  std::int32_t getSeries() const;
  std::int32_t getMasterSeries() const;
  bool isAddon() const;

  // New locations in the package repository; stored by the next save.
  void relocate(const std::string& contentRootURI, const std::string& archiveURI,
                const std::string& metafileURI);
  // A package keeps no default configuration: accepted and ignored.
  void setDefaultConfiguration(const std::string& configurationUID);

  // False when no package has that UID.
  bool load(const std::string& uid);
  // The UID of a stored package of this one's series with the same full version (compared as
  // versions, vercmp), read with one select; empty when there is none.
  std::string findStoredVersion() const;
  // In a registry transaction; returns the UID.
  std::string save();
  void remove();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT PackageAccessor {
 public:
  PackageAccessor() = default;
  PackageAccessor(const PackageAccessor&) = default;
  PackageAccessor& operator=(const PackageAccessor&) { return *this; }

  // Every package, its registry object and every package series; joins the thread's
  // transaction, opens none.
  void removeAll(const Controller::RegistryConfiguration& configuration) const;
};

// The descriptor at `path` (a package's metafile URI), through the process-wide cache.
XIB_EXPORT Meta::PackageInfo getPackageMetaInfo(const std::string& path);

class XIB_EXPORT PackageBrowser {
 public:
  // The criteria of a browse. Copies share them; each setter returns the filter itself.
  class XIB_EXPORT Filter {
   public:
    Filter();
    Filter(const Filter& other);
    Filter& operator=(const Filter& other);
    ~Filter();

    Filter& UID(const std::string& uid);
    Filter& masterUID(const std::string& uid);
    Filter& enabled(bool value);
    Filter& latest();
    Filter& minVersion(const std::string& fullVersion);
    Filter& maxVersion(const std::string& fullVersion);
    // The series of a package with that ID (when it has one) or, without an ID, the series known
    // by that name: another vendor's package of the same name is of another series.
    Filter& series(const std::string& packageID, const std::string& name);
    Filter& seriesID(std::int32_t id);
    Filter& tagValue(const std::string& name, const std::string& value);

    const PackageDBOFilter& getDBOFilter() const;

    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  // Shares the filter's criteria; runs no query.
  PackageBrowser(const Controller::RegistryConfiguration& configuration, const Filter& filter);
  PackageBrowser(const PackageBrowser& other);
  PackageBrowser& operator=(const PackageBrowser& other);
  ~PackageBrowser();

  // Appends every matching package.
  void browse();
  bool hasNext() const;
  Package next() const;
  void reset() const;
  const std::vector<std::string>& getUIDs() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(::Xib::Registry::Package);
