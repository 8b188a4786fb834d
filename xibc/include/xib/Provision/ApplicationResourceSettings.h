// An application resource as the settings engine sees it, for callers outside provisioning
// that hand a resource to the settings processor.
#pragma once

#include "xib/Controller/SettingsServices.h"
#include "xib/Provision/ApplicationResource.h"
#include "xib/xib_export.h"

#include <memory>

namespace Xib {
namespace Provision {

// A view over the resource's record; it must not outlive `resource` (or the copies sharing its
// record). Throws "empty application resource handle" for a default-constructed handle.
XIB_EXPORT std::unique_ptr<Controller::SettingsApplicationResource> settingsView(
    const ApplicationResource& resource);

}  // namespace Provision
}  // namespace Xib
