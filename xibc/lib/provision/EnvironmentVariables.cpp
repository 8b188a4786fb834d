/*
 * Fills a script request's environment from settings and from the resources an application
 * references. Values go in through setEnvironmentVariable, so a later value replaces an earlier
 * one of the same name. Names of secret values are also added to secure_environment, while the
 * values themselves stay in environment.
 */
#include "provision/VariableNames.h"
#include "xib/Controller/SettingMeta.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Provision/ApplicationResource.h"
#include "xib/Provision/EnvironmentOperations.h"
#include "xib/Provision/HostingResource.h"
#include "xib/Provision/ResourceReference.h"

#include <string>

namespace Xib {
namespace Provision {
namespace {

const char kPassword[] = "password";
const std::string kSecretSuffix = "PASSWORD";

bool isSecretSetting(const Controller::Setting& setting) {
  const Controller::SettingMeta meta = setting.getMeta();
  // Either mark is enough: the setting's type or its class.
  return meta.type() == kPassword || meta.setting_class() == kPassword;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first because the subtraction would wrap round for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void setEnvironmentVariable(Hosting::Code& request, const std::string& name,
                            const std::string& value) {
  // Erasing first makes the new value win however insert treats a name that is already there.
  request.environment.erase(name);
  request.environment.insert(name, value);
}

void settingToEnvironmentVariables(const std::string& name, const Controller::Setting& setting,
                                   const std::string& prefix, Hosting::Code& request) {
  const std::string full = prefix + name;
  const bool secret = isSecretSetting(setting);
  if (setting.isMultiValue()) {
    const unsigned n = setting.size();
    // Writes values 1 to n, then goes on erasing leftover numbered names until the first gap. With
    // n = 2 and X_1 to X_4 present, X_1 and X_2 are replaced, X_3 and X_4 erased, and the loop
    // ends at X_5. With n = 0 it only erases.
    for (unsigned i = 1;; ++i) {
      const std::string numbered = full + "_" + std::to_string(i);
      if (request.environment.find(numbered) != request.environment.end()) {
        request.environment.erase(numbered);
      } else if (i > n) {
        break;
      }
      if (i <= n) {
        setEnvironmentVariable(request, numbered, setting[i - 1]);
        if (secret) request.secure_environment.push_back(numbered);
      }
    }
    return;
  }
  // A single-value setting without a value leaves an existing variable of that name untouched.
  if (setting.size() == 0) return;
  setEnvironmentVariable(request, full, setting[0]);
  if (secret) request.secure_environment.push_back(full);
}

void resourceToEnvironmentVariables(const Hosting::Resource& resource,
                                    const std::string& requirementId, Hosting::Code& request) {
  for (const auto& variable : resource.environmentVariables(requirementId)) {
    setEnvironmentVariable(request, variable.first, variable.second);
    // Resources carry no setting metadata, so the name decides: DB_main_PASSWORD is secret,
    // DB_main_LOGIN is not.
    if (endsWith(variable.first, kSecretSuffix)) {
      request.secure_environment.push_back(variable.first);
    }
  }
}

void referencedResourcesToEnvironmentVariables(const ApplicationResource& resource,
                                               Hosting::Code& request) {
  for (const ResourceReference& reference : resource.referencedResources()) {
    const auto adapter = boost::dynamic_pointer_cast<HostingResource>(reference.resource());
    // The cast gives null both for a reference without a resource and for a resource of another
    // kind; either is skipped.
    if (!adapter) continue;
    const boost::shared_ptr<Hosting::Resource> hosting = adapter->hostingResource();
    if (!hosting) continue;
    const std::string id = reference.requirementId().value_or(std::string());
    if (hosting->resourceType() == Hosting::SERVICE_RESOURCE_TYPE) {
      // A service is itself an application resource, so its settings are loaded by id. For the
      // requirement "db", the setting "host" becomes SERVICE_db_SETTINGS_host.
      const ApplicationResource service =
          ApplicationResource::getApplicationResource(hosting->id(), resource.context());
      const std::string prefix = "SERVICE_" + variableNamePiece(id) + "_SETTINGS_";
      for (const auto& setting : service.settings()) {
        settingToEnvironmentVariables(setting.first, setting.second, prefix, request);
      }
      // Set even when the service has no settings, so a script can tell that it is there.
      setEnvironmentVariable(request, "SERVICE_" + variableNamePiece(id) + "_AVAILABLE", "true");
    } else {
      resourceToEnvironmentVariables(*hosting, id, request);
    }
  }
}

}  // namespace Provision
}  // namespace Xib
