// The execution environment a package is deployed into and whose scripts it runs. Its type is
// ENVIRONMENT_RESOURCE_TYPE unless the panel's class says otherwise; it gives scripts the
// base URL, mapped directories and scripting-engine versions.
#pragma once

#include "xib/Hosting/Code.h"
#include "xib/Hosting/Resource.h"
#include "xib/Hosting/ScriptingEngine.h"
#include "xib/Hosting/URLMapping.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>

namespace Xib {
namespace Hosting {

class XIB_EXPORT Environment : public Resource {
 public:
  Environment();
  Environment(const Environment& other);
  Environment& operator=(const Environment& other);

  std::string resourceType() const override;
  std::string resourceBaseType() const override;
  boost::optional<Provision::ResourceDescriptor> resourceDescriptor() const override;
  Util::SharedMap<std::string, std::string> environmentVariables(
      const std::string& prefix) const override;
  ~Environment() override;

  // `format`: "ZIP" for a package archive.
  virtual void deployImage(const std::string& archiveURI, const std::string& format) = 0;
  // A result whose `successful` is false is a failed run.
  virtual CodeExecutionResult executeCode(const Code& code) = 0;
  virtual void putFile(const std::string& path, const std::string& content) = 0;
  virtual std::string getFile(const std::string& path) = 0;
  virtual void deleteFiles(Util::SharedList<std::string> paths) = 0;
  // The path a script can open for a path that the file operations accept.
  virtual std::string fileAbsolutePath(const std::string& path) = 0;
  virtual std::string temporaryFilePath() = 0;
  // May be absent.
  virtual boost::optional<URLMapping> urlMapping() const = 0;
  // May be empty.
  virtual Util::SharedList<ScriptingEngine> scriptingEngines() const = 0;
};

}  // namespace Hosting
}  // namespace Xib
