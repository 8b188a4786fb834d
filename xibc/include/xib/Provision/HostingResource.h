// A hosting resource seen as a provisioning resource: every operation goes to the panel's
// resource unchanged, and what it raises passes through. Copies share the hosting resource.
#pragma once

#include "xib/Hosting/Resource.h"
#include "xib/Provision/Resource.h"
#include "xib/xib_export.h"

#include <boost/shared_ptr.hpp>

namespace Xib {
namespace Provision {

class XIB_EXPORT HostingResource : public Resource {
 public:
  // `resource` must not be empty: brokers turn an empty hosting pointer into an empty
  // provisioning pointer, never into an adapter.
  explicit HostingResource(const boost::shared_ptr<Hosting::Resource>& resource);
  HostingResource(const HostingResource& other);
  HostingResource& operator=(const HostingResource& other);
  ~HostingResource() override;

  boost::shared_ptr<Hosting::Resource> hostingResource() const;

  std::string id() const override;
  std::string resourceType() const override;
  std::string resourceBaseType() const override;
  boost::optional<ResourceDescriptor> resourceDescriptor() const override;
  void provision(const ResourceConfiguration& configuration,
                 const boost::optional<std::string>& consumer) override;
  void configure(const ResourceConfiguration& configuration) override;
  void disable() override;
  void enable() override;
  void unprovision(const boost::optional<std::string>& consumer) override;
  std::string createBackup() override;
  void restoreBackup(const std::string& backupId) override;
  void removeBackup(const std::string& backupId) override;

 private:
  Hosting::Resource& target() const;

  boost::shared_ptr<Hosting::Resource> resource_;
};

}  // namespace Provision
}  // namespace Xib
