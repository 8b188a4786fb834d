// The ASP.NET view of a HandlerInfo. Copies share the handler's implementation.
#pragma once

#include "xib/Meta/HandlerInfo.h"
#include "xib/xib_export.h"

namespace Xib {
namespace Meta {
namespace AspNet {

class XIB_EXPORT Handler : public HandlerInfo {
 public:
  class HandlerImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for a handler of another aspect.
  explicit Handler(const HandlerInfo& handler);
  // Takes ownership of `imp`, which must come from new.
  explicit Handler(HandlerImp& imp);

  bool writePermission() const;

 private:
  const HandlerImp& imp() const;
};

}  // namespace AspNet
}  // namespace Meta
}  // namespace Xib
