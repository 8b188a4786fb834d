// A DNS record the panel made for an application.
#pragma once

#include "xib/Hosting/Resource.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>

namespace Xib {
namespace Hosting {

class XIB_EXPORT DNSRecord : public Resource {
 public:
  DNSRecord();
  DNSRecord(const DNSRecord& other);
  DNSRecord& operator=(const DNSRecord& other);

  // Both DNS_RECORD_RESOURCE_TYPE.
  std::string resourceType() const override;
  std::string resourceBaseType() const override;
  // Absent.
  boost::optional<Provision::ResourceDescriptor> resourceDescriptor() const override;
  Util::SharedMap<std::string, std::string> environmentVariables(
      const std::string& prefix) const override;
  ~DNSRecord() override;

  virtual std::string substitutedData() const = 0;
};

}  // namespace Hosting
}  // namespace Xib
