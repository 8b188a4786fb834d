// What a resource reference asks of a resource (its type, its configuration XML, the
// requirements it must meet and properties), and the descriptor a resource may give of itself.
// Copied records; copies share the requirement list.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <map>
#include <string>

namespace Xib {
namespace Provision {

struct XIB_EXPORT ResourceConfiguration {
  std::string resourceType;
  std::string xml;
  Util::SharedList<Meta::RequirementInfo> requirementsInfo;
  std::multimap<std::string, std::string> properties;
};

struct XIB_EXPORT ResourceDescriptor {
  std::string xml;
};

}  // namespace Provision
}  // namespace Xib
