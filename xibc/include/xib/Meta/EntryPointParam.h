// A parameter ("variable" element) of an application entry point.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT EntryPointParam {
 public:
  class EntryPointParamImp;

  // Takes ownership of `imp`, which must come from new.
  explicit EntryPointParam(EntryPointParamImp& imp);
  EntryPointParam(const EntryPointParam& other);
  EntryPointParam& operator=(const EntryPointParam& other);
  ~EntryPointParam();

  const std::string& name() const;
  const std::string& paramClass() const;
  // The element's text; "" when only value-of-setting is given.
  const std::string& value() const;
  const std::string& valueOfSetting() const;

 private:
  std::shared_ptr<EntryPointParamImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::EntryPointParam);
