/*
 * Puts licence handling around a resource that an application's license requirement refers to.
 * Provisioning first aligns the licence type and, where needed, queries activation data, then
 * provisions the wrapped resource and last runs the application's licensing script to install the
 * licence. Removal runs the script first and releases the resource afterwards. The wrapped
 * resource is looked up through the reference at each call, so the reference must have its
 * resource set before these operations are used. Licence data passes between script and
 * environment in temporary files.
 */
#include "xib/Provision/LicenseResourceDecorator.h"

#include "xib/Hosting/Code.h"
#include "xib/Hosting/Environment.h"
#include "xib/Hosting/License.h"
#include "xib/Meta/LicenseRequirementInfo.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Provision/CodeExecution.h"
#include "xib/Provision/Engine.h"
#include "xib/Provision/HostingResource.h"
#include "xib/Util/Exception.h"

#include <functional>

namespace Xib {
namespace Provision {

namespace {

// Runs `use` with the absolute path of a temporary file of the environment holding `content`,
// and deletes the file afterwards in every case: the licence must not outlive the run.
void withTemporaryFile(
    Hosting::Environment& environment, const std::string& content,
    const std::function<void(const std::string& path, const std::string& absolutePath)>& use) {
  // Two forms of the path are in play: the environment's own file calls take `path`, while the
  // script needs the absolute one, so `use` receives both.
  const std::string path = environment.temporaryFilePath();
  Util::SharedModifiableList<std::string> paths;
  paths.push_back(path);
  try {
    environment.putFile(path, content);
    use(path, environment.fileAbsolutePath(path));
  } catch (...) {
    try {
      environment.deleteFiles(paths);
    } catch (...) {
      // The first failure is the one to report.
    }
    // The inner handler has ended by now, so this rethrows the failure of putFile or `use`, not
    // that of the deletion.
    throw;
  }
  // Kept outside the try block: after a successful run, a failed deletion is reported to the
  // caller and is not attempted a second time.
  environment.deleteFiles(paths);
}

}  // namespace

LicenseResourceDecorator::LicenseResourceDecorator(const ApplicationResource& resource,
                                                   const ResourceReference& reference)
    : resource_(resource), reference_(reference) {}

LicenseResourceDecorator::~LicenseResourceDecorator() = default;

Meta::License::RequirementInfo LicenseResourceDecorator::requirement() const {
  const Util::SharedList<Meta::RequirementInfo> requirements = reference_.requirementInfo();
  // Only the first requirement of the reference is looked at, and it must be in the license
  // namespace. The emptiness test has to come first, since begin() of an empty list must not be
  // dereferenced.
  if (requirements.empty() || requirements.begin()->aspect().ns() != Meta::License::licenseNS)
    XIB_THROW("no requirements for license resource");
  return Meta::License::RequirementInfo(*requirements.begin());
}

Resource& LicenseResourceDecorator::target() const {
  const boost::shared_ptr<Resource> resource = reference_.resource();
  if (!resource) XIB_THROW("resource is not set in resource reference");
  return *resource;
}

// Stricter than target(): the resource must be a HostingResource adapter whose inner object is a
// Hosting::License. The returned reference is valid only while that hosting resource lives, so
// don't keep it past a change of the reference's resource.
Hosting::License& LicenseResourceDecorator::license() const {
  const boost::shared_ptr<Resource> resource = reference_.resource();
  if (!resource) XIB_THROW("resource is not set in resource reference");
  const auto adapter = boost::dynamic_pointer_cast<HostingResource>(resource);
  if (!adapter) XIB_THROW("resource is not a hosting resource");
  // The reference keeps the hosting resource alive.
  auto* license = dynamic_cast<Hosting::License*>(adapter->hostingResource().get());
  if (!license) XIB_THROW("resource is not a license resource");
  return *license;
}

namespace {

// The request is kept beside the result because failure() needs it to mask secrets in the script's
// error output before that text goes into an exception.
struct ScriptRun {
  Hosting::Code request;
  Hosting::CodeExecutionResult result;

