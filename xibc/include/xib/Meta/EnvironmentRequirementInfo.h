// The environment view of a requirement: one "environment" element (processor architecture and
// operating system). Copies share the implementation.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>

namespace Xib {
namespace Meta {
namespace Environment {

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  // "x86" or "x86_64".
  const boost::optional<std::string>& arch() const;
  // The text of the platform element (an OS version); empty when it has no text.
  const boost::optional<std::string>& os() const;
  // "windows", "linux", "macos" or "freebsd".
  const boost::optional<std::string>& platform() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace Environment
}  // namespace Meta
}  // namespace Xib
