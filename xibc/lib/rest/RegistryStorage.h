// How the endpoint finds the registry database of a hosting context: the storage descriptor of
// the registry handle that the context hands out.
#pragma once

#include "xib/Controller/StorageDescriptor.h"
#include "xib/xib_export.h"

#include <functional>

namespace Xib {
namespace Hosting {
class Context;
}  // namespace Hosting

namespace Controller {
namespace RESTfull {

class XIB_EXPORT RegistryStorage {
 public:
  using Finder = std::function<Registry::StorageDescriptor(Hosting::Context&)>;

  // Raises Xib::Util::Exception while the registry handle cannot name its storage.
  static Registry::StorageDescriptor of(Hosting::Context& context);

  // Tests only: replaces the way the storage is found (an empty function restores it). Not
  // for use while requests run.
  static void TEST_setFinder(Finder finder);
};

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
