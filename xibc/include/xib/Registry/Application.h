// Application instances in the registry: the record handle, the accessor with the controller's
// privileged operations, and the browser with its filter.
//
// Handles, browsers and filters are values over shared bodies: copies share the body, so a
// change made through one copy is seen through all of them. The record's values live in its
// database object; they reach the database when save runs. Not synchronised: copies that
// share a body are used by one thread at a time.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/ApplicationDBO.h"
#include "xib/Registry/ApplicationDBOFilter.h"
#include "xib/Registry/RegistryObject.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class Package;
class PackageConfiguration;

class XIB_EXPORT Application : public RegistryObject {
 public:
  // A new application (enabled, no UID until the first save).
  explicit Application(const Controller::RegistryConfiguration& configuration);
  // A new application of `package`.
  Application(const Controller::RegistryConfiguration& configuration, const Package& package);
  // A new add-on application of `package` installed into `master`.
  Application(const Controller::RegistryConfiguration& configuration, const Package& package,
              const Application& master);
  // Wraps `dbo`.
  Application(const Controller::RegistryConfiguration& configuration,
              const std::shared_ptr<ApplicationDBO>& dbo);
  Application(const Application& other);
  Application& operator=(const Application& other);
  ~Application() override;

  const std::string& getUID() const override;
  const std::string& getType() const override;
  Tags getTags() const override;
  void addTags(const Tags& tags) override;
  void setTags(const Tags& tags) override;
  void clearTags() override;
  bool isEnabled() const override;

  const std::string& getPackageUID() const;
  void setPackageUID(const std::string& uid);
  // Empty when the application is no add-on of another one.
  const std::string& getMasterUID() const;
  // The UID of the application's package configuration.
  const std::string& getDefaultConfiguration() const;
  void setDefaultConfiguration(const std::string& uid);
  // The sum of the positive integer values of `propertyName` over this application's
  // resources of `serviceID` (`excludedResourceUID` left out), at most the largest int64.
  std::int64_t getResourcePropertyAggregatedValue(const std::string& serviceID,
                                                  const std::string& propertyName,
                                                  const std::string& excludedResourceUID);

  // Replaces the properties by the configuration's global settings (password values
  // protected); stored by the next save. A failure leaves the properties as they were.
  void applyConfiguration(const PackageConfiguration& configuration);

  // The life-cycle operation mark (see OperationMark): the one a new application is first
  // saved with, the one stored now, and its conditional replacement (true when the stored mark
  // was `expected` and is now `next`).
  void setInitialOperation(const OperationMark& mark);
  std::optional<OperationMark> readOperation() const;
  bool replaceOperation(const std::optional<OperationMark>& expected,
                        const std::optional<OperationMark>& next);

  // False when no application has `uid`.
  bool load(const std::string& uid);
  // In a registry transaction (joining the thread's own); returns the UID.
  std::string save();
  void remove();

  class Impl;

 private:
  friend class ApplicationAccessor;
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ApplicationAccessor {
 public:
  // Deletes every application.
  static void removeAll(const Controller::RegistryConfiguration& configuration);
  // Only GUID text; takes effect at the application's first save.
  static void setUID(Application& application, const std::string& uid);
};

class XIB_EXPORT ApplicationBrowser {
 public:
  class XIB_EXPORT Filter {
   public:
    // No criterion set: every application.
    Filter();
    Filter(const Filter& other);
    Filter& operator=(const Filter& other);
    ~Filter();

    Filter& UID(const std::string& uid);
    Filter& masterUID(const std::string& uid);
    Filter& packageUID(const std::string& uid);
    Filter& packageConfigurationUID(const std::string& uid);
    Filter& enabled(bool enabled);
    // Every given tag must be present with its value; a name given again replaces the value.
    Filter& tagValue(const std::string& name, const std::string& value);
    // The package's version and release joined by "-"; lower versions are left out.
    Filter& minVersion(const std::string& version);

    const ApplicationDBOFilter& getDBOFilter() const;

    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  // Shares `filter`'s criteria: setters called on it before browse change the results.
  ApplicationBrowser(const Controller::RegistryConfiguration& configuration, const Filter& filter);
  ApplicationBrowser(const ApplicationBrowser& other);
  ApplicationBrowser& operator=(const ApplicationBrowser& other);
  ~ApplicationBrowser();

  // Runs the query and appends its results.
  void browse();
  bool hasNext() const;
  // Raises "Browser is already placed on the last object." past the end.
  Application next() const;
  void reset() const;
  const std::vector<std::string>& getUIDs() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
