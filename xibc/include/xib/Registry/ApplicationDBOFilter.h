// The criteria of a query for applications, as the application browser's filter hands them to
// the application database object. A handle: copies share one set of criteria.
#pragma once

#include "xib/xib_export.h"

#include <map>
#include <memory>
#include <string>

namespace Xib {
namespace Registry {

class XIB_EXPORT ApplicationDBOFilter {
 public:
  using TagValues = std::map<std::string, std::string>;

  // No criterion set.
  ApplicationDBOFilter();
  ApplicationDBOFilter(const ApplicationDBOFilter& other);
  ApplicationDBOFilter& operator=(const ApplicationDBOFilter& other);
  ~ApplicationDBOFilter();

  // Each setter stores the value, marks the criterion set and returns the filter.
  ApplicationDBOFilter& UID(const std::string& uid);
  ApplicationDBOFilter& masterUID(const std::string& uid);
  ApplicationDBOFilter& packageUID(const std::string& uid);
  ApplicationDBOFilter& packageConfigurationUID(const std::string& uid);
  ApplicationDBOFilter& enabled(bool enabled);
  // A tag name given again replaces its value.
  ApplicationDBOFilter& tagValue(const std::string& name, const std::string& value);
  // The package's version and release joined by "-"; lower versions are left out.
  ApplicationDBOFilter& minVersion(const std::string& version);

  bool hasUID() const;
  std::string getUID() const;
  bool hasMasterUID() const;
  std::string getMasterUID() const;
  bool hasPackageUID() const;
  std::string getPackageUID() const;
  bool hasPackageConfigurationUID() const;
  std::string getPackageConfigurationUID() const;
  bool hasEnabled() const;
  bool getEnabled() const;
  bool hasMinVersion() const;
  std::string getMinVersion() const;
  // Set when the map is not empty.
  bool hasTagValues() const;
  TagValues getTagValues() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
