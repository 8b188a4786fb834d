// The read-only database object of one service that a stored package declares, and the
// criteria record through which the package service browser asks it for services.
#pragma once

#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

// The criteria of a package service query. Copies share one criteria record; every criterion
// has a set flag, all unset at construction.
class XIB_EXPORT PackageServiceDBOFilter {
 public:
  PackageServiceDBOFilter();
  PackageServiceDBOFilter(const PackageServiceDBOFilter& other);
  PackageServiceDBOFilter& operator=(const PackageServiceDBOFilter& other);
  ~PackageServiceDBOFilter();

  // The services of the packages of that series.
  PackageServiceDBOFilter& series(std::int32_t id);
  PackageServiceDBOFilter& packageUID(const std::string& uid);
  PackageServiceDBOFilter& serviceID(const std::string& id);

  bool hasSeries() const;
  std::int32_t getSeries() const;
  bool hasPackageUID() const;
  std::string getPackageUID() const;
  bool hasServiceID() const;
  std::string getServiceID() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT PackageServiceDBO {
 public:
  using List = std::vector<std::shared_ptr<PackageServiceDBO>>;

  PackageServiceDBO() = default;
  PackageServiceDBO(const PackageServiceDBO&) = delete;
  PackageServiceDBO& operator=(const PackageServiceDBO&) = delete;

  virtual std::string getPackageUID() const = 0;
  virtual std::string getServiceID() const = 0;
  virtual std::string getResourceType() const = 0;
  virtual std::string getServiceClass() const = 0;
  // The service row with that id; false when there is none.
  virtual bool load(std::int32_t id) = 0;
  // Appends one loaded object per matching service; the list is not cleared.
  virtual void query(List& result, const PackageServiceDBOFilter& filter) = 0;
  virtual ~PackageServiceDBO();
};

}  // namespace Registry
}  // namespace Xib
