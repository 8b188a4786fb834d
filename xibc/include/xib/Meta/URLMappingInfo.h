// The URL mapping of a service (a "url-mapping" element, or a 1.0 root with "mapping"
// children): default prefix, installed size, site-root flag and the tree of mappings, read on
// first use and published whole.
#pragma once

#include "xib/Meta/MappingInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT URLMappingInfo {
 public:
  class URLMappingInfoImp;

  // Takes ownership of `imp`, which must come from new.
  explicit URLMappingInfo(URLMappingInfoImp& imp);
  URLMappingInfo(const URLMappingInfo& other);
  URLMappingInfo& operator=(const URLMappingInfo& other);
  ~URLMappingInfo();

  const std::string& defaultPrefix() const;
  // The leading decimal digits of "installed-size"; 0 when it does not begin with a digit.
  int installedSize() const;
  bool siteRoot() const;
  Util::SharedList<MappingInfo> mappings() const;

 private:
  std::shared_ptr<URLMappingInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::URLMappingInfo);
