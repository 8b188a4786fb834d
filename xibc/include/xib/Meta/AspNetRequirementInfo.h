// The ASP.NET view of a requirement: the elements of the ASP.NET namespace in one requirements
// element. Copies share the implementation.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Meta {
namespace AspNet {

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  // The text of the first "version" element (required when the requirement is read).
  const std::string& version() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace AspNet
}  // namespace Meta
}  // namespace Xib
