// The outgoing mail server an application may send through. Ports are texts.
#pragma once

#include "xib/Hosting/Resource.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>

namespace Xib {
namespace Hosting {

class XIB_EXPORT OutgoingMail : public Resource {
 public:
  OutgoingMail();
  OutgoingMail(const OutgoingMail& other);
  OutgoingMail& operator=(const OutgoingMail& other);

  // Both OUTGOING_MAIL_RESOURCE_TYPE.
  std::string resourceType() const override;
  std::string resourceBaseType() const override;
  // Absent.
  boost::optional<Provision::ResourceDescriptor> resourceDescriptor() const override;
  Util::SharedMap<std::string, std::string> environmentVariables(
      const std::string& prefix) const override;
  ~OutgoingMail() override;

  virtual std::string smtpHost() const = 0;
  virtual std::string smtpPort() const = 0;
  virtual std::string smtpSSLPort() const = 0;
  virtual std::string smtpUser() const = 0;
  // A secret: never logged.
  virtual std::string smtpPassword() const = 0;
};

}  // namespace Hosting
}  // namespace Xib
