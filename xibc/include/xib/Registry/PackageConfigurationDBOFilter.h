// The criteria with which a package configuration database object finds configurations: the
// UID and the series ID, each with a set flag (unset criteria add no condition).
//
// A handle: copies share one criteria record, so a setter called through one copy is seen
// through every copy. Not synchronised.
#pragma once

#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Xib {
namespace Registry {

class XIB_EXPORT PackageConfigurationDBOFilter {
 public:
  PackageConfigurationDBOFilter();
  PackageConfigurationDBOFilter(const PackageConfigurationDBOFilter& other);
  PackageConfigurationDBOFilter& operator=(const PackageConfigurationDBOFilter& other);
  ~PackageConfigurationDBOFilter();

  // Each setter stores the value, sets the criterion's flag and returns this filter.
  PackageConfigurationDBOFilter& UID(const std::string& uid);
  PackageConfigurationDBOFilter& series(std::int32_t seriesID);

  bool hasUID() const;
  std::string getUID() const;
  bool hasSeries() const;
  std::int32_t getSeries() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
