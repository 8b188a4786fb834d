// One scripting engine that an execution environment offers. A copied record.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Hosting {

struct XIB_EXPORT ScriptingEngine {
  std::string name;
  std::string version;
};

}  // namespace Hosting
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Hosting::ScriptingEngine);
