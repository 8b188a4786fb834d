// The IIS view of a requirement: the elements of the IIS namespace in one requirements element.
// Its resource type is Xib::Hosting::IIS_RESOURCE_TYPE. Copies share the implementation.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>

namespace Xib {
namespace Meta {
namespace IIS {

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // The descriptor texts "classic" and "integrated".
  enum pool_type { POOLTYPE_CLASSIC = 0, POOLTYPE_INTEGRATED = 1 };

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  // The "match" attribute of the first "version" element ("" when it has none); empty when
  // there is no "version" element.
  const boost::optional<std::string>& versionMatch() const;
  // The "mode" of the first "pool" element; empty when there is none or it has no mode.
  const boost::optional<pool_type>& pool() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace IIS
}  // namespace Meta
}  // namespace Xib