  std::string failure(const std::string& what) const {
    return what + maskSecrets(result.errorStream, request);
  }
};

}  // namespace

// The licensing script with `command` as its first and second argument; `value` (when not
// empty) in LICENSE_<id>_DATA for "query", else in LICENSE_<id>_FILE.
static ScriptRun runLicensingScript(const ApplicationResource& resource,
                                    const Meta::License::RequirementInfo& requirement,
                                    const std::string& command, const std::string& value) {
  LicensingScript script(resource, command);
  const boost::optional<Hosting::Code> built = script.code();
  if (!built) XIB_THROW("no licensing script found");
  ScriptRun run;
  run.request = *built;

  Util::SharedModifiableMap<std::string, std::string> environment;
  // The script's own variables are copied first and the licence variables set after them. Erasing
  // each name before inserting it makes the value set here win, without relying on how insert
  // treats an existing key.
  for (const auto& variable : built->environment) environment.insert(variable);
  environment.erase("LICENSE_LIST");
  environment.insert("LICENSE_LIST", requirement.id());
  if (!value.empty()) {
    // For a requirement with id "main", "query" sets LICENSE_main_DATA and "install" sets
    // LICENSE_main_FILE. "remove" passes an empty value and gets neither.
    const std::string name =
        "LICENSE_" + requirement.id() + (command == "query" ? "_DATA" : "_FILE");
    environment.erase(name);
    environment.insert(name, value);
  }
  run.request.environment = environment;

  Util::SharedModifiableList<std::string> arguments;
  for (const std::string& argument : built->arguments) arguments.push_back(argument);
  // Appended after the arguments the script came with: if those are just "install", the run gets
  // "install" twice.
  arguments.push_back(command);
  run.request.arguments = arguments;

  executeCodeForResource(resource, run.request, run.result);
  return run;
}

void LicenseResourceDecorator::prepareToProvision() {
  const Meta::License::RequirementInfo needed = requirement();
  Hosting::License& licence = license();
  if (licence.licenseType() != needed.type()) licence.setLicenseType(needed.type());
  const boost::optional<std::string> data = licence.licenseActivationData();
  // The query needs three things: the requirement asks for it, no non-empty activation data is
  // stored, and the application resource is already provisioned. On a first provisioning the last
  // one fails and the query is skipped; once data is stored, later calls skip it too.
  if (needed.needQuery() && (!data || data->empty()) && resource_.isProvisioned())
    queryActivationData();
}

void LicenseResourceDecorator::prepareToConfigure() { prepareToProvision(); }

void LicenseResourceDecorator::queryActivationData() {
  const Meta::License::RequirementInfo needed = requirement();
  Hosting::License& licence = license();
  // The shared pointer must stay in scope as long as `environment` is used, because that is a
  // plain reference into the resource.
  const boost::shared_ptr<Resource> environmentResource = findEnvironmentResource(resource_, true);
  Hosting::Environment& environment = asHostingEnvironment(environmentResource);
  // The file starts empty and the script is given its path to write to. It must be read inside the
  // callback, as it is deleted when the callback returns; a throw from here deletes it as well.
  withTemporaryFile(environment, "", [&](const std::string& path, const std::string& absolute) {
    const ScriptRun run = runLicensingScript(resource_, needed, "query", absolute);
    if (!run.result.successful)
      XIB_THROW(run.failure("license activation data script execution failed: "));
    licence.setLicenseActivationData(environment.getFile(path));
  });
}

void LicenseResourceDecorator::installLicense() {
  const Meta::License::RequirementInfo needed = requirement();
  Hosting::License& licence = license();
  const boost::shared_ptr<Resource> environmentResource = findEnvironmentResource(resource_, true);
  Hosting::Environment& environment = asHostingEnvironment(environmentResource);
  // Declared outside the callback so that the result outlives the temporary file. A failed script
  // is therefore reported after the file holding the licence has been deleted.
  ScriptRun run;
  withTemporaryFile(environment, licence.licenseBits(),
                    [&](const std::string&, const std::string& absolute) {
                      run = runLicensingScript(resource_, needed, "install", absolute);
                    });
  if (!run.result.successful)
    XIB_THROW(run.failure("license installation script execution failed: "));
}

std::string LicenseResourceDecorator::id() const { return target().id(); }
std::string LicenseResourceDecorator::resourceType() const { return target().resourceType(); }
std::string LicenseResourceDecorator::resourceBaseType() const {
  return target().resourceBaseType();
}
boost::optional<ResourceDescriptor> LicenseResourceDecorator::resourceDescriptor() const {
  return target().resourceDescriptor();
}

void LicenseResourceDecorator::provision(const ResourceConfiguration& configuration,
                                         const boost::optional<std::string>& consumer) {
  // The order matters: the licence type and activation data are settled before the resource is
  // provisioned, and installLicense reads the licence bits only after that.
  prepareToProvision();
  target().provision(configuration, consumer);
  installLicense();
}

void LicenseResourceDecorator::configure(const ResourceConfiguration& configuration) {
  // Configuring is a full provisioning with the application resource as consumer, so the licence
  // is installed again too.
  provision(configuration, resource_.id());
}

void LicenseResourceDecorator::disable() { target().disable(); }
void LicenseResourceDecorator::enable() { target().enable(); }

void LicenseResourceDecorator::unprovision(const boost::optional<std::string>& consumer) {
  const Meta::License::RequirementInfo needed = requirement();
  // The script runs while the resource is still held. If it fails, the throw comes before the
  // licence type or the wrapped resource is touched, so the removal can be tried again.
  const ScriptRun run = runLicensingScript(resource_, needed, "remove", "");
  if (!run.result.successful) XIB_THROW(run.failure("license removal script execution failed: "));
  license().setLicenseType(needed.type());
  target().unprovision(consumer);
}

std::string LicenseResourceDecorator::createBackup() { return target().createBackup(); }

void LicenseResourceDecorator::restoreBackup(const std::string& backupId) {
  // Goes through the same steps as provision(), so a restore also ends with the install script
  // being run.
  prepareToProvision();
  target().restoreBackup(backupId);
  installLicense();
}

void LicenseResourceDecorator::removeBackup(const std::string& backupId) {
  target().removeBackup(backupId);
}

}  // namespace Provision
}  // namespace Xib
