// A problem that a hosting resource reports, with a hint on how to repair it. A copied record.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Hosting {

struct XIB_EXPORT Issue {
  std::int32_t issueCode = 0;
  std::string issueMessage;
  std::string repairMessage;
};

}  // namespace Hosting
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Hosting::Issue);
