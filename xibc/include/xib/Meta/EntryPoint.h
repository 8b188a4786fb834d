// An entry point of a service: a link into the application that the panel shows, with its
// labels, icon, HTTP method, class and parameters (read on first use, published whole).
#pragma once

#include "xib/Meta/EntryPointParam.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT EntryPoint {
 public:
  class EntryPointImp;

  // Takes ownership of `imp`, which must come from new.
  explicit EntryPoint(EntryPointImp& imp);
  EntryPoint(const EntryPoint& other);
  EntryPoint& operator=(const EntryPoint& other);
  ~EntryPoint();

  // 1.0: the "path" child; later: attribute "dst".
  const std::string& dst() const;
  const std::string& label(const std::string& language) const;
  const std::string& description(const std::string& language) const;
  const std::string& entryPointClass() const;
  const std::string& method() const;
  const std::string& icon() const;
  Util::SharedList<EntryPointParam> params() const;

 private:
  std::shared_ptr<EntryPointImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::EntryPoint);
