// The resource the engine acts on for a licence reference: every operation reaches the
// reference's licence resource, and provisioning, configuring and restoring also install the
// licence into the application with the package's licensing script ("install"), unprovisioning
// removes it ("remove"); activation data is fetched with "query" when the requirement asks.
//
// The licence travels to the script in a temporary file of the application's environment; that
// file is deleted whatever the script run does, a throwing one included.
#pragma once

#include "xib/Provision/ApplicationResource.h"
#include "xib/Provision/Resource.h"
#include "xib/Provision/ResourceReference.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Hosting {
class License;
}
namespace Meta {
namespace License {
class RequirementInfo;
}
}  // namespace Meta

namespace Provision {

class XIB_EXPORT LicenseResourceDecorator : public Resource {
 public:
  LicenseResourceDecorator(const ApplicationResource& resource, const ResourceReference& reference);
  ~LicenseResourceDecorator() override;

  std::string id() const override;
  std::string resourceType() const override;
  std::string resourceBaseType() const override;
  boost::optional<ResourceDescriptor> resourceDescriptor() const override;
  void provision(const ResourceConfiguration& configuration,
                 const boost::optional<std::string>& consumer) override;
  // Provisions again, for the application resource as consumer.
  void configure(const ResourceConfiguration& configuration) override;
  void disable() override;
  void enable() override;
  void unprovision(const boost::optional<std::string>& consumer) override;
  std::string createBackup() override;
  void restoreBackup(const std::string& backupId) override;
  void removeBackup(const std::string& backupId) override;

  // Sets the requirement's licence type on the licence and, once the application resource is
  // registered, queries missing activation data.
  void prepareToProvision();
  void prepareToConfigure();

 private:
  Meta::License::RequirementInfo requirement() const;
  Resource& target() const;
  Hosting::License& license() const;
  void installLicense();
  void queryActivationData();

  ApplicationResource resource_;
  ResourceReference reference_;
};

}  // namespace Provision
}  // namespace Xib
