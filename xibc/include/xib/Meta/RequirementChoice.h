// A choice between groups of requirements. Its aspect is a DummyAspectInfo of choiceNS and its
// resource type Xib::Hosting::REQUIREMENTCHOICE_RESOURCE_TYPE; its id is empty.
//
// The groups are read on the first call of requirementGroups() and published whole; every
// call, on any thread, returns the same list.
#pragma once

#include "xib/Meta/RequirementGroup.h"
#include "xib/Meta/RequirementInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

namespace Xib {
namespace Meta {

class XIB_EXPORT RequirementChoice : public RequirementInfo {
 public:
  class RequirementChoiceImp;

  // Takes ownership of `imp`, which must come from new.
  explicit RequirementChoice(RequirementChoiceImp& imp);
  // Throws "Incorrect conversion from HandlerInfo aspect <ns> to aspect Dummy Namespace for
  // choices" for a requirement that is not a choice.
  explicit RequirementChoice(const RequirementInfo& requirement);

  // One group per "requirements" child of the choice, in document order. Throws
  // "element with unspecified 'id'" for a group element without an id.
  Util::SharedList<RequirementGroup> requirementGroups() const;

 private:
  RequirementChoiceImp& imp() const;
};

}  // namespace Meta
}  // namespace Xib
