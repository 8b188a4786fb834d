#include "rest/RegistryStorage.h"

#include "xib/Controller/Registry.h"
#include "xib/Hosting/Context.h"
#include "xib/Util/Exception.h"

namespace Xib {
namespace Controller {
namespace RESTfull {
namespace {

RegistryStorage::Finder& finder() {
  static RegistryStorage::Finder* f = new RegistryStorage::Finder();
  return *f;
}

}  // namespace

Registry::StorageDescriptor RegistryStorage::of(Hosting::Context& context) {
  if (finder()) return finder()(context);
  // The registry handle does not yet give its storage descriptor; the request fails cleanly.
  const Registry registry = context.registry();
  XIB_THROW("the hosting context's registry does not name its database");
}

void RegistryStorage::TEST_setFinder(Finder f) { finder() = std::move(f); }

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
