/*
 * Runs the scripts a service declares and brings their results back. Script::code() builds the
 * request from the descriptor and the package, and executeCodeForResource adds the environment
 * variables drawn from settings and referenced resources before passing it to the hosting
 * environment. Script::run() then judges the outcome and, for a configuration script with
 * structured output, validates the returned settings and stores them on the resource. The derived
 * classes choose which type of script is run and what arguments it may get.
 */
#include "xib/Provision/CodeExecution.h"

#include "provision/ApplicationResourceImpl.h"
#include "provision/RegistryRetry.h"
#include "xib/Controller/SettingsProcessor.h"
#include "xib/Controller/SettingsStructuredOutput.h"
#include "xib/Provision/Engine.h"
#include "xib/Provision/EnvironmentOperations.h"
#include "xib/Provision/Utils.h"
#include "xib/Registry/SettingsViews.h"
#include "xib/Util/Exception.h"

#include <map>
#include <set>

namespace Xib {
namespace Provision {

namespace {

const char kMask[] = "********";

void packageSettingsToEnvironmentVariables(const ApplicationResource& resource,
                                           const Controller::Registry& registry,
                                           Hosting::Code& request) {
  // A resource's application never changes; the configuration it names is read fresh, with
  // its global settings, typed with the descriptor of the package the resource holds.
  const std::string applicationUID = resource.impl().applicationUID();
  Registry::PackageConfiguration configuration(registry.getConfiguration());
  // An application without a package configuration is an error here, so the script isn't started
  // with those settings left out.
  if (!configuration.loadOfApplication(applicationUID)) {
    XIB_THROW("no package configuration found for application with id " + applicationUID);
  }
  Util::SharedModifiableMap<std::string, Controller::Setting> global;
  configuration.getGlobalSettingsForPackage(resource.package(), global);
  for (const auto& setting : global) {
    settingToEnvironmentVariables(setting.first, setting.second, "SETTINGS_", request);
  }
}

}  // namespace

// Replaces the values of the variables that `request` lists as secure, so it knows only the
// secrets held in that request. The mask has one fixed length, whatever the length of the secret.
std::string maskSecrets(const std::string& text, const Hosting::Code& request) {
  // Longer values first, so a secret that contains another is masked whole.
  std::multimap<std::size_t, std::string, std::greater<std::size_t>> secrets;
  std::set<std::string> seen;
  for (const std::string& name : request.secure_environment) {
    const auto found = request.environment.find(name);
    // An empty value must not get through: an empty string is found at every position, so the
    // replacing loop below would never end.
    if (found == request.environment.end() || found->second.empty()) continue;
    if (seen.insert(found->second).second) secrets.emplace(found->second.size(), found->second);
  }
  std::string masked = text;
  // With secrets abc and abcdef, the text abcdef becomes the mask alone. Taking abc first would
  // leave def readable after it.
  for (const auto& secret : secrets) {
    std::string::size_type at = 0;
    while ((at = masked.find(secret.second, at)) != std::string::npos) {
      masked.replace(at, secret.second.size(), kMask);
      // Steps over the 8 characters just written (the array's 9 less its terminator). Otherwise a
      // secret such as a single asterisk would be found again inside its own mask without end.
      at += sizeof kMask - 1;
    }
  }
  return masked;
}

void Engine::applicationResourceSettingsToEnvironmentVariables(const ApplicationResource& resource,
                                                               Hosting::Code& request) {
  for (const auto& setting : resource.settings()) {
    settingToEnvironmentVariables(setting.first, setting.second, "SETTINGS_", request);
  }
  const Util::SharedMap<std::string, Controller::Setting> before =
      resource.impl().preChangeSettings();
  // Old values are passed only while earlier settings are known, and only for settings whose
  // metadata asks for tracking. A tracked setting going from 5 to 9 is passed as 9 under SETTINGS_
  // and as 5 under OLDSETTINGS_.
  if (!before.empty()) {
    for (const auto& meta : resource.serviceInfo().settingSetMetaRecursive()) {
      if (!meta.second.trackOldValue()) continue;
      const auto old = before.find(meta.first);
      if (old != before.end()) {
        settingToEnvironmentVariables(meta.first, old->second, "OLDSETTINGS_", request);
      }
    }
  }
  packageSettingsToEnvironmentVariables(resource, context_.registry(), request);
  const boost::optional<ApplicationResource> master =
      resource.rootResource().parentMasterResource();
  // When the resource's root has a master resource, the global settings of the master's
  // application are added as well, under the same prefix.
  if (master) packageSettingsToEnvironmentVariables(*master, context_.registry(), request);
}

// Works on a copy, so `given` stays as the caller made it. `result` is filled only after execution
// returns, so an exception leaves it untouched.
void executeCodeForResource(const ApplicationResource& resource, const Hosting::Code& given,
                            Hosting::CodeExecutionResult& result) {
  ReadBatch reads(resource.context().registry());
  Hosting::Code request = given;
  // Taken before anything is added, so that the caller's own variables can be put back over the
  // computed ones below.
  std::map<std::string, std::string> callers(request.environment.begin(),
                                             request.environment.end());
  setEnvironmentVariable(request, "SERVICE_ID", resource.serviceInfo().id());
  Engine(resource.context()).applicationResourceSettingsToEnvironmentVariables(resource, request);
  boost::optional<ApplicationResource> current = resource;
  // Goes from the resource up through its parents, and where there is no parent, across to the
  // master resource and on up from there. For an add-on's child that means child, add-on root,
  // master, then the master's parents.
  while (current) {
    referencedResourcesToEnvironmentVariables(*current, request);
    boost::optional<ApplicationResource> next = current->parentResource();
    if (!next) next = current->parentMasterResource();
    current = next;
  }
  // The caller has the last word: a SERVICE_ID given in the request replaces the one set above.
  for (const auto& variable : callers)
    setEnvironmentVariable(request, variable.first, variable.second);
  const boost::shared_ptr<Resource> environment = findEnvironmentResource(resource, true);
  // The registry reads end here, before the script starts, so the batch isn't held open while the
  // script runs.
  reads.end();
  const Hosting::CodeExecutionResult outcome =
      asHostingEnvironment(environment).executeCode(request);
  result.successful = outcome.successful;
  result.returnValue = outcome.returnValue;
  result.outputStream = outcome.outputStream;
  result.errorStream = outcome.errorStream;
}

// ---- scripts ------------------------------------------------------------------------------

Script::Script(const ApplicationResource& resource, const std::string& command,
               const std::vector<std::string>& arguments)
    : resource_(resource),
      command_(command),
      arguments_(arguments),
      scripts_(resource.serviceInfo().scripts({})) {}

Script::~Script() = default;

// The first declared script of this type is taken. The type comes from the virtual kind(), so this
// can't be used from Script's own constructor.
boost::optional<Meta::ScriptInfo> Script::scriptInfo() const {
  for (const Meta::ScriptInfo& script : scripts_) {
    if (script.type() == kind()) return script;
  }
  return boost::none;
}

bool Script::exists() const { return scriptInfo().is_initialized(); }

// None means that the service declares no such script, which callers treat as nothing to do.
boost::optional<Hosting::Code> Script::code() {
  const boost::optional<Meta::ScriptInfo> script = scriptInfo();
  if (!script) return boost::none;
  // Read at the first call and kept, so later calls on this object name the same package archive.
  if (!package_) package_ = resource_.package();
  Hosting::Code code;
  code.archiveURI = package_->getArchiveURI();
  code.fileName = script->name();
  code.methodName = command_;
  code.language = script->language();
  code.binaryExecutable = script->isBinary();
  code.privilegedExecution = script->isPrivileged();
  Util::SharedModifiableList<std::string> arguments;
  // The command also goes first in the argument list: install with arguments x and y gives
  // install, x, y. An empty command adds no entry.
  if (!command_.empty()) arguments.push_back(command_);
  for (const std::string& argument : arguments_) arguments.push_back(argument);
  code.arguments = arguments;
  return code;
}

// A service without the script counts as success. `tolerateFailure` covers an exception during
// execution and an unsuccessful result, but not an error while the request is built or while
// returned settings are applied.
void Script::run(bool tolerateFailure) {
  const boost::optional<Hosting::Code> request = code();
  if (!request) return;
  Hosting::CodeExecutionResult result;
  try {
    executeCodeForResource(resource_, *request, result);
  } catch (...) {
    if (tolerateFailure) return;
    throw;
  }
  if (!result.successful) {
    if (tolerateFailure) return;
    std::string message = "Non-zero exit status returned by script.";
    if (!result.returnValue.empty()) message += " Exit status: '" + result.returnValue + "'.";
    if (!result.outputStream.empty()) {
      message += " Output stream: '" + maskSecrets(result.outputStream, *request) + "'.";
    }
    if (!result.errorStream.empty()) {
      message += " Error stream: '" + maskSecrets(result.errorStream, *request) + "'.";
    }
    XIB_THROW(message);
  }
  // Reached only after a successful run, so the output of a failed script is never applied, even
  // when its failure is tolerated. The script description is present here, since code() returned a
  // request.
  if (!result.outputStream.empty() && kind() == Meta::ScriptInfo::TYPE_CONFIGURATION &&
      scriptInfo()->isStructuredOutput()) {
    applyStructuredOutput(result.outputStream, *request);
  }
}

// Goes from parsing through building and validating to storing. Storing comes last, so one invalid
// value keeps the whole output from being stored.
void Script::applyStructuredOutput(const std::string& output, const Hosting::Code& request) {
  Registry::RegistrySettingsContext context(resource_.context().registry());
  Controller::SettingsProcessor processor(resource_.packageInfo(), context);
  Util::SharedList<Controller::StructuredOutputSetting> returned;
  try {
    returned = Controller::SettingsStructuredOutput(output).settings();
  } catch (const std::exception& e) {
    XIB_THROW("Invalid structured output returned by script: " + maskSecrets(e.what(), request) +
              " Structured output: '" + maskSecrets(output, request) + "'.");
  }
  // Output that parses but names no settings leaves the resource as it is.
  if (returned.empty()) return;
  Controller::SettingFactory factory(resource_.serviceInfo().settingSetMetaRecursive());
  Util::SharedModifiableMap<std::string, Controller::Setting> settings;
  for (const Controller::StructuredOutputSetting& entry : returned) {
    // Settings are made from the service's own metadata, and one entry can carry several values.
    Controller::Setting setting = factory.getSetting(entry.id());
    for (const std::string& value : entry.values()) setting.appendValue(value);
    settings.insert(entry.id(), setting);
  }
  Controller::SettingsProcessor::Results results;
  processor.validateSettings(settings, results);
  try {
    checkSettingValidationResults(
        results,
        "invalid values for settings returned by configuration script for application "
        "resource with id " +
            resource_.id());
  } catch (const Util::Exception& e) {
    const std::string masked = maskSecrets(e.what(), request);
    if (masked == e.what()) throw;
    XIB_THROW(masked);
  }
  resource_.setSettings(settings, false);
}

ConfigurationScript::ConfigurationScript(const ApplicationResource& resource,
                                         const std::string& command,
                                         const std::vector<std::string>& arguments)
    : Script(resource, command, arguments) {}
// This is the type whose output run() may turn into settings.
Meta::ScriptInfo::Type ConfigurationScript::kind() const {
  return Meta::ScriptInfo::TYPE_CONFIGURATION;
}

// The command is the only argument a backup script gets.
BackupScript::BackupScript(const ApplicationResource& resource, const std::string& command)
    : Script(resource, command, {}) {}
Meta::ScriptInfo::Type BackupScript::kind() const { return Meta::ScriptInfo::TYPE_BACKUP; }

// With neither command nor arguments, the resource script is started with an empty argument list.
// ApplicationResource::counters() takes the request from code() and executes it itself, because it
// needs the output that run() doesn't return.
ResourceScript::ResourceScript(const ApplicationResource& resource)
    : Script(resource, std::string(), {}) {}
Meta::ScriptInfo::Type ResourceScript::kind() const { return Meta::ScriptInfo::TYPE_RESOURCE; }

// Gets its command as the only argument, as a backup script does.
LicensingScript::LicensingScript(const ApplicationResource& resource, const std::string& command)
    : Script(resource, command, {}) {}
Meta::ScriptInfo::Type LicensingScript::kind() const { return Meta::ScriptInfo::TYPE_LICENSE; }

}  // namespace Provision
}  // namespace Xib
