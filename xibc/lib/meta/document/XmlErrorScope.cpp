/*
 * Silences libxml2 for the lifetime of one object: construction stores the current handlers and
 * installs empty ones, destruction puts the stored ones back.
 */
#include "meta/document/XmlErrorScope.h"

namespace Xib {
namespace Controller {

XmlErrorScope::XmlErrorScope()
    : generic_(xmlGenericError),
      genericContext_(xmlGenericErrorContext),
      structured_(xmlStructuredError),
      structuredContext_(xmlStructuredErrorContext) {
  // The initializers above must read the old handlers before these calls overwrite them.
  xmlSetGenericErrorFunc(nullptr, &XmlErrorScope::silentGeneric);
  xmlSetStructuredErrorFunc(nullptr, &XmlErrorScope::silentStructured);
}

XmlErrorScope::~XmlErrorScope() {
  xmlSetStructuredErrorFunc(structuredContext_, structured_);
  xmlSetGenericErrorFunc(genericContext_, generic_);
}

void XmlErrorScope::silentStructured(void*, xmlErrorPtr) {}

void XmlErrorScope::silentGeneric(void*, const char*, ...) {}

}  // namespace Controller
}  // namespace Xib
