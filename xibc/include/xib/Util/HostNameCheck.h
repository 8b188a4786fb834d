// Checks that a text is an acceptable host name (or address).
//
// Both functions return nothing when the text passes and throw Xib::Util::Exception
// "Invalid host name or IP address: <reason>" at the first rule that fails. Names are measured
// byte for byte; no case folding or IDN conversion is done. Stateless; any thread.
#pragma once

#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Controller {
namespace Validation {

// Accepts an IPv4 or IPv6 address text, or what checkHostNameLabels accepts.
XIB_EXPORT void checkHostName(const std::string& text);

// Accepts only a host name: 1-255 bytes, dot-separated labels of 1-63 letters, digits, "-" and
// "_" (no leading or trailing "-", no leading "_"), and a last label that is not all digits.
XIB_EXPORT void checkHostNameLabels(const std::string& name);

}  // namespace Validation
}  // namespace Controller
}  // namespace Xib
