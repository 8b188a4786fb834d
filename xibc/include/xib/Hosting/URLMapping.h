// Where an execution environment is reachable: URL schemes (the preferred first), host, port,
// base path and the directories that locations below the base URL map to. Copies share the
// two lists.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Hosting {

struct XIB_EXPORT URLMappingItem {
  std::string url;   // below the base URL, as the package's mapping names it
  std::string path;  // the directory it maps to
};

}  // namespace Hosting
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Hosting::URLMappingItem);

namespace Xib {
namespace Hosting {

struct XIB_EXPORT URLMapping {
  Util::SharedList<std::string> protocols;
  std::string host;
  std::string port;
  std::string path;
  Util::SharedList<URLMappingItem> mappings;
};

}  // namespace Hosting
}  // namespace Xib
