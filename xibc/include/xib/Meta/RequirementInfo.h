// A requirement of a service: what the service needs from the hosting side (a resource of one
// aspect, a property of the web server or a script engine, or a choice between groups).
//
// A shared handle: copies, and every aspect view made from it, share one immutable
// implementation that keeps the descriptor's document alive. Requirements are made by the
// descriptor model (readRequirements, the creators of Controller::MetadataHelper); a caller
// narrows one to the view of its aspect (ApacheRequirementInfo.h ... WebspaceRequirementInfo.h,
// RequirementChoice.h), choosing the view by aspect().ns(). Handles may be copied and read on
// any thread; lazily read lists are published whole, under a lock, on their first call.
#pragma once

#include "xib/Meta/AspectInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT RequirementInfo {
 public:
  class RequirementInfoImp;

  RequirementInfo(const RequirementInfo& other);
  RequirementInfo& operator=(const RequirementInfo& other);
  virtual ~RequirementInfo();

  // The requirement's id; "" for aspects that give none.
  const std::string& id() const;
  // The resource type the hosting side provides (Xib::Hosting::*_RESOURCE_TYPE, or the
  // descriptor's own text for matching requirements).
  const std::string& resourceType() const;
  // The aspect record of the requirement's namespace.
  AspectInfo aspect() const;

 protected:
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);
  // For the views: shares `other`'s implementation after checking that its aspect is
  // `expectedNS`; throws "Incorrect conversion from HandlerInfo aspect <ns> to aspect
  // <expectedNS>" otherwise.
  RequirementInfo(const RequirementInfo& other, const std::string& expectedNS);

  std::shared_ptr<RequirementInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::RequirementInfo);
