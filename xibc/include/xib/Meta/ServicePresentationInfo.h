// The presentation of one service: localized name and summary, and its icon.
#pragma once

#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT ServicePresentationInfo {
 public:
  class ServicePresentationInfoImp;

  // Takes ownership of `imp`, which must come from new.
  explicit ServicePresentationInfo(ServicePresentationInfoImp& imp);
  ServicePresentationInfo(const ServicePresentationInfo& other);
  ServicePresentationInfo& operator=(const ServicePresentationInfo& other);
  ~ServicePresentationInfo();

  const std::string& name(const std::string& language) const;
  const std::string& summary(const std::string& language) const;
  // The "path" of the service's "icon"; always "" for the service of a 1.0 package.
  const std::string& icon() const;

 private:
  std::shared_ptr<ServicePresentationInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib
