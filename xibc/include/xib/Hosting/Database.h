// A database the panel made for an application. Ports are texts.
#pragma once

#include "xib/Hosting/Resource.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>

namespace Xib {
namespace Hosting {

class XIB_EXPORT Database : public Resource {
 public:
  Database();
  Database(const Database& other);
  Database& operator=(const Database& other);

  // Both DATABASE_RESOURCE_TYPE.
  std::string resourceType() const override;
  std::string resourceBaseType() const override;
  // Absent.
  boost::optional<Provision::ResourceDescriptor> resourceDescriptor() const override;
  Util::SharedMap<std::string, std::string> environmentVariables(
      const std::string& prefix) const override;
  ~Database() override;

  virtual std::string serverType() const = 0;
  virtual std::string serverVersion() const = 0;
  virtual std::string serverHost() const = 0;
  virtual std::string serverPort() const = 0;
  virtual std::string login() const = 0;
  // A secret: never logged.
  virtual std::string password() const = 0;
  virtual std::string name() const = 0;
  virtual std::string prefix() const = 0;
};

}  // namespace Hosting
}  // namespace Xib
