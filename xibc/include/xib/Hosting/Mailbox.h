// A mailbox the panel made for an application. Ports are texts.
#pragma once

#include "xib/Hosting/Resource.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>

namespace Xib {
namespace Hosting {

// Adds the addresses, login and mail server endpoints to the resource operations, keeping no data
// of its own: the panel's class must supply each pure virtual getter here as well as the
// provisioning operations left pure in the base.
class XIB_EXPORT Mailbox : public Resource {
 public:
  // The class is abstract, so this runs only as part of building a derived object.
  Mailbox();
  Mailbox(const Mailbox& other);
  Mailbox& operator=(const Mailbox& other);

  // Both MAILBOX_RESOURCE_TYPE.
  std::string resourceType() const override;
  std::string resourceBaseType() const override;
  // Absent.
  boost::optional<Provision::ResourceDescriptor> resourceDescriptor() const override;
  // Replaces the base version, which returns an empty map.
  Util::SharedMap<std::string, std::string> environmentVariables(
      const std::string& prefix) const override;
  ~Mailbox() override;

  virtual std::string email() const = 0;
  virtual Util::SharedList<std::string> aliases() const = 0;
  virtual std::string user() const = 0;
  // A secret: never logged.
  virtual std::string password() const = 0;
  // One host serves both the plain and the SSL port of a protocol; a caller needing a numeric port
  // must convert the text and handle one that does not parse.
  virtual std::string imapHost() const = 0;
  virtual std::string imapPort() const = 0;
  virtual std::string imapSSLPort() const = 0;
  virtual std::string popHost() const = 0;
  virtual std::string popPort() const = 0;
  virtual std::string popSSLPort() const = 0;
  virtual std::string smtpHost() const = 0;
  virtual std::string smtpPort() const = 0;
  virtual std::string smtpSSLPort() const = 0;
};

}  // namespace Hosting
}  // namespace Xib
