/*
 * Stream output for applications and application resources: both operators hand the object and its
 * printed type name to one shared helper and return the stream for chaining.
 */
#include "xib/Provision/ObjectPrinters.h"

#include "xib/Provision/Application.h"
#include "xib/Provision/ApplicationResource.h"
#include "xib/Util/ObjectPrinters.h"

namespace Xib {
namespace Provision {

std::ostream& operator<<(std::ostream& out, const Application& application) {
  return Util::printProvisionResource(out, "Provision::Application", application);
}

std::ostream& operator<<(std::ostream& out, const ApplicationResource& resource) {
  return Util::printProvisionResource(out, "Provision::ApplicationResource", resource);
}

}  // namespace Provision
}  // namespace Xib
