// The matching view of a requirement: one "resource" element of the matching namespace, whose
// attribute "type" is the requirement's resource type. Adds nothing to the general requirement
// but the check of its aspect.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/xib_export.h"

namespace Xib {
namespace Meta {
namespace Matching {

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);
};

}  // namespace Matching
}  // namespace Meta
}  // namespace Xib
