// Keeps libxml2's diagnostics off the process's error stream for the span of one parse or
// evaluation. libxml2 lives in the same process as PHP's XML extensions, whose handlers are
// per thread: this scope saves the calling thread's handlers, installs silent ones and puts
// the saved ones back, so neither side sees the other's errors.
#pragma once

#include <libxml/xmlerror.h>

namespace Xib {
namespace Controller {

class XmlErrorScope {
 public:
  XmlErrorScope();
  ~XmlErrorScope();
  XmlErrorScope(const XmlErrorScope&) = delete;
  XmlErrorScope& operator=(const XmlErrorScope&) = delete;

  // Handlers that drop what they are given; also set on parser and XPath contexts.
  static void silentStructured(void* data, xmlErrorPtr error);
  static void silentGeneric(void* data, const char* message, ...);

 private:
  xmlGenericErrorFunc generic_;
  void* genericContext_;
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
};

}  // namespace Controller
}  // namespace Xib
