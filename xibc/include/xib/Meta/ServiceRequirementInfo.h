// The service view of a requirement: one "service" element of the service namespace, naming
// another service of the package. Copies share the implementation.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Meta {
namespace Service {

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  // The "name" children of the service namespace for `language` (else the one without a
  // language; "" when none). The lookup shares the descriptor's text cache, which is not
  // locked: like other localized texts, call it from one thread at a time per descriptor.
  std::string name(const std::string& language) const;
  std::string requiredClass() const;
  std::string uniquenessNamespace() const;
  std::string uniquenessScope() const;
  bool optional() const;
  bool unique() const;
  // False only when a "remove" child says unconditional="true".
  bool confirmationToRemoval() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace Service
}  // namespace Meta
}  // namespace Xib
