// Library-internal entry points of the protected-value code.
#pragma once

namespace Velmora {
namespace SymmetricEncryption {
namespace detail {

// Creates the default key (empty schema, no bytes); called once by the library's initializer.
// The key is never destroyed.
void createDefaultKey();

}  // namespace detail
}  // namespace SymmetricEncryption
}  // namespace Velmora
