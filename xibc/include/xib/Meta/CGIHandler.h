// The CGI view of a HandlerInfo. Copies share the handler's implementation; the type map is
// read with the extensions on first use and shared from then on.
#pragma once

#include "xib/Meta/HandlerInfo.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>

namespace Xib {
namespace Meta {
namespace CGI {

class XIB_EXPORT Handler : public HandlerInfo {
 public:
  class HandlerImp;

  // The descriptor texts "executable", "perl", "php", "python", "ssi"; UNDEFINED when absent.
  enum HandlerType { UNDEFINED = 0, EXECUTABLE = 1, PERL = 2, PHP = 3, PYTHON = 4, SSI = 5 };

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for a handler of another aspect.
  explicit Handler(const HandlerInfo& handler);
  // Takes ownership of `imp`, which must come from new.
  explicit Handler(HandlerImp& imp);

  bool readPermission() const;
  bool writePermission() const;
  // The handler type of the "all-files" element; empty when it names none.
  const boost::optional<HandlerType>& allFiles() const;
  // Extension -> handler type (the first type given for an extension wins). May throw on the
  // first call, like extensions().
  Util::SharedMap<std::string, HandlerType> handlerType() const;

 private:
  HandlerImp& imp() const;
};

}  // namespace CGI
}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::CGI::Handler::HandlerType);
XIB_EXTERN_SHARED_MAP(Xib::Meta::CGI::Handler::HandlerType);
