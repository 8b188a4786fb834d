// One alternative of a requirement choice: a named group of requirements.
//
// A shared handle over an immutable implementation that keeps the descriptor's document alive.
// Not a requirement itself. The requirement list is read on the first call of requirements()
// and published whole; every call, on any thread, returns the same list.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT RequirementGroup {
 public:
  class RequirementGroupImp;

  // Takes ownership of `imp`, which must come from new.
  explicit RequirementGroup(RequirementGroupImp& imp);
  RequirementGroup(const RequirementGroup& other);
  RequirementGroup& operator=(const RequirementGroup& other);
  ~RequirementGroup();

  // The group element's attribute "id".
  const std::string& id() const;
  // The group's requirements in the fixed aspect order of a requirements element; choices
  // inside a group are not read. Throws an aspect's error on the first call (and on every
  // later call while reading fails; nothing of a failed read is kept).
  Util::SharedList<RequirementInfo> requirements() const;

 private:
  std::shared_ptr<RequirementGroupImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::RequirementGroup);
