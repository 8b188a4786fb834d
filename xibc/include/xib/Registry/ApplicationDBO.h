// The database object of one application: its registry-object part (UID, type
// "xib.application", enabled flag, tags, properties) and its row in "xib_application" (package,
// default package configuration, master application).
#pragma once

#include "xib/Registry/ApplicationDBOFilter.h"
#include "xib/Registry/RegistryObjectDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class XIB_EXPORT ApplicationDBO : public RegistryObjectDBO {
 public:
  using List = std::vector<std::shared_ptr<ApplicationDBO>>;

  ~ApplicationDBO() override;

  // Only GUID text; reaches the database at the first save.
  virtual void setUID(const std::string& uid) = 0;
  // Empty when the application is not an add-on of another one.
  virtual const std::string& getMasterUID() const = 0;
  // Written by the first save only.
  virtual void setMasterUID(const std::string& uid) = 0;
  virtual const std::string& getPackageUID() const = 0;
  virtual void setPackageUID(const std::string& uid) = 0;
  virtual const std::string& getPackageConfigurationUID() const = 0;
  virtual void setPackageConfigurationUID(const std::string& uid) = 0;
  // The sum of the positive integer values of property `propertyName` over this application's
  // resources of service `serviceID` (the resource `excludedResourceUID` left out),
  // saturating at the largest int64. Only for a stored application.
  virtual std::int64_t getResourcePropertyAggregatedValue(
      const std::string& serviceID, const std::string& propertyName,
      const std::string& excludedResourceUID) = 0;
  // Inserts a new application or updates a stored one; returns the application row's id.
  // Refuses a package or package configuration UID that names no stored row.
  virtual std::int32_t save() = 0;
  // False when no application has `uid`.
  virtual bool load(const std::string& uid) = 0;
  // Appends one loaded object per matching application; the list is not cleared.
  virtual void query(List& result, const ApplicationDBOFilter& filter) = 0;
  virtual void remove() = 0;
  // Deletes every application.
  virtual void removeAll() = 0;
};

}  // namespace Registry
}  // namespace Xib
