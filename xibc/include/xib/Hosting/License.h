// A licence the panel hands out for an application. Keeps a licence type (empty when made) and
// activation data (absent when made); copies copy both. Gives scripts no variables.
#pragma once

#include "xib/Hosting/Resource.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>

namespace Xib {
namespace Hosting {

class XIB_EXPORT License : public Resource {
 public:
  License();
  License(const License& other);
  License& operator=(const License& other);

  // Both LICENSE_RESOURCE_TYPE.
  std::string resourceType() const override;
  std::string resourceBaseType() const override;
  // Absent.
  boost::optional<Provision::ResourceDescriptor> resourceDescriptor() const override;
  ~License() override;

  // The licence content.
  virtual std::string licenseBits() const = 0;
  virtual std::string licenseType() const;
  virtual boost::optional<std::string> licenseActivationData() const;
  virtual void setLicenseType(const std::string& type);
  // Present from then on, also when `data` is empty.
  virtual void setLicenseActivationData(const std::string& data);

 private:
  std::string licenseType_;
  boost::optional<std::string> licenseActivationData_;
};

}  // namespace Hosting
}  // namespace Xib
