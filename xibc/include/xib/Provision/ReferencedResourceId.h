// Names a resource that another one refers to. A copied record.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Provision {

struct XIB_EXPORT ReferencedResourceId {
  std::string resourceId;
  std::string resourceType;
};

}  // namespace Provision
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Provision::ReferencedResourceId);
