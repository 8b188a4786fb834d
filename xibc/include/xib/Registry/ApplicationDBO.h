// The database object of one application: its registry-object part (UID, type
// "xib.application", enabled flag, tags, properties) and its row in "xib_application" (package,
// default package configuration, master application).
#pragma once

#include "xib/Registry/ApplicationDBOFilter.h"
#include "xib/Registry/RegistryObjectDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

// The life-cycle operation that runs on an application, kept on the application's row so that
// one operation at a time runs on it across processes: what runs ("provision", "update", ...)
// and the process that runs it (host name, process id, the process's start time in clock ticks
// after boot, which tells it from a later process with the same id).
struct XIB_EXPORT OperationMark {
  std::string operation;
  std::string host;
  std::int32_t pid = 0;
  std::string processStart;

  // "update by process 4711 on host web1"
  std::string describe() const;
  bool operator==(const OperationMark& other) const;
  bool operator!=(const OperationMark& other) const { return !(*this == other); }
};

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
  // The mark that the first save of a new application writes with its row (so the application
  // is never stored without it); an update leaves the stored mark alone.
  virtual void setInitialOperation(const OperationMark& mark) = 0;
  // The stored application's mark as the database holds it now; none when no operation runs.
  virtual std::optional<OperationMark> readOperation() = 0;
  // One conditional update of the stored application's row: when its mark is `expected` (none:
  // no mark), it becomes `next` (none: cleared) and the result is true; otherwise nothing
  // changes and the result is false. Joins the thread's registry transaction.
  virtual bool replaceOperation(const std::optional<OperationMark>& expected,
                                const std::optional<OperationMark>& next) = 0;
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
