// The Apache view of a requirement: every element of the Apache namespace in one requirements
// element forms one requirement. Copies share the implementation; the module list is read on
// its first call and published whole.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>

namespace Xib {
namespace Meta {
namespace Apache {

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  // True when an "htaccess" element is present (whatever it holds); empty otherwise.
  const boost::optional<bool>& htaccess() const;
  // The texts of the "required-module" elements, in document order.
  Util::SharedList<std::string> module() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace Apache
}  // namespace Meta
}  // namespace Xib
