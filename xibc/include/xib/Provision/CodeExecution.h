// One run of one package script for an application resource: the request built from the
// service's script of the kind, its environment (service id, settings and old settings, package
// settings, the referenced resources' variables, the caller's variables), the run in the
// application's hosting environment, and the structured output applied to the settings.
//
// Secret values (those of the request's `secure_environment`) never reach an exception text:
// the script's output quoted in a failure is masked.
#pragma once

#include "xib/Hosting/Code.h"
#include "xib/Meta/ScriptInfo.h"
#include "xib/Provision/ApplicationResource.h"
#include "xib/Registry/Package.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>
#include <vector>

namespace Xib {
namespace Provision {

class XIB_EXPORT Script {
 public:
  Script(const ApplicationResource& resource, const std::string& command,
         const std::vector<std::string>& arguments);
  virtual ~Script();
  virtual Meta::ScriptInfo::Type kind() const = 0;

  boost::optional<Meta::ScriptInfo> scriptInfo() const;
  bool exists() const;
  boost::optional<Hosting::Code> code();
  // A service without a script of this kind runs nothing.
  void run(bool tolerateFailure);

 private:
  void applyStructuredOutput(const std::string& output, const Hosting::Code& request);

  ApplicationResource resource_;
  boost::optional<Registry::Package> package_;
  std::string command_;
  std::vector<std::string> arguments_;
  Util::SharedList<Meta::ScriptInfo> scripts_;
};

class XIB_EXPORT ConfigurationScript : public Script {
 public:
  ConfigurationScript(const ApplicationResource& resource, const std::string& command,
                      const std::vector<std::string>& arguments = {});
  Meta::ScriptInfo::Type kind() const override;
};

class XIB_EXPORT BackupScript : public Script {
 public:
  BackupScript(const ApplicationResource& resource, const std::string& command);
  Meta::ScriptInfo::Type kind() const override;
};

class XIB_EXPORT ResourceScript : public Script {
 public:
  explicit ResourceScript(const ApplicationResource& resource);
  Meta::ScriptInfo::Type kind() const override;
};

class XIB_EXPORT LicensingScript : public Script {
 public:
  LicensingScript(const ApplicationResource& resource, const std::string& command);
  Meta::ScriptInfo::Type kind() const override;
};

// Fills the request's environment and runs it in the resource's hosting environment.
XIB_EXPORT void executeCodeForResource(const ApplicationResource& resource,
                                       const Hosting::Code& request,
                                       Hosting::CodeExecutionResult& result);

// `text` with every value of the request's secret variables replaced by "********".
XIB_EXPORT std::string maskSecrets(const std::string& text, const Hosting::Code& request);

}  // namespace Provision
}  // namespace Xib
