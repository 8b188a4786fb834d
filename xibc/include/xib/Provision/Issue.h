// A problem found while provisioning: its own or one a hosting resource reported
// (isHostingIssue), with the type of the resource concerned when known. A copied record.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace Xib {
namespace Provision {

struct XIB_EXPORT Issue {
  std::int32_t issueCode = 0;
  std::string issueMessage;
  std::string repairMessage;
  bool isHostingIssue = false;
  boost::optional<std::string> resourceType;
};

}  // namespace Provision
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Provision::Issue);
