// The registry facade. Its operations arrive with the facade; the storage descriptor that names
// the registry database is nested here (StorageDescriptor.h).
#pragma once

#include "xib/xib_export.h"

namespace Xib {
namespace Controller {

class XIB_EXPORT Registry {
 public:
  class StorageDescriptor;
};

}  // namespace Controller
}  // namespace Xib
