// The licence view of a requirement: one "license" element of the licensing namespace. Copies
// share the implementation.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Meta {
namespace License {

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  // The attribute "type".
  const std::string& type() const;
  // A "need-query" child is present.
  bool needQuery() const;
  // An "optional" child is present.
  bool optional() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace License
}  // namespace Meta
}  // namespace Xib
