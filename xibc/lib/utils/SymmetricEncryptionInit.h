// Library-internal entry points of the protected-value code.
#pragma once

namespace Velmora {
namespace SymmetricEncryption {
namespace detail {

// Lets a test see the once-per-process warning about clear values again.
void TEST_resetClearValueWarning();

}  // namespace detail
}  // namespace SymmetricEncryption
}  // namespace Velmora
