// The vendor or the packager of a package: localized name and homepage, icon and URI.
#pragma once

#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT VendorInfo {
 public:
  class VendorInfoImp;

  // Takes ownership of `imp`, which must come from new.
  explicit VendorInfo(VendorInfoImp& imp);
  VendorInfo(const VendorInfo& other);
  VendorInfo& operator=(const VendorInfo& other);
  ~VendorInfo();

  // Throw the required-text error when the element has no matching child.
  const std::string& name(const std::string& language) const;
  const std::string& homepage(const std::string& language) const;
  const std::string& icon() const;
  const std::string& URI() const;

 private:
  std::shared_ptr<VendorInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib
