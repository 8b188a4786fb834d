// The one ordering of package version texts (1.2.10, 5.0-3, 2.1_beta ...).
#pragma once

#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Controller {

// -1, 0 or 1 as `a` is lower than, equal in order to, or higher than `b`. Groups split at
// "-" and "_", parts at "."; parts compare as numbers when both are 32-bit integers, else
// byte-wise as texts; the side with more groups (parts) is higher when the rest is equal.
// Thread-safe; never throws.
XIB_EXPORT int vercmp(const std::string& a, const std::string& b);

}  // namespace Controller
}  // namespace Xib
