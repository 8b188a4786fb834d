// Pieces of the whole-application operations that are worth checking on their own.
#pragma once

#include "xib/Provision/ResourceConfiguration.h"
#include "xib/Registry/PackageConfiguration.h"

#include <string>

namespace Xib {
namespace Provision {

// A configuration whose properties are the package configuration's global settings for the
// package of `fullVersion`: one (name, value) pair per value, settings in name order.
ResourceConfiguration globalSettingsConfiguration(
    const Registry::PackageConfiguration& configuration, const std::string& fullVersion);

}  // namespace Provision
}  // namespace Xib
