// Lookups and checks that several provisioning steps share.
#pragma once

#include "xib/Controller/Setting.h"
#include "xib/Controller/Validation/SettingValidationResult.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <string>
#include <vector>

namespace Xib {
namespace Provision {

// The resource type of the package's service (nested services included) with that id.
// Raises Xib::Util::Exception "no service with id '<id>'" when there is none.
XIB_EXPORT std::string findServiceResourceType(const Meta::PackageInfo& package,
                                               const std::string& serviceId);

// The first service (nested ones included) of that resource type. Raises
// Xib::Util::Exception "no service with resource type '<type>'" when there is none.
XIB_EXPORT Meta::ServiceInfo findServiceByResourceType(const Meta::PackageInfo& package,
                                                       const std::string& resourceType);

// A number followed by "m", "h" or "d" ("15m", "2h", "1d") as seconds; 0 for anything
// unreadable, below one unit or beyond the int range. Text after the unit is ignored.
XIB_EXPORT int pollIntervalSeconds(const std::string& text);

// Raises one Xib::Util::Exception naming every failed result: the prefix, then per failure
// "; details for setting with id '<id>': <message>". Does nothing when all succeeded.
XIB_EXPORT void checkSettingValidationResults(
    const std::vector<Controller::Validation::SettingValidationResult>& results,
    const std::string& prefix);

class ApplicationResource;

// One setting per setting definition of the resource's service, in id order, holding the
// definition's default values.
XIB_EXPORT Util::SharedMap<std::string, Controller::Setting> defaultServiceSettings(
    const ApplicationResource& resource);

}  // namespace Provision
}  // namespace Xib
