// The generic handler of a URL mapping, for one aspect (ASP.NET, CGI, PHP or Perl).
//
// A shared handle over an implementation made by MetadataHelper::create*HandlerInfo. The
// implementation keeps the descriptor's document alive. The extension list is read on the
// first call of `extensions` and shared from then on; that first call writes without a lock,
// so a descriptor's objects are used by one thread at a time. Narrow to the aspect's view
// (AspNetHandler.h, CGIHandler.h, PHPHandler.h, PerlHandler.h) for the kind's own fields.
#pragma once

#include "xib/Meta/AspectInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT HandlerInfo {
 public:
  class HandlerInfoImp;

  // Takes ownership of `imp`, which must come from new.
  explicit HandlerInfo(HandlerInfoImp& imp);
  HandlerInfo(const HandlerInfo& other);
  HandlerInfo& operator=(const HandlerInfo& other);
  virtual ~HandlerInfo();

  // The descriptor's aspect record of the handler's namespace.
  AspectInfo aspect() const;
  // File extensions the handler serves, in document order. May throw on the first call
  // (CGI: an unsupported handler type); a failed call is retried by the next one.
  Util::SharedList<std::string> extensions() const;
  bool disabled() const;

 protected:
  // For the views: shares `other`'s implementation after checking it belongs to `expectedNS`.
  HandlerInfo(const HandlerInfo& other, const std::string& expectedNS);

  std::shared_ptr<HandlerInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::HandlerInfo);
