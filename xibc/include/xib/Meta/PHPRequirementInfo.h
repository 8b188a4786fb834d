// The PHP view of a requirement: every element of the PHP namespace in one requirements element
// forms one requirement. Copies share the implementation; the extension and function lists are
// read on their first call and published whole.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace Xib {
namespace Meta {
namespace PHP {

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  // Attributes "max-not-including" and "min" of the first "version"; empty when absent or "".
  const boost::optional<std::string>& maxVersion() const;
  const boost::optional<std::string>& minVersion() const;
  // Texts of the "extension" elements, in document order, untrimmed, duplicates kept.
  Util::SharedList<std::string> extentions() const;
  // Texts of the "function" elements, likewise.
  Util::SharedList<std::string> functions() const;
  // Flags: true only for the exact text "true" of the first element; empty without one.
  const boost::optional<bool>& allowURLfopen() const;
  const boost::optional<bool>& fileUpload() const;
  const boost::optional<bool>& magicQuotesGPC() const;
  const boost::optional<bool>& registerGlobals() const;
  const boost::optional<bool>& safeMode() const;
  const boost::optional<bool>& shortOpenTag() const;
  // The leading integer of the first element's text ("128M" gives 128, "abc" 0), held to the
  // 32-bit range; empty without an element.
  const boost::optional<int32_t>& memoryLimit() const;
  const boost::optional<int32_t>& maxExecutionTime() const;
  const boost::optional<int32_t>& postMaxSize() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace PHP
}  // namespace Meta
}  // namespace Xib
