// Library-internal entry points of the protected-value code.
#pragma once

#include "xib/xib_export.h"

namespace Velmora {
namespace SymmetricEncryption {
namespace detail {

// Lets a test see the once-per-process warning about clear values again.
XIB_EXPORT void TEST_resetClearValueWarning();

}  // namespace detail
}  // namespace SymmetricEncryption
}  // namespace Velmora
