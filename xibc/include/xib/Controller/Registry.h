// The registry facade: a handle, copies share one body. Its operations arrive with the facade;
// the storage descriptor that names the registry database is nested here (StorageDescriptor.h).
#pragma once

#include "xib/xib_export.h"

#include <memory>

namespace Xib {
namespace Controller {

class XIB_EXPORT Registry {
 public:
  class StorageDescriptor;
  class Impl;

  // An empty handle: it may be copied, assigned to and destroyed, and nothing else.
  Registry();
  Registry(const Registry& other);
  Registry& operator=(const Registry& other);
  ~Registry();

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Controller
}  // namespace Xib
