/*
 * Holds independent helpers for provisioning: service lookup in a package, poll intervals,
 * reporting of failed setting checks and a service's default settings.
 */
#include "xib/Provision/Utils.h"

#include "xib/Controller/SettingsProcessor.h"
#include "xib/Provision/ApplicationResource.h"
#include "xib/Registry/SettingsViews.h"
#include "xib/Util/Exception.h"

#include <boost/lexical_cast.hpp>

#include <climits>

namespace Xib {
namespace Provision {

// Searches nested services too. The first match wins, and an unknown id throws instead of giving
// an empty type.
std::string findServiceResourceType(const Meta::PackageInfo& package,
                                    const std::string& serviceId) {
  for (const Meta::ServiceInfo& service : package.servicesRecursive()) {
    if (service.id() == serviceId) return service.resourceType();
  }
  XIB_THROW("no service with id '" + serviceId + "'");
}

Meta::ServiceInfo findServiceByResourceType(const Meta::PackageInfo& package,
                                            const std::string& resourceType) {
  for (const Meta::ServiceInfo& service : package.servicesRecursive()) {
    if (service.resourceType() == resourceType) return service;
  }
  XIB_THROW("no service with resource type '" + resourceType + "'");
}

// The first m, h or d sets the unit and the text before it must be a whole number: "5m" gives 5 *
// 60 = 300. Zero stands for no usable interval, as for "5", "m" or "0h".
int pollIntervalSeconds(const std::string& text) {
  const std::string::size_type at = text.find_first_of("mhd");
  if (at == std::string::npos) return 0;
  const long long unit = text[at] == 'm' ? 60 : text[at] == 'h' ? 3600 : 86400;
  int number = 0;
  if (!boost::conversion::try_lexical_convert(text.substr(0, at), number)) return 0;
  if (number < 1) return 0;
  // The product is a long long, so it cannot overflow before the check: "24855d" gives 2147472000
  // and fits, "24856d" gives 2147558400 and becomes 0.
  const long long seconds = number * unit;
  return seconds > INT_MAX ? 0 : static_cast<int>(seconds);
}

// Gathers every failure into one exception, so the caller sees them together; with no failures it
// returns quietly.
void checkSettingValidationResults(
    const std::vector<Controller::Validation::SettingValidationResult>& results,
    const std::string& prefix) {
  std::string details;
  for (const auto& result : results) {
    if (result.successful()) continue;
    details +=
        "; details for setting with id '" + result.getSettingID() + "': " + result.getMessage();
  }
  if (!details.empty()) XIB_THROW(prefix + details);
}

Util::SharedMap<std::string, Controller::Setting> defaultServiceSettings(
    const ApplicationResource& resource) {
  Registry::RegistrySettingsContext context(resource.context().registry());
  Controller::SettingsProcessor processor(resource.packageInfo(), context);
  const Controller::SettingFactory factory =
      processor.getSettingsFactoryForService(resource.serviceInfo().id());
  Util::SharedModifiableMap<std::string, Controller::Setting> settings;
  for (const auto& meta : factory.getAllMeta()) {
    Controller::Setting setting = factory.getSetting(meta.first);
    // A setting without default values is still put in the map, with nothing appended.
    for (const std::string& value : meta.second.defaultValues()) setting.appendValue(value);
    settings.insert(meta.first, setting);
  }
  return settings;
}

}  // namespace Provision
}  // namespace Xib
