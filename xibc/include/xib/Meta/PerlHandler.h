// The Perl view of a HandlerInfo: nothing beyond the generic handler, but checked.
#pragma once

#include "xib/Meta/HandlerInfo.h"
#include "xib/xib_export.h"

namespace Xib {
namespace Meta {
namespace Perl {

class XIB_EXPORT Handler : public HandlerInfo {
 public:
  class HandlerImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for a handler of another aspect.
  explicit Handler(const HandlerInfo& handler);
  // Takes ownership of `imp`, which must come from new.
  explicit Handler(HandlerImp& imp);
};

}  // namespace Perl
}  // namespace Meta
}  // namespace Xib
