// Resources of precedingResourceType are provisioned before those of succeedingResourceType.
// A copied record.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Provision {

struct XIB_EXPORT ResourcesProvisionOrderConstraint {
  std::string precedingResourceType;
  std::string succeedingResourceType;
};

}  // namespace Provision
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Provision::ResourcesProvisionOrderConstraint);
