// A configuration that a broker offers for a resource type. A copied record.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Provision {

struct XIB_EXPORT ResourceTemplate {
  std::string resourceType;
  std::string xml;
};

}  // namespace Provision
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Provision::ResourceTemplate);
