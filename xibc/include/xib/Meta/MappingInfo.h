// One node of a service's URL mapping tree: its URL, the path behind it (or a virtual node, or
// a redirect), the handlers of the script aspects and its nested mappings. Nested mappings
// and handlers are read on first use and published whole, so handles may be read on any thread.
#pragma once

#include "xib/Meta/HandlerInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT MappingInfo {
 public:
  class MappingInfoImp;

  // Takes ownership of `imp`, which must come from new.
  explicit MappingInfo(MappingInfoImp& imp);
  MappingInfo(const MappingInfo& other);
  MappingInfo& operator=(const MappingInfo& other);
  ~MappingInfo();

  // Values as the PHP binding publishes them.
  enum Type { Regular = 0, Virtual = 1, Redirect = 2 };

  const std::string& URL() const;
  Type type() const;
  // Regular mappings only; "" otherwise.
  const std::string& path() const;
  bool isShared() const;
  // The standard's "href" child of a redirect; "" otherwise.
  const std::string& redirect() const;
  // Child "mapping" elements of any namespace. Throws "element with unspecified 'url'".
  Util::SharedList<MappingInfo> childMappings() const;
  // One handler per foreign aspect, in order of first appearance. Throws "The aspect
  // \"<ns>\" shall not have handler" for a namespace without handlers, and the handlers' errors.
  Util::SharedList<HandlerInfo> handlers() const;

 private:
  std::shared_ptr<MappingInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::MappingInfo);
