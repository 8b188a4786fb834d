// The web-space requirement of a service: the URL mappings the service needs in its web space.
// Made by the service from its mappings, not read from a requirements element; its aspect is a
// DummyAspectInfo of webspaceNS and its resource type Xib::Hosting::WEBSPACE_RESOURCE_TYPE.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

namespace Xib {
namespace Meta {

class URLMappingInfo;

namespace Webspace {

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  // The list the requirement was made with (shared, not copied).
  Util::SharedList<URLMappingInfo> URLMapping() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace Webspace
}  // namespace Meta
}  // namespace Xib
