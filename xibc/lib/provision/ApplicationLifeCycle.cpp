#include "provision/ApplicationSettings.h"
#include "xib/Util/Exception.h"

namespace Xib {
namespace Provision {

void provisionWithEngine(ApplicationResource&) { XIB_THROW("provisioning engine not available"); }
void configureWithEngine(ApplicationResource&, const ResourceConfiguration&) {
  XIB_THROW("provisioning engine not available");
}
void enableWithEngine(ApplicationResource&) { XIB_THROW("provisioning engine not available"); }
void disableWithEngine(ApplicationResource&) { XIB_THROW("provisioning engine not available"); }
void unprovisionWithEngine(ApplicationResource&, bool) {
  XIB_THROW("provisioning engine not available");
}

}  // namespace Provision
}  // namespace Xib
